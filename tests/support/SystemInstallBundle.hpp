#pragma once
// A system install as the running program's bundle for one test: a bundle of
// the release identifier in a temporary root, with the marker the Debian
// package installs, stands in for Bundle::main() until the object goes.

#include "platform/core/Bundle.hpp"
#include "platform/desktop/SystemInstall.hpp"
#include "tests/support/FixtureFiles.hpp"

#include <QTemporaryDir>

namespace veltrin::testing {

class SystemInstallBundle {
public:
    SystemInstallBundle()
    {
        const QString bundle = m_root.path() + QStringLiteral("/opt/Veltrin.app");
        writeInfo(bundle, { { QStringLiteral("CFBundleIdentifier"), QStringLiteral("app.veltrin") } });
        writeFile(bundle + QStringLiteral("/Contents/Resources/") + platform::systemInstallMarker, "veltrin\n");
        platform::Bundle::overrideMain(platform::Bundle::at(bundle));
    }
    ~SystemInstallBundle() { platform::Bundle::overrideMain(std::nullopt); }
    SystemInstallBundle(const SystemInstallBundle&) = delete;
    SystemInstallBundle& operator=(const SystemInstallBundle&) = delete;

private:
    QTemporaryDir m_root;
};

} // namespace veltrin::testing
