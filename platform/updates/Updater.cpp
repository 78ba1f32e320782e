/*
 * Picks the factory that builds an updater: the one held in the atomic pointer or, when that is
 * null, a feed factory created on first use. The choice is made anew for each updater, so a
 * replacement affects only those made after it.
 */
#include "platform/updates/Updater.hpp"

#include "platform/updates/FeedUpdater.hpp"

#include <QCoreApplication>

#include <atomic>

namespace veltrin::platform {

namespace {

class FeedUpdaterFactory final : public UpdaterFactory {
public:
    std::unique_ptr<Updater> make(
        const Bundle& host, const Bundle& application, UpdaterUserDriver& driver, UpdaterDelegate& delegate) override
    {
        return std::make_unique<FeedUpdater>(host, application, driver, delegate, [] { QCoreApplication::quit(); });
    }
};

// Not owned: replacing or clearing it deletes nothing.
std::atomic<UpdaterFactory*> replacement { nullptr };

} // namespace

std::unique_ptr<Updater> Updater::make(
    const Bundle& host, const Bundle& application, UpdaterUserDriver& driver, UpdaterDelegate& delegate)
{
    return UpdaterFactory::shared().make(host, application, driver, delegate);
}

UpdaterFactory& UpdaterFactory::shared()
{
    static FeedUpdaterFactory feed;
    auto* factory = replacement.load();
    return factory ? *factory : feed;
}

void UpdaterFactory::setShared(UpdaterFactory* factory)
{
    replacement.store(factory);
}

} // namespace veltrin::platform
