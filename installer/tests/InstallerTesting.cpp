/*
 * Builds the bundles and image dictionaries that the installer's tests feed in, and implements the
 * fakes that record what the installer asks of the platform. UseFakes sets the shared disk images,
 * running applications and launcher on construction and resets them on destruction, so one should
 * live as long as the test that needs it.
 */
#include "installer/tests/InstallerTesting.hpp"

#include "platform/system/FileError.hpp"

#include <QDir>
#include <QFile>

namespace veltrin::testing {

void writeApplication(const QString& bundle, const QString& identifier, const QByteArray& marker, const QString& name)
{
    writeInfo(bundle,
        { { QStringLiteral("CFBundleIdentifier"), identifier }, { QStringLiteral("CFBundleName"), name },
            { QStringLiteral("CFBundleExecutable"), QStringLiteral("Veltrin") } });
    writeFile(bundle + QStringLiteral("/Contents/bin/Veltrin"), "#!/bin/sh\n# " + marker + "\n", 0755);
    writeFile(bundle + QStringLiteral("/Contents/Resources/build"), marker, 0644);
    // The target is resolved from the link's own folder, so the link still reaches the program
    // after the bundle is copied elsewhere.
    QFile::link(QStringLiteral("bin/Veltrin"), bundle + QStringLiteral("/Contents/Program"));
}

QStringList entriesOf(const QString& folder)
{
    // QDir::System adds dangling links and special files such as FIFOs, which would otherwise be
    // left out.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QVariantMap image(const QVariant& path, const QVariantList& entities)
{
    QVariantMap result { { QStringLiteral("system-entities"), entities } };
    if (path.isValid())
        result.insert(QStringLiteral("image-path"), path);
    return result;
}

QVariantMap mountedAt(const QString& mountPoint)
{
    return { { QStringLiteral("mount-point"), mountPoint } };
}

QList<platform::RunningApplication> FakeApplications::withBundleIdentifier(const QString& identifier) const
{
    listed.append(identifier);
    // An identifier with no entry gives an empty list, meaning nothing is running.
    return running.value(identifier);
}

void FakeApplications::terminate(const platform::RunningApplication& application)
{
    asked.append(application);
}

bool FakeApplications::isTerminated(const platform::RunningApplication&) const
{
    ++checks;
    return quits();
}

void RecordingLauncher::startDetached(const QString& program, const QStringList& arguments)
{
    // Throws before recording, so `started` holds successful starts only.
    if (failWith != 0)
        throw platform::FileError(QStringLiteral("start"), program, failWith);
    started.push_back({ program, arguments });
}

UseFakes::UseFakes(std::shared_ptr<platform::DiskImages> images, std::shared_ptr<FakeApplications> applications,
    std::shared_ptr<RecordingLauncher> launcher)
{
    platform::DiskImages::setShared(std::move(images));
    platform::RunningApplications::setShared(std::move(applications));
    platform::Launcher::setShared(std::move(launcher));
}

UseFakes::~UseFakes()
{
    platform::DiskImages::setShared(nullptr);
    platform::RunningApplications::setShared(nullptr);
    platform::Launcher::setShared(nullptr);
}

} // namespace veltrin::testing
