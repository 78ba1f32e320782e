#include "tests/support/TemporaryHome.hpp"

#include "platform/core/Defaults.hpp"
#include "platform/core/Paths.hpp"

namespace veltrin::testing {

TemporaryHome::TemporaryHome()
{
    platform::Paths::overrideRoot(m_dir.path());
    platform::Defaults::resetStandard();
}

TemporaryHome::~TemporaryHome()
{
    platform::Defaults::resetStandard();
    platform::Paths::overrideRoot({});
}

} // namespace veltrin::testing
