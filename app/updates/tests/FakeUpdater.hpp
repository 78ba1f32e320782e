#pragma once
// An updater that records what `Updates` asks of it and lets a test play the
// framework: the test calls the driver and delegate it was made with.

#include "platform/updates/Updater.hpp"
#include "platform/updates/UpdaterDelegate.hpp"
#include "platform/updates/UpdaterUserDriver.hpp"

namespace veltrin::testing {

class FakeUpdater final : public platform::Updater {
public:
    FakeUpdater(platform::UpdaterUserDriver& driver, platform::UpdaterDelegate& delegate)
        : driver(driver)
        , delegate(delegate)
    {
    }

    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool on) override
    {
        automaticChecks = on;
        emit automaticallyChecksForUpdatesChanged(on);
    }
    std::optional<platform::UpdaterError> start() override { return startError; }
    void checkForUpdates() override { ++userChecks; }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }

    void setCanCheck(bool value)
    {
        canCheck = value;
        emit canCheckForUpdatesChanged(value);
    }

    platform::UpdaterUserDriver& driver;
    platform::UpdaterDelegate& delegate;
    bool canCheck = true;
    bool automaticChecks = true;
    std::optional<platform::UpdaterError> startError;
    int userChecks = 0;
    int backgroundChecks = 0;
};

// Installs itself as the shared factory; `last` is the updater it made.
class FakeUpdaterFactory final : public platform::UpdaterFactory {
public:
    FakeUpdaterFactory() { platform::UpdaterFactory::setShared(this); }
    ~FakeUpdaterFactory() override { platform::UpdaterFactory::setShared(nullptr); }

    std::unique_ptr<platform::Updater> make(const platform::Bundle&, const platform::Bundle&,
        platform::UpdaterUserDriver& driver, platform::UpdaterDelegate& delegate) override
    {
        auto updater = std::make_unique<FakeUpdater>(driver, delegate);
        updater->startError = startError;
        last = updater.get();
        return updater;
    }

    std::optional<platform::UpdaterError> startError;
    FakeUpdater* last = nullptr;
};

} // namespace veltrin::testing
