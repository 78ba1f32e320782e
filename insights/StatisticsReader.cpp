/*
 * Runs the blocking statistics read on a serial queue and lets coroutines await it. statistics()
 * hands the dataset a callback that leads back into read(), so both entry points share the queue
 * and the early token check.
 */
#include "insights/StatisticsReader.hpp"

#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/RunOn.hpp"
#include "store/Dataset.hpp"

namespace veltrin {

StatisticsReader::StatisticsReader()
    : m_queue(QStringLiteral("statistics.reader"))
{
}

QCoro::Task<Statistics> StatisticsReader::read(QString file, QDateTime now, QString silent, std::stop_token token)
{
    platform::checkCancellation(token);
    // The closure owns its arguments, so the work on the queue refers to nothing of the caller's.
    auto body = [file = std::move(file), now = std::move(now), silent = std::move(silent), token] {
        return Statistics::read(file, now, silent, token);
    };
    co_return co_await platform::runOn(m_queue, std::move(body));
}

QCoro::Task<Statistics> StatisticsReader::statistics(Dataset& dataset, QString silent, std::stop_token token)
{
    auto read = [this](const QString& file, const QDateTime& now, const QString& silent, std::stop_token token) {
        return this->read(file, now, silent, std::move(token));
    };
    co_return co_await dataset.statistics(std::move(silent), read, std::move(token));
}

} // namespace veltrin
