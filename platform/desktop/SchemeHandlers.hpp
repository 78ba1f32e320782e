#pragma once
// Which program the desktop opens links of a scheme with, as xdg-mime
// answers it ("x-scheme-handler/<scheme>"). Qt's own opener only says whether
// it could start xdg-open, not whether anything took the link; asking first
// tells "no mail program" from "opened".
//
// Runs xdg-mime (a shell script that may take a good part of a second) and
// awaits it for at most `patience` (5 s unless asked); the coroutine runs and
// resumes on the calling thread, which must turn an event loop.

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace veltrin::platform {

namespace SchemeHandlers {

enum class Answer { handled, unhandled, unknown };

// `handled` when a default program is set, `unhandled` when none is,
// `unknown` when xdg-mime is missing or did not answer in time.
[[nodiscard]] QCoro::Task<Answer> handlerOf(
    QString scheme, std::chrono::milliseconds patience = std::chrono::seconds(5));

} // namespace SchemeHandlers

} // namespace veltrin::platform
