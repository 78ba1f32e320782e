#pragma once
// Product telemetry, the program's sink: named events with properties, log
// lines with a level, and the person properties of the signed-in user.
//
// Every entry point may be called from any thread, never blocks on I/O and
// never fails: it stamps the time where the record needs one, packs its
// arguments into one work item and puts it on the telemetry queue installed
// behind the entry points (setShared), whose outbox (Outbox) turns the items
// into rows of its file one after another, in the order they were queued.
// Until a queue is installed the items are held in memory, in that order, and
// handed to the queue first when it comes. A record that cannot be written is
// lost without notice.
//
// standard() is the same entry points as a TelemetrySink, the one the
// composition root hands to the objects it makes.

#include "core/TelemetrySink.hpp"

#include <QString>

#include <memory>
#include <optional>

namespace veltrin {

class TelemetryQueue;
class TelemetrySender;

namespace Telemetry {

using Level = TelemetrySink::Level;
using Value = TelemetrySink::Value;
using Properties = TelemetrySink::Properties;
using Changes = TelemetrySink::Changes;

[[nodiscard]] QString rawValue(Level level);
[[nodiscard]] std::optional<Level> levelFrom(const QString& rawValue);

// Sets the identified user (nullopt: nobody signed in).
void identify(const std::optional<QString>& userID);
void event(const QString& name, Properties properties = {});
void log(Level level, const QString& message, Properties properties = {});
void set(Changes changes);
// Starts sending the outbox through `sender` (once, at start-up; later
// calls are ignored). Records made before are kept and sent all the same;
// called before a queue is installed, sending starts when one is.
void start(std::shared_ptr<TelemetrySender> sender);

// Puts `queue` behind the entry points: the composition root's, once at
// start-up. nullptr takes it away again, and records are held from then
// on. Any thread. Taking a queue away does not wait for calls under way on
// other threads: a queue is destroyed only once it is taken away and no
// call can still reach it.
void setShared(TelemetryQueue* queue);

// The entry points above as a sink; lives as long as the process.
[[nodiscard]] TelemetrySink& standard();

} // namespace Telemetry

} // namespace veltrin
