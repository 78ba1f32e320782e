#pragma once
// The user's keychain through QtKeychain: on Linux the desktop's Secret
// Service, never a plain file (QtKeychain's insecure fallback stays off).
//
// Items: the service is the QtKeychain job's service and the account its key,
// which QtKeychain stores as the item's lookup attributes; an unset account is
// the empty key, used the same way by every call. Data are stored as bytes.
//
// Threads: QtKeychain's jobs all pass through one queue object of the process
// that is not thread-safe and belongs to the thread of the first job, so every
// job of every instance runs on one private thread that lives until the
// program ends. A call posts its job there and blocks the caller - without an
// event loop - until the job finishes or `answerTimeout` passes; the desktop
// may ask the user to unlock the keychain meanwhile, hence the generous
// default. A call that timed out answers failed, but its job still runs to the
// end (a late write may still land) and later calls wait behind it.
//
// Errors: QtKeychain's EntryNotFound is notFound; every other error, a refused
// empty service and a timeout are failed, logged without the data. A failure
// of the keychain itself (every error but a refused empty service) goes to its
// KeychainHealth, and only the first of a run of them is logged.

#include "platform/keychain/Keychain.hpp"
#include "platform/keychain/KeychainHealth.hpp"

#include <chrono>

namespace veltrin::platform {

class SecretServiceKeychain final : public Keychain {
public:
    static constexpr std::chrono::milliseconds defaultAnswerTimeout = std::chrono::minutes(2);

    explicit SecretServiceKeychain(std::chrono::milliseconds answerTimeout = defaultAnswerTimeout,
        KeychainHealth& health = KeychainHealth::shared());

    [[nodiscard]] KeychainRead read(const QString& service, const QString& account = {}) override;
    KeychainStatus write(const QString& service, const QString& account, const QByteArray& data) override;
    // QtKeychain answers success for deleting a missing item, so the item is
    // looked up first; both steps run back to back on the job thread.
    KeychainStatus remove(const QString& service, const QString& account = {}) override;

private:
    const std::chrono::milliseconds m_answerTimeout;
    KeychainHealth& m_health;
};

} // namespace veltrin::platform
