#pragma once
// Helpers of the sign-in tests: a token store in memory, one that waits as a
// keyring asking for its password does, and finishing a task into its value
// or its APIError.

#include "platform/concurrency/tests/ConcurrencyTesting.hpp"
#include "service/APIError.hpp"
#include "service/SignIn.hpp"
#include "service/TokenStore.hpp"

#include <QUrlQuery>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <variant>

namespace veltrin::testing {

class MemoryTokenStore final : public TokenStore {
public:
    explicit MemoryTokenStore(std::optional<QString> token = std::nullopt)
        : m_token(std::move(token))
    {
    }

    std::optional<QString> read() override
    {
        const std::lock_guard lock(m_mutex);
        return m_token;
    }
    void write(const std::optional<QString>& token) override
    {
        const std::lock_guard lock(m_mutex);
        m_token = token;
        ++m_writes;
    }
    [[nodiscard]] int writes() const
    {
        const std::lock_guard lock(m_mutex);
        return m_writes;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<QString> m_token;
    int m_writes = 0;
};

// A keychain whose keyring asks the user for its password: every call waits
// until the test lets the user answer.
class WaitingTokenStore final : public TokenStore {
public:
    explicit WaitingTokenStore(std::optional<QString> token)
        : m_token(std::move(token))
    {
    }

    std::optional<QString> read() override
    {
        std::unique_lock lock(m_mutex);
        ++m_calls;
        m_answered.wait(lock, [this] { return m_answering; });
        return m_token;
    }
    void write(const std::optional<QString>& token) override
    {
        std::unique_lock lock(m_mutex);
        ++m_calls;
        m_answered.wait(lock, [this] { return m_answering; });
        m_token = token;
    }

    void answer()
    {
        const std::lock_guard lock(m_mutex);
        m_answering = true;
        m_answered.notify_all();
    }
    [[nodiscard]] int calls() const
    {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_answering = false;
    std::optional<QString> m_token;
    int m_calls = 0;
};

// The value of a task, or the error it threw as an APIError / SignIn failure.
template <typename T> struct Finished {
    std::optional<T> value;
    std::optional<APIError> error;
    std::optional<SignIn::Failure> signInFailure;
};

template <typename T> Finished<T> finish(QCoro::Task<T>& task)
{
    Finished<T> result;
    try {
        result.value.emplace(platform::complete(task));
    } catch (const SignIn::Error& error) {
        result.signInFailure = error.failure();
    } catch (...) {
        result.error = APIError::from(std::current_exception());
    }
    return result;
}

// The callback the browser brings back for `attempt`, with extra items.
inline QUrl callbackFor(const SignIn& attempt, const QList<QPair<QString, QString>>& items)
{
    QUrl url(QStringLiteral("veltrin://auth/return"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("state"), attempt.state);
    for (const auto& [name, value] : items)
        query.addQueryItem(name, value);
    url.setQuery(query);
    return url;
}

} // namespace veltrin::testing
