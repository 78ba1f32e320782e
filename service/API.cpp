/*
 * Thins out the request log and picks the failures that telemetry hears of. A line written through
 * log() passes one process-wide Repeats, which drops it or hands it back marked as news or repeat;
 * what is left goes to the diagnostic log, and news is then parsed by failure(). Both parsers
 * count on the same line shape: endpoint first, two closing words last, the status between.
 */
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
        // Static, so every sink log() returns counts failures together.
        static Repeats repeats;
        const std::optional<Repeats::Told> told = repeats.tell(level, line);
        if (!told)
            return;
        system.write(level, told->line);
        if (!told->news)
            return;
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
    // The two closing words go; max() keeps a shorter line from asking for a negative size. "a.b
    // timed out 12ms r1" leaves the status "timed out".
    pieces.resize(std::max<qsizetype>(0, pieces.size() - 2));
    const QString status = pieces.join(u' ');
    if (endpoint == Operations::TelemetryIngest::id || status == QLatin1StringView("cancelled"))
        return std::nullopt;
    return Failure { endpoint, status };
}

std::optional<Repeats::Told> Repeats::tell(APILog::Level level, const QString& line)
{
    QStringList pieces = line.split(u' ', Qt::SkipEmptyParts);
    const QString endpoint = pieces.isEmpty() ? QString() : pieces.takeFirst();
    const std::lock_guard lock(m_mutex);
    switch (level) {
    case APILog::Level::error: {
        pieces.resize(std::max<qsizetype>(0, pieces.size() - 2));
        const QString status = pieces.join(u' ');
        const auto last = m_failing.find(endpoint);
        if (last == m_failing.end() || last->status != status) {
            // A changed status restarts the count at 1.
            m_failing.insert(endpoint, { status, 1 });
            return Told { line, true };
        }
        // The 2nd, 4th, 8th ... failure in a row: a lasting failure still
        // shows on the log, ever more rarely.
        const int times = ++last->times;
        // Zero only for powers of two: 4 & 3 is 0 and is told, 6 & 5 is 4 and is not.
        if ((times & (times - 1)) != 0)
            return std::nullopt;
        return Told { line + QStringLiteral(" (%1 failures in a row)").arg(times), false };
    }
    case APILog::Level::notice:
        if (m_failing.contains(endpoint))
            return std::nullopt;
        return Told { line, true };
    case APILog::Level::info:
        // After an answer even the old status is news again.
        m_failing.remove(endpoint);
        return Told { line, true };
    }
    return Told { line, true };
}

void report(const APIError& error)
{
    if (error.kind() == APIError::Case::contract)
        platform::CrashReporter::shared().captureMessage(QStringLiteral("API contract broken: ") + error.message());
}

} // namespace veltrin::API
