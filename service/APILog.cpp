/*
 * Provides two ready sinks for request log lines: one passes each line on at its own level through
 * a single shared logger, the other drops it.
 */
#include "service/APILog.hpp"

#include "platform/core/Log.hpp"

namespace veltrin {

APILog APILog::system()
{
    return { [](Level level, const QString& line) {
        static const platform::Log log(QStringLiteral("api"));
        switch (level) {
        case Level::info:
            log.info(line);
            return;
        case Level::notice:
            log.notice(line);
            return;
        case Level::error:
            log.error(line);
            return;
        }
    } };
}

APILog APILog::none()
{
    // A lambda that does nothing, because calling an empty std::function would throw.
    return { [](Level, const QString&) {} };
}

} // namespace veltrin
