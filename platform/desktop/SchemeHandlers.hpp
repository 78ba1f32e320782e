#pragma once
// Which program the desktop opens links of a scheme with, as xdg-mime
// answers it ("x-scheme-handler/<scheme>"). Qt's own opener only says whether
// it could start xdg-open, not whether anything took the link; asking first
// tells "no mail program" from "opened".
//
// Runs xdg-mime and waits for it (at most 5 s) without an event loop; any
// thread.

#include <QString>

#include <optional>

namespace veltrin::platform {

class SchemeHandlers {
public:
    SchemeHandlers() = delete;

    enum class Answer { handled, unhandled, unknown };

    // `handled` when a default program is set, `unhandled` when none is,
    // `unknown` when xdg-mime is missing or did not answer.
    [[nodiscard]] static Answer handlerOf(const QString& scheme);
};

} // namespace veltrin::platform
