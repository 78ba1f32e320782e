#pragma once
// Fixtures of the installer's tests: application bundles in temporary
// folders, and fakes for the platform seams the
// installer goes through (disk images, running applications, launcher).

#include "platform/system/DiskImages.hpp"
#include "platform/system/Launcher.hpp"
#include "platform/system/RunningApplications.hpp"
#include "tests/support/FixtureFiles.hpp"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace veltrin::testing {

// An application bundle as the installer carries it: Info.plist with the
// identifier and CFBundleName, Contents/bin/Veltrin, a resource, and a
// relative symbolic link. `marker` tells two builds apart.
void writeApplication(const QString& bundle, const QString& identifier, const QByteArray& marker,
    const QString& name = QStringLiteral("Veltrin"));

// The names in `folder`, hidden ones included.
[[nodiscard]] QStringList entriesOf(const QString& folder);

class FixedDiskImages final : public platform::DiskImages {
public:
    explicit FixedDiskImages(QVariantMap info)
        : m_info(std::move(info))
    {
    }
    [[nodiscard]] QVariantMap info() const override { return m_info; }

private:
    QVariantMap m_info;
};

// An image dictionary as the disk-image list gives it.
[[nodiscard]] QVariantMap image(const QVariant& path, const QVariantList& entities);
[[nodiscard]] QVariantMap mountedAt(const QString& mountPoint);

// Running applications that quit when `quits` says so.
class FakeApplications final : public platform::RunningApplications {
public:
    QHash<QString, QList<platform::RunningApplication>> running;
    std::function<bool()> quits = [] { return true; };
    mutable QStringList listed; // identifiers asked for
    QList<platform::RunningApplication> asked; // terminate requests
    mutable int checks = 0; // isTerminated calls

    [[nodiscard]] QList<platform::RunningApplication> withBundleIdentifier(const QString& identifier) const override;
    void terminate(const platform::RunningApplication& application) override;
    [[nodiscard]] bool isTerminated(const platform::RunningApplication& application) const override;
};

class RecordingLauncher final : public platform::Launcher {
public:
    struct Start {
        QString program;
        QStringList arguments;
    };
    std::vector<Start> started;
    int failWith = 0; // an errno to fail with, 0 to succeed

    void startDetached(const QString& program, const QStringList& arguments) override;
};

// Puts fakes behind the installer's seams for one test, and takes them away.
class UseFakes {
public:
    UseFakes(std::shared_ptr<platform::DiskImages> images, std::shared_ptr<FakeApplications> applications,
        std::shared_ptr<RecordingLauncher> launcher);
    ~UseFakes();
    UseFakes(const UseFakes&) = delete;
    UseFakes& operator=(const UseFakes&) = delete;
};

} // namespace veltrin::testing
