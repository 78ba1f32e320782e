#pragma once
// Secrets of the program in the user's keychain: generic-password items, each
// named by a service ("app.veltrin.session", "app.veltrin.device") and an
// optional account, holding bytes.
//
// Contract
// - An item is found only by the pair it was written with. An empty account
//   means "no account" and names an item of its own: an item written with an
//   account is never answered for a read without one, and items of two
//   services never mix.
// - The service must not be empty; a call with an empty service answers
//   `failed` and touches nothing.
// - Calls are synchronous and may come from any thread (the serial workers, the
//   main thread). A call never turns the caller's event loop, so no other work
//   queued on the caller's thread runs in the middle of it.
// - `failed` means the keychain could not be asked or refused (locked, no
//   service, denied, no answer in time); the call changed nothing, except a
//   call that got no answer in time, which may still complete later. Data
//   never reach a log.
// - `shared()` is the program's keychain. Replace it only while no other
//   thread is inside a call on it (at start-up, between tests): the reference
//   it returned before stays valid only until then.

#include <QByteArray>
#include <QString>

#include <memory>

namespace veltrin::platform {

enum class KeychainStatus { ok, notFound, failed };

struct KeychainRead {
    KeychainStatus status;
    QByteArray data; // the item's bytes when status is ok, else empty
};

class Keychain {
public:
    Keychain() = default;
    virtual ~Keychain();
    Keychain(const Keychain&) = delete;
    Keychain& operator=(const Keychain&) = delete;

    [[nodiscard]] virtual KeychainRead read(const QString& service, const QString& account = {}) = 0;
    // Adds the item or replaces its data.
    virtual KeychainStatus write(const QString& service, const QString& account, const QByteArray& data) = 0;
    // Removing a missing item answers notFound.
    virtual KeychainStatus remove(const QString& service, const QString& account = {}) = 0;

    // The Secret Service keychain unless replaced.
    [[nodiscard]] static Keychain& shared();
    // Replaces the shared keychain; nullptr restores the Secret Service one.
    static void setShared(std::shared_ptr<Keychain> keychain);
};

} // namespace veltrin::platform
