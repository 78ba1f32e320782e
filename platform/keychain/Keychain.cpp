/*
 * Decides which keychain the program uses: an installed replacement, or else a Secret Service
 * keychain built on first need. The mutex covers the choice, not the calls made through the
 * returned reference.
 */
#include "platform/keychain/Keychain.hpp"

#include "platform/keychain/SecretServiceKeychain.hpp"

#include <QMutex>
#include <QMutexLocker>

namespace veltrin::platform {
namespace {
QMutex sharedMutex;
std::shared_ptr<Keychain> replacement; // guarded by sharedMutex
} // namespace

Keychain::~Keychain() = default;

Keychain& Keychain::shared()
{
    QMutexLocker lock(&sharedMutex);
    if (replacement)
        return *replacement;
    static SecretServiceKeychain secretService;
    return secretService;
}

void Keychain::setShared(std::shared_ptr<Keychain> keychain)
{
    QMutexLocker lock(&sharedMutex);
    replacement = std::move(keychain);
}

} // namespace veltrin::platform
