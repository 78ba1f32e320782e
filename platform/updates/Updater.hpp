#pragma once
// The updater of the software-update framework: it reads an update feed,
// tells its user driver and delegate what it finds and, when the user says
// so, downloads, verifies, installs and relaunches.
//
// Contract
// - Main thread only. The user driver and the delegate must outlive it.
// - `canCheckForUpdates` is false until `start()` succeeded and while a check
//   or an update flow runs; `automaticallyChecksForUpdates` is stored in the
//   defaults and may be written before start. Each change emits its signal
//   once, on the main thread.
// - `start()` fails (returns the error) when the bundle names no feed or no
//   public key, or they are unusable; a failed updater stays unable to check.
// - `Updater::make` builds the shared factory's updater: the feed updater
//   unless a test put another factory in place.

#include "platform/core/Bundle.hpp"
#include "platform/updates/UpdateItem.hpp"

#include <QObject>

#include <memory>
#include <optional>

namespace veltrin::platform {

class UpdaterDelegate;
class UpdaterUserDriver;

class Updater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual bool canCheckForUpdates() const = 0;
    [[nodiscard]] virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;

    [[nodiscard]] virtual std::optional<UpdaterError> start() = 0;
    // Begins with the user-initiated check prompt.
    virtual void checkForUpdates() = 0;
    // No check prompt; findings arrive through the same prompts.
    virtual void checkForUpdatesInBackground() = 0;

    [[nodiscard]] static std::unique_ptr<Updater> make(
        const Bundle& host, const Bundle& application, UpdaterUserDriver& driver, UpdaterDelegate& delegate);

signals:
    void canCheckForUpdatesChanged(bool value);
    void automaticallyChecksForUpdatesChanged(bool value);
};

class UpdaterFactory {
public:
    virtual ~UpdaterFactory() = default;
    [[nodiscard]] virtual std::unique_ptr<Updater> make(
        const Bundle& host, const Bundle& application, UpdaterUserDriver& driver, UpdaterDelegate& delegate)
        = 0;

    [[nodiscard]] static UpdaterFactory& shared();
    // Replaces the shared factory; nullptr restores the feed updater's. The
    // factory must outlive its use.
    static void setShared(UpdaterFactory* factory);
};

} // namespace veltrin::platform
