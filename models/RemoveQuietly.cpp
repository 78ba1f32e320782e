#include "models/RemoveQuietly.hpp"

#include "platform/system/Files.hpp"

namespace veltrin {

void removeQuietly(const QString& path)
{
    try {
        if (platform::Files::exists(path))
            platform::Files::removeTree(path);
    } catch (const std::exception&) {
        // Best effort, as the callers say.
    }
}

} // namespace veltrin
