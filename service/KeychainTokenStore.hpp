#pragma once
// The token store of the application: the refresh token in one
// generic-password item of the user's keychain, service = the bundle
// identifier followed by ".session", no account, the token's UTF-8 bytes as
// data. The token never reaches a log.
//
// read() answers nothing for a missing item, any keychain failure, or bytes
// that are not valid UTF-8. write() first removes the item, whatever it is
// given, then adds the new one; failures are not reported. Stateless apart
// from the names; the keychain it is given must outlive it.

#include "service/TokenStore.hpp"

namespace veltrin {

namespace platform {
class Keychain;
}

class KeychainTokenStore final : public TokenStore {
public:
    // The item of `bundleID` in `keychain`.
    KeychainTokenStore(QString bundleID, platform::Keychain& keychain);

    [[nodiscard]] std::optional<QString> read() override;
    void write(const std::optional<QString>& token) override;

    [[nodiscard]] const QString& service() const { return m_service; }

private:
    QString m_service;
    platform::Keychain& m_keychain;
};

} // namespace veltrin
