/*
 * Turns each telemetry call into a Record that fills in only the fields its verb has, and hands it
 * to keep(), which appends it to one list under a lock. The queries copy out of that list under
 * the same lock, so their results do not change as more calls arrive.
 */
#include "tests/support/RecordingTelemetry.hpp"

namespace veltrin::testing {

void RecordingTelemetry::identify(const std::optional<QString>& userID)
{
    keep({ .verb = Verb::identify, .userID = userID });
}

void RecordingTelemetry::event(const QString& name, Properties properties)
{
    keep({ .verb = Verb::event, .name = name, .properties = std::move(properties) });
}

void RecordingTelemetry::log(Level level, const QString& message, Properties properties)
{
    keep({ .verb = Verb::log, .name = message, .level = level, .properties = std::move(properties) });
}

void RecordingTelemetry::set(Changes changes)
{
    keep({ .verb = Verb::set, .changes = std::move(changes) });
}

void RecordingTelemetry::keep(Record record)
{
    {
        const std::lock_guard lock(m_mutex);
        m_records.push_back(record);
    }
    // Runs after the lock is released, so the callback can call records() or last() without a
    // deadlock. With several threads recording, callbacks can therefore come in another order than
    // the list.
    if (recorded)
        recorded(record);
}

std::vector<RecordingTelemetry::Record> RecordingTelemetry::records() const
{
    const std::lock_guard lock(m_mutex);
    return m_records;
}

std::optional<RecordingTelemetry::Record> RecordingTelemetry::last(Verb verb) const
{
    const std::lock_guard lock(m_mutex);
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it) {
        if (it->verb == verb)
            return *it;
    }
    return std::nullopt;
}

std::vector<std::optional<QString>> RecordingTelemetry::identified() const
{
    const std::lock_guard lock(m_mutex);
    std::vector<std::optional<QString>> users;
    for (const Record& record : m_records) {
        if (record.verb == Verb::identify)
            users.push_back(record.userID);
    }
    return users;
}

} // namespace veltrin::testing
