#pragma once
// A permission system that grants everything: the tests' capture devices are
// their own, so nothing needs asking for.

#include "platform/permissions/PermissionSystem.hpp"

namespace veltrin::testing {

class GrantedPermissions final : public platform::PermissionSystem {
public:
    bool isGranted(platform::Permission) override { return true; }
    void open(const QUrl&) override { }
    bool isSettingsApplication(qint64) override { return false; }
    void activateApplication() override { }
};

} // namespace veltrin::testing
