#pragma once
// Collects the lines of the diagnostic log (platform::Log) while it lives,
// from any thread, and puts the default sink back at its end.

#include "platform/core/Log.hpp"

#include <QString>

#include <mutex>
#include <vector>

namespace veltrin::testing {

struct LogLine {
    platform::Log::Level level;
    QString subsystem;
    QString category;
    QString message;
};

class LogCapture {
public:
    LogCapture()
    {
        platform::Log::setSink([this](platform::Log::Level level, const QString& subsystem, const QString& category,
                                   const QString& message) {
            const std::lock_guard lock(m_mutex);
            m_lines.push_back({ level, subsystem, category, message });
        });
    }
    ~LogCapture() { platform::Log::setSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] std::vector<LogLine> lines() const
    {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<LogLine> m_lines; // guarded by m_mutex
};

} // namespace veltrin::testing
