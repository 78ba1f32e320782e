#pragma once
// Contact with support: a new e-mail to the support address in the user's mail
// application, with the version, the build and the operating system filled in.
// `contact()` runs on the main thread (menu items and buttons call it) and
// resumes there. Whether a mail program took the message is the desktop's to
// say: `contact()` answers it, so the caller can show the address and the
// text instead.

#include "platform/core/Bundle.hpp"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

namespace veltrin {

namespace Support {

[[nodiscard]] QString address();
// Opens the message (platform::Links); false when it could not be formed, or
// the desktop could not open it (no program for "mailto:" links, or none
// that could be started).
[[nodiscard]] QCoro::Task<bool> contact();

[[nodiscard]] QString subject();
// The message's five lines, for a bundle and an operating system description.
[[nodiscard]] QString body(const platform::Bundle& bundle, const QString& system);

// The message that `contact()` opens, for a bundle and an operating system
// description; absent when no URL can be formed.
[[nodiscard]] std::optional<QUrl> message(const platform::Bundle& bundle, const QString& system);
// The operating system as the desktop describes it ("Debian GNU/Linux 12 (bookworm)").
[[nodiscard]] QString system();

} // namespace Support

} // namespace veltrin
