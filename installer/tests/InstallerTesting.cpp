#include "installer/tests/InstallerTesting.hpp"

#include "platform/system/FileError.hpp"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrin::testing {

void writeInfo(const QString& bundle, const QVariantMap& info)
{
    QString entries;
    for (auto it = info.begin(); it != info.end(); ++it) {
        entries += QStringLiteral("<key>%1</key>").arg(it.key().toHtmlEscaped());
        if (it.value().typeId() == QMetaType::QString)
            entries += QStringLiteral("<string>%1</string>").arg(it.value().toString().toHtmlEscaped());
        else
            entries += QStringLiteral("<integer>%1</integer>").arg(it.value().toLongLong());
    }
    writeFile(bundle + QStringLiteral("/Contents/Info.plist"),
        (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>") + entries
            + QStringLiteral("</dict></plist>\n"))
            .toUtf8());
}

void writeApplication(const QString& bundle, const QString& identifier, const QByteArray& marker, const QString& name)
{
    writeInfo(bundle, { { QStringLiteral("CFBundleIdentifier"), identifier }, { QStringLiteral("CFBundleName"), name } });
    writeFile(bundle + QStringLiteral("/Contents/bin/Veltrin"), "#!/bin/sh\n# " + marker + "\n", 0755);
    writeFile(bundle + QStringLiteral("/Contents/Resources/build"), marker, 0644);
    QFile::link(QStringLiteral("bin/Veltrin"), bundle + QStringLiteral("/Contents/Program"));
}

QString fingerprint(const QString& root)
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        QString line = QDir(root).relativeFilePath(path) + QLatin1Char(' ') + QString::number(info.st_mode, 8);
        if (S_ISLNK(info.st_mode)) {
            char target[4096];
            const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            line += QStringLiteral(" -> ") + QFile::decodeName(QByteArray(target, length < 0 ? 0 : length));
        } else if (S_ISREG(info.st_mode)) {
            line += QLatin1Char(' ') + QString::fromUtf8(readFile(path).toHex());
        }
        lines << line;
    }
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

QStringList entriesOf(const QString& folder)
{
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
