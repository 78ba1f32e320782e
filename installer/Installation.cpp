/*
 * Copies the application carried inside the installer's bundle to its destination, registers it
 * with the desktop and starts it. `main` only sets up Qt and spawns a coroutine on the main queue;
 * `run` then performs the steps in order. A step that cannot go on throws, and the wrapper around
 * `run` turns that into one alert and exit code 1. Along the way the name of the disk image is
 * searched for an invitation and an attribution token, which are stored for the installed
 * application before its first start.
 */
#include "installer/Installation.hpp"

#include "core/AppEnvironment.hpp"
#include "installer/InstallationError.hpp"
#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Bundle.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Log.hpp"
#include "platform/core/Paths.hpp"
#include "platform/desktop/DesktopRegistration.hpp"
#include "platform/desktop/SystemInstall.hpp"
#include "platform/system/DiskImages.hpp"
#include "platform/system/FileError.hpp"
#include "platform/system/Files.hpp"
#include "platform/system/Launcher.hpp"
#include "platform/system/ReplacementFolder.hpp"
#include "platform/system/RunningApplications.hpp"
#include "platform/text/Regex.hpp"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>

#include <algorithm>
#include <chrono>

namespace veltrin::Installation {
namespace {

using platform::Bundle;
namespace Files = platform::Files;

// Stored names: the application and its preview builds are known by these.
const QString releaseIdentifier = QStringLiteral("app.veltrin");
// The final dot belongs to the prefix, so "app.veltrin.preview" without a further part is not
// taken for a preview build.
const QString previewPrefix = QStringLiteral("app.veltrin.preview.");
// The application's place inside the installer's bundle. It serves both to find the source and to
// recognise a disk image that carries the same application.
const QString helperPath = QStringLiteral("/Contents/Helpers/Veltrin.app");
const QString invitationKey = QStringLiteral("invitation");
const QString attributionKey = QStringLiteral("attribution");

// 50 rounds of 100 ms give a preview about 5 seconds to quit.
constexpr int previewStopRounds = 50;
constexpr auto previewStopInterval = std::chrono::milliseconds(100);

const platform::Log installerLog(QStringLiteral("installer"));

// Turns an empty identifier into `nullopt`, so callers have a single form of "none" to test for.
std::optional<QString> identifierOf(const QString& bundle)
{
    const QString identifier = Bundle::at(bundle).identifier();
    return identifier.isEmpty() ? std::nullopt : std::optional(identifier);
}

bool isInstallable(const QString& identifier)
{
    return identifier == releaseIdentifier || identifier.startsWith(previewPrefix);
}

QString lastComponent(QString path)
{
    // Trailing slashes are dropped first, so "/a/b/" gives "b" and not an empty name. The length
    // check leaves "/" alone, which ends up as an empty string.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString child(const QString& folder, const QString& name)
{
    return QDir::cleanPath(folder) + QLatin1Char('/') + name;
}

void showFailure(const QString& description)
{
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Veltrin"), failureMessage(), QMessageBox::Ok);
    alert.setTextFormat(Qt::PlainText);
    alert.setInformativeText(description);
    // Paths in the description come from outside and must not be read as markup.
    if (auto* informative = alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    // The alert is the only window and may open behind others, so it is kept on top and activated
    // as well.
    alert.setWindowFlag(Qt::WindowStaysOnTopHint);
    alert.show();
    alert.raise();
    alert.activateWindow();
    alert.exec();
}

// Catches whatever `run` throws, so no error leaves the coroutine. The exception is kept and shown
// after the catch block, because the alert runs an event loop of its own until it is closed.
QCoro::Task<> runToTheEnd(std::stop_token token)
{
    std::exception_ptr failure;
    try {
        co_await run(Places::fixed(), token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        QCoreApplication::exit(0);
        co_return;
    }
    const QString description = describe(failure);
    installerLog.error(QStringLiteral("Installing failed: ") + description);
    showFailure(description);
    QCoreApplication::exit(1);
}

} // namespace

// `argc` is taken by reference because QApplication goes on referring to it for as long as it
// lives.
int main(int& argc, char** argv)
{
    QApplication application(argc, argv);
    // Closing the alert must not end the program by itself; the exit code is left to the
    // coroutine.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::spawn(platform::MainQueue::shared(), [](std::stop_token token) { return runToTheEnd(std::move(token)); });
    return QApplication::exec();
}

Places Places::fixed()
{
    return {
        QStringLiteral("/opt"),
        QDir::homePath() + QStringLiteral("/Applications"),
        Bundle::main().path() + helperPath,
    };
}

// Name and folder are settled first, so an unsuitable bundle fails before anything is stopped or
// written. The preview has to quit before its files are replaced, and the codes are handed over
// before the start so that the application finds them on its first run.
QCoro::Task<> run(Places places, std::stop_token token)
{
    const QString name = appName(places.source);
    const QString folder = destinationFolder(name, places);
    co_await stopPreview(identifierOf(places.source), token);
    const QString installed = install(places.source, folder);
    handOver(imageName(), installed);
    registerWithTheDesktop(installed);
    platform::Launcher::shared().startDetached(installed + QStringLiteral("/Contents/bin/Veltrin"), {});
}

// Problems here are only logged: the application is already in place and can be started without
// its desktop entry.
void registerWithTheDesktop(const QString& installed)
{
    namespace DesktopRegistration = platform::DesktopRegistration;
    using Left = DesktopRegistration::BundleOutcome::Left;
    const Bundle bundle = Bundle::at(installed);
    const DesktopRegistration::BundleOutcome registered
        = DesktopRegistration::installBundle(bundle, AppEnvironment::urlScheme(bundle));
    switch (registered.left) {
    case Left::systemInstall:
        installerLog.notice(
            QStringLiteral("A copy installed by the package manager: its desktop entry is the package's."));
        return;
    case Left::unnamed:
        installerLog.notice(QStringLiteral("The application lacks the names of its desktop entry."));
        return;
    case Left::no:
        break;
    }
    for (const QString& failure : registered.outcome.failures)
        installerLog.notice(QStringLiteral("Desktop registration: ") + failure);
}

QString appName(const QString& bundle)
{
    const Bundle opened = Bundle::at(bundle);
    if (!isInstallable(opened.identifier()))
        throw InstallationError(InstallationError::Kind::foreignBundle, bundle);
    const std::optional<QString> name = opened.string(QStringLiteral("CFBundleName"));
    // The name becomes part of a path, so it must be a single component; one with a slash could
    // lead out of the destination folder. "Veltrin" yields "Veltrin.app".
    if (!name || !platform::Paths::isSingleComponent(*name))
        throw InstallationError(InstallationError::Kind::unnamedBundle, bundle);
    return *name + QStringLiteral(".app");
}

QString destinationFolder(const QString& name, const Places& places)
{
    // A copy in the user's folder takes precedence, so an update lands on it and does not create a
    // second copy elsewhere.
    if (Files::exists(child(places.userApplications, name)))
        return places.userApplications;
    // The package's copy is the one in place: a second one in the user's
    // folder would shadow it (and its updates) on the desktop.
    if (platform::isSystemInstall(Bundle::at(child(places.systemApplications, name))))
        return places.systemApplications;
    if (Files::isWritable(places.systemApplications))
        return places.systemApplications;
    // The last resort needs no check that it exists, since `install` creates the folder.
    return places.userApplications;
}

QCoro::Task<> stopPreview(std::optional<QString> identifier, std::stop_token token)
{
    // Only previews are stopped; a release build or a bundle without an identifier passes straight
    // through.
    if (!identifier || !identifier->startsWith(previewPrefix))
        co_return;
    auto& applications = platform::RunningApplications::shared();
    const QList<platform::RunningApplication> running = applications.withBundleIdentifier(*identifier);
    for (const auto& application : running)
        applications.terminate(application);
    auto& clock = platform::ContinuousClock::shared();
    // Checks before it sleeps, so with nothing running, where `all_of` holds for the empty list,
    // it returns without any delay. The list is taken once, and instances started later are not
    // waited for.
    for (int round = 0; round < previewStopRounds; ++round) {
        if (std::all_of(running.begin(), running.end(),
                [&](const auto& application) { return applications.isTerminated(application); }))
            co_return;
        co_await clock.sleep(previewStopInterval, token);
    }
    throw InstallationError(InstallationError::Kind::previewRunning);
}

QString install(const QString& source, const QString& folder)
{
    const QString name = appName(source);
    const QString target = child(folder, name);
    const bool replacing = Files::exists(target);
    if (replacing) {
        const std::optional<QString> incoming = identifierOf(source);
        const bool sameIdentity = identifierOf(target) == incoming;
        // A release that is already installed is left as it is and its path returned. A preview
        // with the same identity goes on to be replaced.
        if (sameIdentity && incoming == releaseIdentifier)
            return target;
        // Every file of the package's copy is the package manager's: none is
        // replaced, whatever the installer carries.
        if (platform::isSystemInstall(Bundle::at(target)))
            throw InstallationError(InstallationError::Kind::systemInstall, target);
        if (!sameIdentity)
            throw InstallationError(InstallationError::Kind::occupied, target);
    }
    Files::makeFolder(folder);
    // The copy is made in full under the destination folder before the target is touched. If
    // copying throws, an existing application is still intact.
    const platform::ReplacementFolder temporary(folder);
    const QString copy = temporary.path() + QLatin1Char('/') + name;
    Files::copyTree(source, copy);
    if (replacing)
        Files::exchange(copy, target);
    else
        Files::move(copy, target);
    return target;
}

std::optional<QString> imageName()
{
    const QString containing = Bundle::main().path();
    return imageName(
        imagesOf(platform::DiskImages::shared().info()), containing, identifierOf(containing + helperPath));
}

// A missing or differently typed list gives an empty result. A single entry that is not a map also
// discards the whole list, not just that entry.
QList<QVariantMap> imagesOf(const QVariantMap& info)
{
    const QVariant images = info.value(QStringLiteral("images"));
    if (images.typeId() != QMetaType::QVariantList)
        return {};
    QList<QVariantMap> dictionaries;
    for (const QVariant& image : images.toList()) {
        if (image.typeId() != QMetaType::QVariantMap)
            return {};
        dictionaries.append(image.toMap());
    }
    return dictionaries;
}

// Looks first for the image the installer itself runs from, which settles the matter at once.
// Failing that, it collects images that carry a bundle of the same name with the same application
// inside.
std::optional<QString> imageName(
    const QList<QVariantMap>& images, const QString& containing, const std::optional<QString>& applicationID)
{
    QStringList candidates;
    for (const QVariantMap& image : images) {
        const QVariant path = image.value(QStringLiteral("image-path"));
        if (path.typeId() != QMetaType::QString)
            continue;
        const QString name = lastComponent(path.toString());

        QStringList mountPoints;
        const QVariant entities = image.value(QStringLiteral("system-entities"));
        if (entities.typeId() == QMetaType::QVariantList) {
            for (const QVariant& entity : entities.toList()) {
                if (entity.typeId() != QMetaType::QVariantMap)
                    continue;
                const QVariant mountPoint = entity.toMap().value(QStringLiteral("mount-point"));
                if (mountPoint.typeId() == QMetaType::QString)
                    mountPoints.append(mountPoint.toString());
            }
        }

        for (const QString& mountPoint : mountPoints) {
            // The slash keeps a mount point such as "/mnt/a" from matching a path under "/mnt/ab".
            if (containing.startsWith(mountPoint + QLatin1Char('/')))
                return name;
        }
        // Without an identifier there is nothing to compare, so only the direct match above can
        // succeed.
        if (!applicationID)
            continue;
        for (const QString& mountPoint : mountPoints) {
            const QString carried = mountPoint + QLatin1Char('/') + lastComponent(containing) + helperPath;
            if (identifierOf(carried) == applicationID) {
                candidates.append(name);
                // An image counts once, even if several of its mount points match.
                break;
            }
        }
    }
    // Two or more candidates leave open which image was used, so no name is returned rather than a
    // wrong code passed on.
    return candidates.size() == 1 ? std::optional(candidates.first()) : std::nullopt;
}

std::optional<QString> invite(const QString& imageName)
{
    // Finds the code anywhere in the name: "Veltrin-7K3MPQ9X.dmg" gives "7K3MPQ9X". The set leaves
    // out the letters I, L, O and U.
    static const platform::text::Regex code(QStringLiteral("Veltrin-([0-9A-HJKMNP-TV-Z]{8})"));
    const auto match = code.firstMatch(imageName);
    if (!match)
        return std::nullopt;
    return match->captured(imageName, 1);
}

std::optional<QString> attribution(const QString& imageName)
{
    // Accepts an optional invitation before the token, and a counter such as " (1)" or "-1" before
    // the extension, as added to repeated downloads.
    static const platform::text::Regex token(
        QStringLiteral(R"re(^Veltrin-(?:[0-9A-HJKMNP-TV-Z]{8}-)?t_([a-f0-9]{32})(?: \([0-9]+\)|-[0-9]+)?\.dmg$)re"));
    const auto match = token.firstMatch(imageName);
    // "$" also matches before a final line break; the token needs the whole name.
    if (!match || match->range != platform::text::TextRange { 0, imageName.size() })
        return std::nullopt;
    return match->captured(imageName, 1);
}

// Missing codes are no error, and a failed write is only logged, so the installation goes on in
// either case. The two values are independent: one can be stored without the other.
void handOver(const std::optional<QString>& imageName, const QString& installed)
{
    if (!imageName)
        return;
    const std::optional<QString> identifier = identifierOf(installed);
    // The identifier names the defaults' folder, so it must stay one component.
    if (!identifier || !platform::Paths::isSingleComponent(*identifier))
        return;
    platform::Defaults defaults(platform::Defaults::fileFor(*identifier));
    if (const auto code = invite(*imageName); code && !defaults.set(invitationKey, *code))
        installerLog.notice(QStringLiteral("The invitation could not be written to the application's defaults."));
    if (const auto token = attribution(*imageName); token && !defaults.set(attributionKey, *token))
        installerLog.notice(QStringLiteral("The attribution could not be written to the application's defaults."));
}

QString failureMessage()
{
    return QStringLiteral("Veltrin couldn’t finish installing");
}

// Needs a non-null pointer, as rethrowing a null one is undefined. Handlers are tried in order, so
// the specific types stand before the general ones.
QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const InstallationError& failure) {
        return failure.description();
    } catch (const platform::FileError& failure) {
        return failure.description();
    } catch (const platform::CancellationError&) {
        return QStringLiteral("Installing stopped: the wait for the preview app to quit was cancelled.");
    } catch (const std::exception& failure) {
        return QStringLiteral("Installing stopped on an unexpected error: %1.").arg(QString::fromUtf8(failure.what()));
    } catch (...) {
        return QStringLiteral("Installing stopped on an unexpected error.");
    }
}

} // namespace veltrin::Installation
