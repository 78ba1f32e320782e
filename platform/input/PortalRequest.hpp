#pragma once
// What the desktop portal's two clients (PortalKeySource and
// PortalKeyPoster) share about its requests: the handle tokens, the Request
// object a call's answer comes on, and the answer read only in the form the
// portal's documentation gives it.
//
// - nextToken(): one sequence for the whole process ("veltrin1",
//   "veltrin2", …), so clients on one bus connection never ask for the same
//   request or session handle (a portal refuses a handle that is in use).
//   Any thread.
// - responseOf(): a Request.Response signal is (u response, a{sv} results);
//   any other form (a later or buggy portal, a program that took the
//   portal's name) is read as a refusal whose "error" says so, and nothing
//   of it is demarshalled.
// - patience / notAnswered(): how long a request's Response is waited for
//   before the user is told that the portal has not answered (the request
//   is still waited for: a desktop's dialog may be answered late).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantMap>

#include <chrono>

namespace veltrin::platform::portal {

inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
inline const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// The response codes of Request.Response.
inline constexpr uint success = 0;
inline constexpr uint cancelled = 1; // the user dismissed or denied the dialog
inline constexpr uint ended = 2; // the interaction ended some other way

inline constexpr std::chrono::milliseconds patience { 30'000 };

[[nodiscard]] QString nextToken();

// The Request object the portal makes for `token` of `bus`'s caller.
[[nodiscard]] QString requestPath(const QDBusConnection& bus, const QString& token);

struct Response {
    uint code = ended;
    QVariantMap results; // "error" holds the reason when the answer was not read
};

[[nodiscard]] Response responseOf(const QDBusMessage& signal);

// Whether `value` (a results entry) holds the D-Bus type `signature` in a
// form that can be demarshalled; basic types (strings, numbers) Qt gives as
// plain values, containers and structures as QDBusArgument.
[[nodiscard]] bool holds(const QVariant& value, QLatin1StringView signature);

// The reason a misshapen answer gives, naming what came.
[[nodiscard]] QString misshapen(const QString& what, const QString& signature);

// The failure text of a request for `asked` left unanswered for `waited`.
[[nodiscard]] QString notAnswered(const QString& asked, std::chrono::milliseconds waited);

} // namespace veltrin::platform::portal
