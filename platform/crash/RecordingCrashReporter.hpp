#pragma once
// A crash reporter that keeps every message, for the tests of its callers.
// Thread-safe.

#include "platform/crash/CrashReporter.hpp"

#include <QStringList>

#include <mutex>

namespace veltrin::platform {

class RecordingCrashReporter final : public CrashReporter {
public:
    void captureMessage(const QString& text) override
    {
        const std::lock_guard lock(m_mutex);
        m_messages.append(text);
    }
    [[nodiscard]] QStringList messages() const
    {
        const std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_messages;
};

} // namespace veltrin::platform
