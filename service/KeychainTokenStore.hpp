#pragma once
// The token store of the application: the refresh token in one
// generic-password item of the user's keychain, service = the bundle
// identifier followed by ".session", no account, the token's UTF-8 bytes as
// data. The token never reaches a log.
//
// read() answers nothing for a missing item, any keychain failure, or bytes
// that are not valid UTF-8. write() first removes the item, whatever it is
// given, then adds the new one; failures are not reported. Stateless apart
// from the names; the keychain is read at each call (Keychain::shared() unless
// one is given).

#include "service/TokenStore.hpp"

namespace veltrin {

namespace platform {
class Keychain;
}

class KeychainTokenStore final : public TokenStore {
public:
    // The item of `bundleID` in `keychain`, or in the shared keychain at each call.
    explicit KeychainTokenStore(QString bundleID, platform::Keychain* keychain = nullptr);

    [[nodiscard]] std::optional<QString> read() override;
    void write(const std::optional<QString>& token) override;

    [[nodiscard]] const QString& service() const { return m_service; }

private:
    [[nodiscard]] platform::Keychain& keychain() const;

    QString m_service;
    platform::Keychain* m_keychain;
};

} // namespace veltrin
