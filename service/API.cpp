#include "service/API.hpp"

#include "core/Telemetry.hpp"
#include "platform/crash/CrashReporter.hpp"
#include "service/Operations.hpp"

namespace veltrin::API {

APILog log()
{
    return { [](APILog::Level level, const QString& line) {
        static const APILog system = APILog::system();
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

void report(const APIError& error)
{
    if (error.kind() == APIError::Case::contract)
        platform::CrashReporter::shared().captureMessage(QStringLiteral("API contract broken: ") + error.message());
}

} // namespace veltrin::API
