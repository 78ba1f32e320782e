#pragma once
// The cancel cross right of a take locked hands-free. The overlay makes it
// interactive while the take is locked, recording and no celebration shows,
// and clears hover and press when it is not. Main thread.

#include "overlay/NotchButton.hpp"

namespace veltrin {

class NotchCancel : public NotchButton {
    Q_OBJECT

public:
    using NotchButton::NotchButton;

    [[nodiscard]] std::optional<QString> label() const override { return QStringLiteral("Cancel dictation"); }
    [[nodiscard]] std::optional<QString> help() const override
    {
        return QStringLiteral("Stop listening without inserting anything");
    }
};

} // namespace veltrin
