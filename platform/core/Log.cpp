/*
 * Writes each log line to standard error, or hands its parts to a sink when one is set. A log
 * object holds just its two labels, while the sink and its mutex are shared by the whole process.
 */
#include "platform/core/Log.hpp"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

namespace veltrin::platform {
namespace {
QMutex sinkMutex;
Log::Sink currentSink; // guarded by sinkMutex
} // namespace

Log::Log(QString category)
    : Log(QString(applicationSubsystem), std::move(category))
{
}

Log::Log(QString subsystem, QString category)
    : m_subsystem(std::move(subsystem))
    , m_category(std::move(category))
{
}

QString Log::name(Level level)
{
    switch (level) {
    case Level::debug:
        return QStringLiteral("debug");
    case Level::info:
        return QStringLiteral("info");
    case Level::notice:
        return QStringLiteral("notice");
    case Level::error:
        return QStringLiteral("error");
    case Level::fault:
        return QStringLiteral("fault");
    }
    return {};
}

void Log::write(Level level, const QString& message) const
{
    // Held through the sink call as well as the write. QMutex is not recursive, so a sink that
    // logs or calls setSink() would deadlock.
    QMutexLocker lock(&sinkMutex);
    if (currentSink) {
        currentSink(level, m_subsystem, m_category, message);
        return;
    }
    // Level error in category api gives "<UTC time> app.veltrin[api] error: <message>", built
    // whole and written in one call.
    const QByteArray line = (QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + QLatin1Char(' ')
        + m_subsystem + QLatin1Char('[') + m_category + QStringLiteral("] ") + name(level) + QStringLiteral(": ")
        + message + QLatin1Char('\n'))
                                .toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

void Log::setSink(Sink sink)
{
    QMutexLocker lock(&sinkMutex);
    currentSink = std::move(sink);
}

} // namespace veltrin::platform
