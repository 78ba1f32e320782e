#pragma once
// A keychain held in memory, for tests: the same contract as the Secret
// Service one, nothing outlives the object. Thread-safe.
//
// Fault injection: while failing, every call answers failed and changes
// nothing, so the items are as they were when failing ends.

#include "platform/keychain/Keychain.hpp"

#include <QMutex>

#include <map>
#include <utility>

namespace veltrin::platform {

class MemoryKeychain final : public Keychain {
public:
    [[nodiscard]] KeychainRead read(const QString& service, const QString& account = {}) override;
    KeychainStatus write(const QString& service, const QString& account, const QByteArray& data) override;
    KeychainStatus remove(const QString& service, const QString& account = {}) override;

    void setFailing(bool failing);

private:
    using ItemName = std::pair<QString, QString>; // (service, account)

    QMutex m_mutex;
    std::map<ItemName, QByteArray> m_items; // guarded by m_mutex
    bool m_failing = false; // guarded by m_mutex
};

} // namespace veltrin::platform
