#pragma once
// A stream of the latest value (newest-one buffering): a consumer that awaits
// next() gets the newest value sent since its last read, never an older one;
// values sent while nobody reads collapse to the newest.
//
// Contract
// - send() and finish() may be called from any thread. After finish(), next()
//   answers the still buffered value once, then nullopt for ever; values sent
//   after finish() are dropped.
// - next() resumes on the executor it was awaited on. A waiting consumer takes
//   the value when it resumes, so values sent between the wake-up and its
//   turn still collapse to the newest.
// - next() throws CancellationError when its token stops (also when stopped
//   before the call); a buffered value then stays for the next read.
// - One consumer at a time: a second next() while one waits fails with
//   std::logic_error. The stream must outlive a waiting next().

#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/Wakeup.hpp"

#include <QCoro/QCoroTask>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <utility>

namespace veltrin::platform {

template <class T> class LatestValue {
public:
    LatestValue() = default;
    LatestValue(const LatestValue&) = delete;
    LatestValue& operator=(const LatestValue&) = delete;

    void send(T value)
    {
        std::shared_ptr<Wakeup> consumer;
        {
            const std::lock_guard lock(m_mutex);
            if (m_finished)
                return;
            m_value = std::move(value);
            consumer = std::move(m_consumer);
        }
        if (consumer)
            consumer->wake();
    }

    void finish()
    {
        std::shared_ptr<Wakeup> consumer;
        {
            const std::lock_guard lock(m_mutex);
            m_finished = true;
            consumer = std::move(m_consumer);
        }
        if (consumer)
            consumer->wake();
    }

    QCoro::Task<std::optional<T>> next(std::stop_token token = {})
    {
        for (;;) {
            checkCancellation(token);
            auto wakeup = std::make_shared<Wakeup>();
            std::optional<std::optional<T>> answer;
            {
                const std::lock_guard lock(m_mutex);
                if (m_value)
                    answer.emplace(std::exchange(m_value, std::nullopt));
                else if (m_finished)
                    answer.emplace(std::nullopt);
                else if (m_consumer)
                    throw std::logic_error("a latest-value stream has one consumer at a time");
                else
                    m_consumer = wakeup;
            }
            if (answer)
                co_return std::move(*answer);
            {
                const std::stop_callback onStop(token, [wakeup] { wakeup->wake(); });
                co_await *wakeup;
            }
            const std::lock_guard lock(m_mutex);
            if (m_consumer == wakeup)
                m_consumer.reset();
        }
    }

private:
    std::mutex m_mutex;
    std::optional<T> m_value; // guarded by m_mutex; the newest unread value
    bool m_finished = false; // guarded by m_mutex
    std::shared_ptr<Wakeup> m_consumer; // guarded by m_mutex; the waiting next(), if any
};

} // namespace veltrin::platform
