/*
 * Swaps three process-wide settings for a test's own and resets them in reverse order.
 */
#include "tests/support/TemporaryHome.hpp"

#include "platform/core/Defaults.hpp"
#include "platform/core/Paths.hpp"
#include "platform/keychain/MemoryKeychain.hpp"

namespace veltrin::testing {

TemporaryHome::TemporaryHome()
{
    platform::Paths::overrideRoot(m_dir.path());
    platform::Defaults::resetStandard();
    platform::Keychain::setShared(std::make_shared<platform::MemoryKeychain>());
}

TemporaryHome::~TemporaryHome()
{
    platform::Keychain::setShared(nullptr);
    platform::Defaults::resetStandard();
    // m_dir is destroyed after this body, so its folder outlives the override.
    platform::Paths::overrideRoot({});
}

} // namespace veltrin::testing
