/*
 * Implements the keychain contract on a map keyed by service and account. Each call holds the
 * mutex throughout and checks the failing switch and the empty service before it touches the map,
 * so a refused call leaves the items as they were.
 */
#include "platform/keychain/MemoryKeychain.hpp"

#include <QMutexLocker>

namespace veltrin::platform {

KeychainRead MemoryKeychain::read(const QString& service, const QString& account)
{
    QMutexLocker lock(&m_mutex);
    if (m_failing || service.isEmpty())
        return { KeychainStatus::failed, {} };
    // A null and an empty QString compare equal, so both mean the item without an account.
    const auto item = m_items.find({ service, account });
    if (item == m_items.end())
        return { KeychainStatus::notFound, {} };
    return { KeychainStatus::ok, item->second };
}

KeychainStatus MemoryKeychain::write(const QString& service, const QString& account, const QByteArray& data)
{
    QMutexLocker lock(&m_mutex);
    if (m_failing || service.isEmpty())
        return KeychainStatus::failed;
    m_items.insert_or_assign({ service, account }, data);
    return KeychainStatus::ok;
}

KeychainStatus MemoryKeychain::remove(const QString& service, const QString& account)
{
    QMutexLocker lock(&m_mutex);
    if (m_failing || service.isEmpty())
        return KeychainStatus::failed;
    // erase returns the number of items removed, 0 or 1 here.
    return m_items.erase({ service, account }) == 0 ? KeychainStatus::notFound : KeychainStatus::ok;
}

void MemoryKeychain::setFailing(bool failing)
{
    QMutexLocker lock(&m_mutex);
    m_failing = failing;
}

} // namespace veltrin::platform
