#pragma once
// The serial worker on which the insights' statistics are read: one read at
// a time, never on the main thread. The composition root makes the one
// reader of the run and hands it to whoever reads statistics.
//
// read() checks the token first (CancellationError), hops onto the worker,
// runs Statistics::read there and comes back to the caller's executor with
// its result or its error. Call it on an executor (the main thread).

#include "insights/Statistics.hpp"
#include "platform/concurrency/SerialQueue.hpp"

#include <QCoro/QCoroTask>

namespace veltrin {

class Dataset;

class StatisticsReader {
public:
    StatisticsReader();

    [[nodiscard]] QCoro::Task<Statistics> read(QString file, QDateTime now, QString silent, std::stop_token token);

    // The store's statistics (Dataset::statistics) read by this reader.
    [[nodiscard]] QCoro::Task<Statistics> statistics(Dataset& dataset, QString silent, std::stop_token token);

private:
    platform::SerialQueue m_queue;
};

} // namespace veltrin
