#pragma once
// The prompts of the update framework. The program supplies the driver and
// decides how (or whether) each prompt is shown; replies are closures the
// driver may run at once, later, or never (a reply that is never run is
// simply not sent). Every call and every reply happens on the main thread.

#include "platform/updates/UpdateItem.hpp"

#include <functional>

namespace veltrin::platform {

class UpdaterUserDriver {
public:
    virtual ~UpdaterUserDriver() = default;

    // May the updater check automatically? Asked once, before the first
    // scheduled check.
    virtual void showUpdatePermissionRequest(std::function<void(UpdatePermissionResponse)> reply) = 0;
    // A check the user asked for has started; `cancellation` stops it.
    virtual void showUserInitiatedUpdateCheck(std::function<void()> cancellation) = 0;
    virtual void showUpdateFound(const UpdateItem& item, UpdateStage stage, std::function<void(UpdateChoice)> reply)
        = 0;
    virtual void showUpdateNotFound(const UpdaterError& error, std::function<void()> acknowledgement) = 0;
    virtual void showUpdaterError(const UpdaterError& error, std::function<void()> acknowledgement) = 0;
    virtual void showDownloadInitiated(std::function<void()> cancellation) = 0;
    virtual void showDownloadDidReceiveExpectedContentLength(quint64 length) = 0;
    virtual void showDownloadDidReceiveData(quint64 length) = 0;
    virtual void showDownloadDidStartExtractingUpdate() = 0;
    virtual void showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) = 0;
    // `retryTerminatingApplication` asks the running program to quit again.
    virtual void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminatingApplication)
        = 0;
    virtual void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) = 0;
    // The flow ended (declined, failed or done); nothing of it is pending.
    virtual void dismissUpdateInstallation() = 0;
};

} // namespace veltrin::platform
