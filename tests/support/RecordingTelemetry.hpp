#pragma once
// A telemetry sink that keeps every call, for tests of the objects that
// record telemetry. Thread-safe; `recorded`, when set before the first call,
// sees each record as it is kept (on the calling thread).

#include "core/TelemetrySink.hpp"

#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace veltrin::testing {

class RecordingTelemetry final : public TelemetrySink {
public:
    enum class Verb { identify, event, log, set };

    struct Record {
        Verb verb;
        QString name {}; // the event's name or the log line's message
        std::optional<QString> userID {}; // identify
        Level level = Level::info; // log
        Properties properties {}; // event, log
        Changes changes {}; // set
    };

    void identify(const std::optional<QString>& userID) override;
    void event(const QString& name, Properties properties) override;
    void log(Level level, const QString& message, Properties properties) override;
    void set(Changes changes) override;

    [[nodiscard]] std::vector<Record> records() const;
    // The last record of `verb`, if any.
    [[nodiscard]] std::optional<Record> last(Verb verb) const;
    // The users of the identify calls, in order.
    [[nodiscard]] std::vector<std::optional<QString>> identified() const;

    std::function<void(const Record&)> recorded;

private:
    void keep(Record record);

    mutable std::mutex m_mutex;
    std::vector<Record> m_records; // guarded by m_mutex
};

} // namespace veltrin::testing
