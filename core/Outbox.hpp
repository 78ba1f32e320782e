#pragma once
// The telemetry outbox: keeps every telemetry record on disk until the service
// has taken it, and holds the telemetry identity (session, device, user,
// person properties).
//
// Files, in the folder "telemetry" of the support directory (stored names):
// - "outbox.jsonl": the rows appended since the last seal, one JSON object per
//   line ({"event": …}, {"log": …} or {"person": …}), each line ended by a
//   line feed; it exists from the first row after a seal until the next seal.
// - "<milliseconds since 1970>-<lower-case UUID>.sending": a sealed batch,
//   never changed afterwards; the sending side posts and deletes it.
// Any other file in the folder is left alone; the folder is never removed.
//
// A serial worker: every member runs on the telemetry queue (TelemetryQueue),
// one at a time; nothing here is thread-safe on its own. File errors are
// silent on purpose - telemetry must never disturb the user - and cost at most
// the row at hand. No file handle stays open between calls, so after a crash
// every appended row is on disk.
//
// States of the current file: none -> (append) current -> (seal at the 64th
// row of the run, or by the sending side) none.
//
// Sending (flush): seal, then - unless another flush is posting - bound the
// batch files to the newest 64 and 5,000,000 bytes by dropping the oldest
// (one log line says how many went), and post them oldest first through a
// TelemetrySender until one must wait. Batches an earlier run left are posted
// like this run's. Batch files are deleted only while a flush posts, so none
// is posted or deleted twice. While a post waits for the service, the other
// calls of the outbox run in between. So a machine that never reaches the
// service, sealing a batch at every start and every pass, keeps a bounded
// outbox.

#include "core/TelemetrySender.hpp"
#include "core/TelemetrySink.hpp"
#include "schemas/TelemetryEvent.hpp"
#include "schemas/TelemetryLog.hpp"
#include "schemas/TelemetryPerson.hpp"

#include <QString>

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>
#include <optional>
#include <stop_token>

namespace veltrin {

namespace platform {
class Defaults;
class Keychain;
class WallClock;
} // namespace platform

class Outbox {
public:
    // What the outbox reads of the world; the composition root makes the application's.
    struct Environment {
        QString folder; // the outbox folder
        std::optional<QString> serviceVersion; // the bundle's short version string
        QString osVersion;
        std::function<QString()> locale; // read as each record is built
        std::function<QString()> timeZone;
        platform::Defaults* defaults = nullptr;
        platform::Keychain* keychain = nullptr; // read once, for the device identifier
        QString deviceService; // keychain service of the device identifier
        const platform::WallClock* clock = nullptr;
    };

    // The content of one line: every row the outbox writes holds exactly one
    // record; a line read back may hold none ("{}").
    struct Row {
        std::optional<Components::Schemas::TelemetryEvent> event {};
        std::optional<Components::Schemas::TelemetryLog> log {};
        std::optional<Components::Schemas::TelemetryPerson> person {};

        bool operator==(const Row&) const = default;
        [[nodiscard]] platform::json::Value encode() const;
        // Throws when the line is not a JSON object or a present record does not decode.
        [[nodiscard]] static Row decode(const platform::json::Value& json);
    };

    explicit Outbox(Environment environment);

    // Recording steps; each appends at most one row.
    void event(const QString& name, const TelemetrySink::Properties& properties, qint64 time);
    void log(
        TelemetrySink::Level level, const QString& message, const TelemetrySink::Properties& properties, qint64 time);
    void set(const TelemetrySink::Changes& changes);
    void identify(const std::optional<QString>& userID);
    void snapshot();

    void append(const Row& row);
    void seal();

    // Called, on the queue, right after a seal at the 64th row (the sending
    // side follows it with a flush once the append has returned).
    void setOnFull(std::function<void()> onFull) { m_onFull = std::move(onFull); }

    // Seals, then posts the batch files oldest first until one must wait.
    // Returns at once after sealing when another flush is posting.
    QCoro::Task<> flush(TelemetrySender& sender, std::stop_token stop = {});
    // Applies the bounds and lists the batch files that remain, oldest first.
    [[nodiscard]] QStringList batches();
    // Posts one batch file; true: go on with the next, false: stop the flush.
    QCoro::Task<bool> send(QString batch, TelemetrySender& sender, std::stop_token stop = {});

    // Reads the device identifier from the keychain, or makes and stores a new one.
    [[nodiscard]] static QString device(platform::Keychain& keychain, const QString& service);

    [[nodiscard]] const QString& folder() const { return m_env.folder; }
    [[nodiscard]] QString currentFile() const;
    [[nodiscard]] const QString& deviceID() const { return m_device; }
    [[nodiscard]] const QString& session() const { return m_session; }
    [[nodiscard]] const std::optional<QString>& userID() const { return m_userID; }
    [[nodiscard]] const platform::json::Object& properties() const { return m_properties; }
    [[nodiscard]] int pending() const { return m_pending; }

    // Rows per sealed batch.
    static constexpr int batchRows = 64;
    // The most bytes the batch files may hold after each listing.
    static constexpr qint64 batchBytesCap = 5'000'000;
    // The most batch files kept after each listing: 64 full batches stay well
    // within the bytes, and small ones sealed offline cannot fill the folder.
    static constexpr int batchCountCap = 64;
    // Log messages are cut to this many UTF-16 code units.
    static constexpr qsizetype messageLimit = 4096;
    // Locale identifiers are cut to this many characters.
    static constexpr qsizetype localeLimit = 16;

    [[nodiscard]] static QString cutMessage(const QString& message);

private:
    [[nodiscard]] qint64 now() const;
    // The envelope every event and log line of this outbox carries.
    [[nodiscard]] Components::Schemas::TelemetryEnvelope envelope(
        qint64 time, const TelemetrySink::Properties& properties) const;

    Environment m_env;
    QString m_device;
    QString m_session;
    std::optional<QString> m_userID;
    platform::json::Object m_properties;
    int m_pending = 0;
    bool m_sending = false;
    std::function<void()> m_onFull;
};

} // namespace veltrin
