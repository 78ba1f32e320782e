#include "service/API.hpp"

#include "core/Telemetry.hpp"
#include "platform/crash/CrashReporter.hpp"
#include "service/Operations.hpp"

#include <algorithm>

namespace veltrin::API {

APILog log()
{
    return { [](APILog::Level level, const QString& line) {
        static const APILog system = APILog::system();
        static Repeats repeats;
        if (!repeats.tells(level, line))
            return;
        system.write(level, line);
        if (const std::optional<Failure> failed = failure(level, line)) {
            Telemetry::log(Telemetry::Level::warning, QStringLiteral("API request failed"),
                { { QStringLiteral("endpoint"), failed->endpoint }, { QStringLiteral("status"), failed->status } });
        }
    } };
}

std::optional<Failure> failure(APILog::Level level, const QString& line)
{
    if (level != APILog::Level::error)
        return std::nullopt;
    QStringList pieces = line.split(u' ', Qt::SkipEmptyParts);
    const QString endpoint = pieces.isEmpty() ? QString() : pieces.takeFirst();
    pieces.resize(std::max<qsizetype>(0, pieces.size() - 2));
    const QString status = pieces.join(u' ');
    if (endpoint == Operations::TelemetryIngest::id || status == QLatin1StringView("cancelled"))
        return std::nullopt;
    return Failure { endpoint, status };
}

bool Repeats::tells(APILog::Level level, const QString& line)
{
    QStringList pieces = line.split(u' ', Qt::SkipEmptyParts);
    const QString endpoint = pieces.isEmpty() ? QString() : pieces.takeFirst();
    const std::lock_guard lock(m_mutex);
    switch (level) {
    case APILog::Level::error: {
        pieces.resize(std::max<qsizetype>(0, pieces.size() - 2));
        const QString status = pieces.join(u' ');
        const auto last = m_failing.constFind(endpoint);
        if (last != m_failing.cend() && *last == status)
            return false;
        m_failing.insert(endpoint, status);
        return true;
    }
    case APILog::Level::notice:
        return !m_failing.contains(endpoint);
    case APILog::Level::info:
        m_failing.remove(endpoint);
        return true;
    }
    return true;
}

void report(const APIError& error)
{
    if (error.kind() == APIError::Case::contract)
        platform::CrashReporter::shared().captureMessage(QStringLiteral("API contract broken: ") + error.message());
}

} // namespace veltrin::API
