#pragma once
// The accessibility bus's protocol, spoken over Qt D-Bus on a connection of
// the session's own, as a screen reader reads another application: AT-SPI's
// client library keeps one bus for the process, and each session's bus is
// another. Every call waits at most 2 s; a failure reads as nothing.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <optional>

namespace veltrin::testing::atspi {

inline constexpr uint checkBoxRole = 7; // ATSPI_ROLE_CHECK_BOX
inline constexpr uint pushButtonRole = 43; // ATSPI_ROLE_PUSH_BUTTON
inline constexpr uint checkedState = 4; // ATSPI_STATE_CHECKED
inline constexpr uint focusedState = 12; // ATSPI_STATE_FOCUSED
inline constexpr uint sensitiveState = 24; // ATSPI_STATE_SENSITIVE

struct Accessible {
    QString service;
    QString path;
};

// The desktop, the root of every application's tree.
[[nodiscard]] Accessible desktop();

[[nodiscard]] QDBusMessage callAccessible(const QDBusConnection& bus, const Accessible& accessible,
    const QString& interface, const QString& method, const QVariantList& arguments = {});
[[nodiscard]] QList<Accessible> childrenOf(const QDBusConnection& bus, const Accessible& parent);
[[nodiscard]] QString nameOf(const QDBusConnection& bus, const Accessible& accessible);
[[nodiscard]] uint roleOf(const QDBusConnection& bus, const Accessible& accessible);
[[nodiscard]] bool hasState(const QDBusConnection& bus, const Accessible& accessible, uint state);
[[nodiscard]] bool pressFirstAction(const QDBusConnection& bus, const Accessible& accessible);
// The whole text of its Text interface; none without one.
[[nodiscard]] std::optional<QString> textOf(const QDBusConnection& bus, const Accessible& accessible);
// The process of the application that publishes it.
[[nodiscard]] std::optional<qint64> processOf(const QDBusConnection& bus, const Accessible& accessible);

// The first accessible under `root` of `role` whose name contains `name`.
[[nodiscard]] std::optional<Accessible> findAccessible(
    const QDBusConnection& bus, const Accessible& root, uint role, const QString& name, int depth = 0);
// The focused element of the application with process `pid`.
[[nodiscard]] std::optional<Accessible> focusedIn(const QDBusConnection& bus, qint64 pid);

// Finds `role`/`name` and hands it to `step` until that says it is done, or until `until`.
[[nodiscard]] bool untilDone(const QDBusConnection& bus, uint role, const QString& name,
    const std::function<bool(const Accessible&)>& step, std::chrono::steady_clock::time_point until);

// The address of the session bus's accessibility bus; empty when it has none.
[[nodiscard]] QString accessibilityAddress();
// Whether the session's own accessibility bus launcher answers with an address whose socket is there.
[[nodiscard]] bool accessibilityBusUp();

} // namespace veltrin::testing::atspi
