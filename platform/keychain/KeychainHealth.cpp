/*
 * Keeps two independent states behind one mutex: whether the keychain is failing, with the first
 * reason, and how many calls have been waiting for long. A signal goes out only when a state
 * flips, not on each report.
 */
#include "platform/keychain/KeychainHealth.hpp"

#include <QMutexLocker>

namespace veltrin::platform {

KeychainHealth::KeychainHealth(QObject* parent)
    : QObject(parent)
{
}

bool KeychainHealth::isFailing() const
{
    QMutexLocker lock(&m_mutex);
    return m_failing;
}

QString KeychainHealth::reason() const
{
    QMutexLocker lock(&m_mutex);
    return m_reason;
}

bool KeychainHealth::failed(const QString& reason)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_failing)
            return false;
        m_failing = true;
        m_reason = reason;
    }
    // Emitted after the lock is released: a directly connected slot may call isFailing() or
    // reason(), which would deadlock on the non-recursive mutex.
    Q_EMIT failingChanged();
    return true;
}

void KeychainHealth::answered()
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_failing)
            return;
        m_failing = false;
        m_reason.clear();
    }
    Q_EMIT failingChanged();
}

bool KeychainHealth::isWaiting() const
{
    QMutexLocker lock(&m_mutex);
    return m_waiting > 0;
}

void KeychainHealth::beganWaiting()
{
    {
        QMutexLocker lock(&m_mutex);
        // Two overlapping waits count 0, 1, 2, 1, 0 and signal twice, at the first begin and the
        // last end.
        if (m_waiting++ > 0)
            return;
    }
    Q_EMIT waitingChanged();
}

void KeychainHealth::endedWaiting()
{
    {
        QMutexLocker lock(&m_mutex);
        Q_ASSERT(m_waiting > 0);
        if (m_waiting == 0 || --m_waiting > 0)
            return;
    }
    Q_EMIT waitingChanged();
}

KeychainHealth& KeychainHealth::shared()
{
    static KeychainHealth health;
    return health;
}

} // namespace veltrin::platform
