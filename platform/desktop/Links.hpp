#pragma once
// Opens a link (a web page, a mail message) with the desktop's program for
// it, through xdg-open, and says whether that worked: Qt's own opener only
// says that it could start xdg-open, not whether anything took the link.
//
// - false when xdg-open is missing or cannot start, and when it ends within
//   `patience` with a status other than 0 (3: the desktop has no way to open
//   the link; 4: the program for it failed);
// - true when it ends with status 0, or still runs after `patience`:
//   without a desktop of its own xdg-open waits for the browser it started,
//   which then shows the page. It is left running, never killed.
// The link goes to xdg-open as one argument, never through a shell. The
// coroutine runs and resumes on the calling thread, which must turn an
// event loop.

#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>

namespace veltrin::platform {

namespace Links {

[[nodiscard]] QCoro::Task<bool> open(QUrl url, std::chrono::milliseconds patience = std::chrono::seconds(3));

} // namespace Links

} // namespace veltrin::platform
