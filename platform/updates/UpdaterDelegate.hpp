#pragma once
// Events of the update framework beyond the prompts. Called on the main thread.

#include "platform/updates/UpdateItem.hpp"

#include <optional>

namespace veltrin::platform {

class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;

    virtual void willDownloadUpdate(const UpdateItem& item, const QUrl& request) = 0;
    // Every check ends here, with the error that ended it, if any.
    virtual void didFinishUpdateCycle(UpdateCheck check, const std::optional<UpdaterError>& error) = 0;
};

} // namespace veltrin::platform
