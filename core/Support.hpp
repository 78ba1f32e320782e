#pragma once
// Contact with support: a new e-mail to the support address in the user's mail
// application, with the version, the build and the operating system filled in.
// `contact()` runs on the main thread (menu items and buttons call it).

#include "platform/core/Bundle.hpp"

#include <QString>
#include <QUrl>

#include <optional>

namespace veltrin {

class Support {
public:
    Support() = delete;

    [[nodiscard]] static QString address();
    static void contact();

    // The message that `contact()` opens, for a bundle and an operating system
    // description; absent when no URL can be formed.
    [[nodiscard]] static std::optional<QUrl> message(const platform::Bundle& bundle, const QString& system);
    // The operating system as the desktop describes it ("Debian GNU/Linux 12 (bookworm)").
    [[nodiscard]] static QString system();
};

} // namespace veltrin
