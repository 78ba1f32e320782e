#include "service/API.hpp"

#include "core/AppEnvironment.hpp"
#include "core/Telemetry.hpp"
#include "platform/crash/CrashReporter.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "service/KeychainTokenStore.hpp"

namespace veltrin {

const QUrl& API::url()
{
    static const QUrl address = AppEnvironment::apiURL();
    return address;
}

const std::shared_ptr<Credentials>& API::credentials()
{
    static const std::shared_ptr<Credentials> holder
        = Credentials::make(url(), std::make_shared<KeychainTokenStore>(AppEnvironment::bundleID()), Retry::standard(),
            platform::http::NetworkTransport::shared(), log());
    return holder;
}

Client API::client()
{
    static const Client shared(
        url(), credentials(), Retry::standard(), platform::http::NetworkTransport::shared(), log());
    return shared;
}

APILog API::log()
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

std::optional<API::Failure> API::failure(APILog::Level level, const QString& line)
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

void API::report(const APIError& error)
{
    if (error.kind() == APIError::Case::contract)
        platform::CrashReporter::shared().captureMessage(QStringLiteral("API contract broken: ") + error.message());
}

} // namespace veltrin
