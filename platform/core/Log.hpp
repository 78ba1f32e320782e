#pragma once
// The program's diagnostic log: every line names its subsystem and category
// ("app.veltrin", "api") and its level, and goes to standard error. Every part
// of the application logs under the one subsystem applicationSubsystem, each
// under a category of its own. Product telemetry is separate (Telemetry).
//
// Callers never log secrets: tokens, signed URLs and personal text stay out of
// log lines. Thread-safe; lines of different threads never interleave.

#include <QString>

#include <functional>

namespace veltrin::platform {

class Log {
public:
    enum class Level { debug, info, notice, error, fault };

    // The subsystem the lines of every part of the application name.
    static constexpr QLatin1StringView applicationSubsystem { "app.veltrin" };

    // A log of the application's subsystem, under `category` ("api", "tasks").
    explicit Log(QString category);
    Log(QString subsystem, QString category);

    void debug(const QString& message) const { write(Level::debug, message); }
    void info(const QString& message) const { write(Level::info, message); }
    void notice(const QString& message) const { write(Level::notice, message); }
    void error(const QString& message) const { write(Level::error, message); }
    void fault(const QString& message) const { write(Level::fault, message); }
    void write(Level level, const QString& message) const;

    [[nodiscard]] static QString name(Level level);

    // Where lines go; standard error unless replaced (tests read lines back).
    // An empty sink restores standard error.
    using Sink = std::function<void(Level, const QString& subsystem, const QString& category, const QString& message)>;
    static void setSink(Sink sink);

private:
    QString m_subsystem;
    QString m_category;
};

} // namespace veltrin::platform
