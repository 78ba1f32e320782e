/*
 * Keeps one optional string in a keychain item, converting between QString and UTF-8 on the way;
 * both methods use the same service name, so they meet on one entry.
 */
#include "service/KeychainTokenStore.hpp"

#include "platform/keychain/Keychain.hpp"

#include <QStringDecoder>

namespace veltrin {

TokenStore::~TokenStore() = default;

KeychainTokenStore::KeychainTokenStore(QString bundleID, platform::Keychain& keychain)
    : m_service(std::move(bundleID) + QStringLiteral(".session"))
    , m_keychain(keychain)
{
}

std::optional<QString> KeychainTokenStore::read()
{
    const platform::KeychainRead found = m_keychain.read(m_service);
    if (found.status != platform::KeychainStatus::ok)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end an error instead of input held back for a next
    // chunk.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(found.data);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

void KeychainTokenStore::write(const std::optional<QString>& token)
{
    m_keychain.remove(m_service);
    if (token)
        m_keychain.write(m_service, {}, token->toUtf8());
}

} // namespace veltrin
