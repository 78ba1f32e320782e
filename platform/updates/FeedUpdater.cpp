/*
 * Drives an update from feed to installed copy as a chain of callbacks: a step starts network,
 * process or user interface work, and the next step runs when that work answers. What the steps
 * share sits in m_cycle, created by begin and destroyed by finish, so code that has called fail,
 * dismiss or finish must not touch the cycle again. Checks run in a fixed order, length,
 * signature, then the unpacked bundle's identity and version, before the installed copy is
 * exchanged. Driver callbacks that act on a cycle test a QPointer and m_cycle first, since an
 * answer may come after either is gone.
 */
#include "platform/updates/FeedUpdater.hpp"

#include "platform/core/Defaults.hpp"
#include "platform/core/Log.hpp"
#include "platform/core/Paths.hpp"
#include "platform/system/FileError.hpp"
#include "platform/system/Files.hpp"
#include "platform/system/Launcher.hpp"
#include "platform/system/ReplacementFolder.hpp"
#include "platform/updates/UpdateFeed.hpp"
#include "platform/updates/UpdateSignature.hpp"
#include "platform/updates/UpdaterDelegate.hpp"
#include "platform/updates/UpdaterUserDriver.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>

#include <cassert>

namespace veltrin::platform {

namespace {

// Stored in the defaults: never rename.
const QString automaticChecksKey = QStringLiteral("automaticallyChecksForUpdates");
// A feed is a short list; anything far larger is not one.
constexpr qint64 feedLimit = 4 * 1024 * 1024;

// Builds a plain failure. The callers that need a reason or the untrusted mark set it on the
// result before passing it on.
UpdaterError error(const QString& message)
{
    return UpdaterError { .message = message, .reason = std::nullopt, .untrusted = false };
}

} // namespace

struct FeedUpdater::Cycle {
    UpdateCheck check = UpdateCheck::background;
    bool feedTooLarge = false;
    // The user cancelled: the reply's own cancellation error then means a
    // quiet end, while the same error from the stall timeout is a failure.
    bool cancelled = false;
    // Serves the feed request first and the download after it. It does not own the reply: it turns
    // null once the reply is deleted, which makes a late cancel do nothing.
    QPointer<QNetworkReply> reply;
    UpdateItem item;
    // Declared before archive and therefore destroyed after it, so the file inside the folder is
    // closed before the folder goes.
    std::unique_ptr<ReplacementFolder> workspace;
    QFile archive;
    // Bytes of the archive taken from the network so far, held against item.length both during the
    // download and at its end.
    quint64 received = 0;
    QPointer<QProcess> tar;
    QString newBundle;
};

// The host bundle supplies the feed address, the key and the version to compare with, while the
// application bundle is the one replaced on disk. Driver and delegate are kept as references and
// must outlive the updater.
FeedUpdater::FeedUpdater(Bundle host, Bundle application, UpdaterUserDriver& driver, UpdaterDelegate& delegate,
    std::function<void()> terminate, std::chrono::milliseconds stall)
    : m_host(std::move(host))
    , m_application(std::move(application))
    , m_driver(driver)
    , m_delegate(delegate)
    , m_terminate(std::move(terminate))
    , m_network(new QNetworkAccessManager(this))
{
    // Counted from the last byte exchanged, so a slow but live download goes on.
    m_network->setTransferTimeout(int(stall.count()));
}

// Defined here because Cycle is incomplete in the header, and destroying the unique_ptr needs the
// full type.
FeedUpdater::~FeedUpdater() = default;

bool FeedUpdater::canCheckForUpdates() const
{
    return m_canCheck;
}

bool FeedUpdater::automaticallyChecksForUpdates() const
{
    return Defaults::standard().boolean(automaticChecksKey).value_or(false);
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    const bool before = automaticallyChecksForUpdates();
    // Stored even when unchanged: an answer, once given, is never asked again.
    Defaults::standard().set(automaticChecksKey, on);
    if (before != on)
        emit automaticallyChecksForUpdatesChanged(on);
}

// Checks the whole configuration before it stores any of it, so a failed start leaves the updater
// unstarted and may be tried again. A start after a successful one returns without asking or
// changing anything.
std::optional<UpdaterError> FeedUpdater::start()
{
    if (m_started)
        return std::nullopt;
    const QUrl feed(m_host.string(QStringLiteral("VeltrinUpdateFeedURL")).value_or(QString()));
    if (!UpdateFeed::isAcceptedAddress(feed))
        return error(QStringLiteral("No HTTPS update feed is configured (VeltrinUpdateFeedURL)."));
    const auto key
        = UpdateSignature::publicKey(m_host.string(QStringLiteral("VeltrinUpdatePublicKey")).value_or(QString()));
    if (!key)
        return error(QStringLiteral("No Ed25519 update key is configured (VeltrinUpdatePublicKey)."));
    if (m_application.path().isEmpty())
        return error(QStringLiteral("The program does not run from a bundle."));
    m_feed = feed;
    m_publicKey = *key;
    m_started = true;
    setCanCheck(true);
    if (!Defaults::standard().contains(automaticChecksKey)) {
        // The answer may come long after start has returned, so the callback holds a QPointer and
        // drops the answer if the updater is gone by then.
        m_driver.showUpdatePermissionRequest([self = QPointer(this)](UpdatePermissionResponse response) {
            if (self)
                self->setAutomaticallyChecksForUpdates(response.automaticUpdateChecks);
        });
    }
    return std::nullopt;
}

void FeedUpdater::checkForUpdates()
{
    begin(UpdateCheck::userInitiated);
}

void FeedUpdater::checkForUpdatesInBackground()
{
    begin(UpdateCheck::background);
}

void FeedUpdater::begin(UpdateCheck check)
{
    // A request made during a cycle, or before start has succeeded, is dropped and not queued.
    if (!m_canCheck || m_cycle)
        return;
    m_cycle = std::make_unique<Cycle>();
    m_cycle->check = check;
    // Emits a signal, so the cycle must exist by now: a slot that calls back into the updater then
    // finds it busy.
    setCanCheck(false);
    assert(invariantsHold());
    QNetworkRequest request(m_feed);
    // Follows redirects but refuses one that leads from HTTPS down to HTTP, which would undo the
    // check of the feed address in start.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_cycle->reply = m_network->get(request);
    connect(m_cycle->reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        // Counts the bytes received and not the announced total, which is -1 when the server gives
        // none. The limit is 4 * 1024 * 1024 = 4194304 bytes: a feed of exactly that size passes,
        // one byte more ends it.
        if (received > feedLimit && !m_cycle->feedTooLarge) {
            m_cycle->feedTooLarge = true;
            // Aborting emits finished, which runs feedArrived and ends the cycle. The flag must be
            // set before, and m_cycle may not be used after.
            m_cycle->reply->abort();
        }
    });
    connect(m_cycle->reply, &QNetworkReply::finished, this, &FeedUpdater::feedArrived);
    if (check == UpdateCheck::userInitiated) {
        m_driver.showUserInitiatedUpdateCheck([self = QPointer(this)] {
            if (self && self->m_cycle && self->m_cycle->reply) {
                // Set before the abort, because feedArrived runs from within it and reads the
                // flag.
                self->m_cycle->cancelled = true;
                self->m_cycle->reply->abort();
            }
        });
    }
}

void FeedUpdater::feedArrived()
{
    QNetworkReply* reply = m_cycle->reply;
    // Deferred, since this runs inside a signal of the reply. The reply stays readable for the
    // rest of the method even when the cycle is destroyed.
    reply->deleteLater();
    // Both flags are tested before the reply's error, because an abort also shows up there as an
    // error and would be reported as an unreadable feed.
    if (m_cycle->feedTooLarge)
        return fail(error(QStringLiteral("The update feed is too large.")));
    if (m_cycle->cancelled)
        return dismiss();
    if (reply->error() != QNetworkReply::NoError)
        return fail(error(QStringLiteral("The update feed could not be read: %1").arg(reply->errorString())));
    const auto items = UpdateFeed::parse(reply->readAll());
    if (!items)
        return fail(error(QStringLiteral("The update feed is not well-formed XML.")));
    const QString current = m_host.string(QStringLiteral("CFBundleShortVersionString")).value_or(QString());
    // Comparing the version with itself only tests that it can be read. Parsed items have readable
    // versions too, so the comparisons below have a value and may be dereferenced.
    if (!UpdateFeed::compare(current, current))
        return fail(error(QStringLiteral("This program's version \"%1\" is not a dotted version.").arg(current)));

    std::optional<UpdateItem> newest;
    bool sameFound = false;
    // With 1.4.2 running and 1.4.2, 1.5 and 1.4.10 listed, the first sets sameFound, the second
    // becomes newest, and the third is newer than 1.4.2 but not than 1.5, so 1.5 stays. The feed's
    // order does not matter, except that the first of two equal versions is kept.
    for (const auto& item : *items) {
        const int order = *UpdateFeed::compare(item.version, current);
        sameFound = sameFound || order == 0;
        if (order > 0 && (!newest || *UpdateFeed::compare(item.version, newest->version) > 0))
            newest = item;
    }
    if (!newest) {
        UpdaterError notFound = error(QStringLiteral("No newer version is in the feed."));
        // An empty list says nothing about this version, so the reason stays unset. With 1.4.2
        // running, a list of 1.4.2 and 1.4.1 gives onLatestVersion, and 1.4.1 alone gives
        // onNewerThanLatestVersion.
        if (!items->isEmpty())
            notFound.reason = sameFound ? UpdaterError::onLatestVersion : UpdaterError::onNewerThanLatestVersion;
        m_driver.showUpdateNotFound(notFound, [] {});
        return finish(notFound);
    }
    m_cycle->item = *newest;
    offer();
}

void FeedUpdater::offer()
{
    m_driver.showUpdateFound(m_cycle->item, UpdateStage::notDownloaded, [self = QPointer(this)](UpdateChoice choice) {
        if (!self || !self->m_cycle)
            return;
        // An information-only item has no archive to fetch, so even the install choice just ends
        // the cycle.
        if (choice == UpdateChoice::install && !self->m_cycle->item.informationOnly)
            self->download();
        else
            self->dismiss();
    });
}

void FeedUpdater::download()
{
    auto& cycle = *m_cycle;
    // Refused before anything is created or fetched, since an archive without a signature could
    // never pass the check in downloaded.
    if (cycle.item.signature.isEmpty()) {
        UpdaterError unsigned_ = error(QStringLiteral("Version %1 is not signed.").arg(cycle.item.version));
        unsigned_.untrusted = true;
        return fail(unsigned_);
    }
    try {
        // Made in the folder that holds the application bundle, because an atomic exchange needs
        // both copies on the same file system.
        cycle.workspace = std::make_unique<ReplacementFolder>(QFileInfo(m_application.path()).absolutePath());
    } catch (const FileError& failure) {
        return fail(error(QString::fromUtf8(failure.what())));
    }
    cycle.archive.setFileName(cycle.workspace->path() + QStringLiteral("/update.tar.gz"));
    // NewOnly makes the opening fail if the file is already there, so the archive holds nothing
    // but this download.
    if (!cycle.archive.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(error(QStringLiteral("The download could not be stored: %1").arg(cycle.archive.errorString())));

    m_delegate.willDownloadUpdate(cycle.item, cycle.item.downloadURL);
    QNetworkRequest request(cycle.item.downloadURL);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    cycle.reply = m_network->get(request);
    m_driver.showDownloadInitiated([self = QPointer(this)] {
        if (self && self->m_cycle && self->m_cycle->reply) {
            self->m_cycle->cancelled = true;
            self->m_cycle->reply->abort();
        }
    });
    m_driver.showDownloadDidReceiveExpectedContentLength(cycle.item.length);
    connect(cycle.reply, &QNetworkReply::readyRead, this, [this] {
        auto& cycle = *m_cycle;
        const QByteArray chunk = cycle.reply->readAll();
        cycle.received += quint64(chunk.size());
        // Tested before writing, so the file never grows past the announced length. With 1000
        // announced and chunks of 600 and 500, the second brings received to 1100 and is refused
        // while the file holds 600.
        if (cycle.received > cycle.item.length) {
            // Disconnected before the abort, whose finished signal would otherwise run downloaded
            // and end the cycle a second time. As downloaded then never runs, the reply is
            // released here.
            cycle.reply->disconnect(this);
            cycle.reply->abort();
            cycle.reply->deleteLater();
            return fail(error(QStringLiteral("The download is longer than announced.")));
        }
        if (cycle.archive.write(chunk) != chunk.size()) {
            cycle.reply->disconnect(this);
            cycle.reply->abort();
            cycle.reply->deleteLater();
            return fail(error(QStringLiteral("The download could not be stored: %1").arg(cycle.archive.errorString())));
        }
        m_driver.showDownloadDidReceiveData(quint64(chunk.size()));
    });
    connect(cycle.reply, &QNetworkReply::finished, this, &FeedUpdater::downloaded);
}

void FeedUpdater::downloaded()
{
    auto& cycle = *m_cycle;
    cycle.reply->deleteLater();
    // The user's cancel also leaves an error on the reply, so it is tested first and ends the
    // cycle without a message.
    if (cycle.cancelled)
        return dismiss();
    if (cycle.reply->error() != QNetworkReply::NoError)
        return fail(error(QStringLiteral("The download failed: %1").arg(cycle.reply->errorString())));
    // Writes out what is still buffered, since the signature check opens the file by its name.
    cycle.archive.close();
    // A longer download was already stopped while it arrived, so a difference here means that
    // bytes are missing.
    if (cycle.received != cycle.item.length)
        return fail(error(QStringLiteral("The download is shorter than announced.")));
    // Stands before unpack, so tar is never given bytes that the key does not vouch for.
    if (!UpdateSignature::verifiesFile(cycle.archive.fileName(), cycle.item.signature, m_publicKey)) {
        UpdaterError untrusted
            = error(QStringLiteral("The signature of version %1 does not verify.").arg(cycle.item.version));
        untrusted.untrusted = true;
        return fail(untrusted);
    }
    unpack();
}

void FeedUpdater::unpack()
{
    auto& cycle = *m_cycle;
    m_driver.showDownloadDidStartExtractingUpdate();
    const QString target = cycle.workspace->path() + QStringLiteral("/unpacked");
    try {
        Files::makeFolder(target);
    } catch (const FileError& failure) {
        return fail(error(QString::fromUtf8(failure.what())));
    }
    cycle.tar = new QProcess(this);
    cycle.tar->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A crash emits both errorOccurred and finished, a failed start only errorOccurred. Handling
    // just FailedToStart in the second connection makes unpacked run once in either case. A crash
    // has no meaningful exit code and is passed on as -1.
    connect(cycle.tar, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        m_cycle->tar->deleteLater();
        unpacked(status == QProcess::NormalExit ? exitCode : -1);
    });
    connect(cycle.tar, &QProcess::errorOccurred, this, [this](QProcess::ProcessError problem) {
        if (problem == QProcess::FailedToStart) {
            m_cycle->tar->deleteLater();
            unpacked(-1);
        }
    });
    // The arguments go to tar as a list without a shell, so spaces or quotes in a path need no
    // escaping. With --no-same-owner the files belong to the current user even when that is root.
    cycle.tar->start(QStringLiteral("tar"),
        { QStringLiteral("--extract"), QStringLiteral("--gzip"), QStringLiteral("--no-same-owner"),
            QStringLiteral("--file"), cycle.archive.fileName(), QStringLiteral("--directory"), target });
}

void FeedUpdater::unpacked(int exitCode)
{
    auto& cycle = *m_cycle;
    if (exitCode != 0)
        return fail(error(QStringLiteral("The update could not be unpacked.")));
    cycle.newBundle
        = cycle.workspace->path() + QStringLiteral("/unpacked/") + QFileInfo(m_application.path()).fileName();
    const Bundle unpackedBundle = Bundle::at(cycle.newBundle);
    // The empty case is tested on its own, because two bundles without an identifier would
    // otherwise count as equal.
    if (unpackedBundle.identifier().isEmpty() || unpackedBundle.identifier() != m_application.identifier())
        return fail(error(QStringLiteral("The update does not hold this application's bundle.")));
    // The feed's version is only a label: a signed archive of an older release
    // listed under a newer number must not take this copy back.
    const QString current = m_host.string(QStringLiteral("CFBundleShortVersionString")).value_or(QString());
    const QString inside = unpackedBundle.string(QStringLiteral("CFBundleShortVersionString")).value_or(QString());
    // An unreadable version inside the bundle counts as 0, like an equal one, and is refused. With
    // 1.4.2 running, 1.4.2 gives 0 and fails, while 1.10 gives 1 and passes.
    if (UpdateFeed::compare(inside, current).value_or(0) <= 0)
        return fail(error(
            QStringLiteral("The update holds version \"%1\", which is not newer than \"%2\".").arg(inside, current)));
    m_driver.showReadyToInstallAndRelaunch([self = QPointer(this)](UpdateChoice choice) {
        if (!self || !self->m_cycle)
            return;
        if (choice == UpdateChoice::install)
            self->install();
        else
            self->dismiss();
    });
}

void FeedUpdater::install()
{
    auto& cycle = *m_cycle;
    m_driver.showInstallingUpdate(false, m_terminate);
    try {
        // Up to here the installed bundle has not been changed, so a failure only has to drop the
        // workspace.
        Files::exchange(cycle.newBundle, m_application.path());
    } catch (const FileError& failure) {
        return fail(error(QString::fromUtf8(failure.what())));
    }
    // After the exchange the workspace holds the previous copy, which goes with it.
    cycle.workspace.reset();

    // The program of the copy now installed, which may be named anew.
    bool relaunched = false;
    const QString executable
        = Bundle::at(m_application.path()).string(QStringLiteral("CFBundleExecutable")).value_or(QString());
    if (const auto program = Paths::child(m_application.path() + QStringLiteral("/Contents/bin"), executable)) {
        // The new copy must not meet this one still running: a waiter starts
        // it once this process id is gone. The paths are arguments, never script.
        try {
            // In the script $0 is the label, $1 this process id and $2 the program. kill -0 sends
            // no signal and only tests that the process exists, and exec lets the program take the
            // shell's place.
            Launcher::shared().startDetached(QStringLiteral("/bin/sh"),
                { QStringLiteral("-c"),
                    QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$2\""),
                    QStringLiteral("veltrin-relaunch"), QString::number(QCoreApplication::applicationPid()),
                    *program });
            relaunched = true;
        } catch (const FileError& failure) {
            Log(QStringLiteral("updates")).error(QString::fromUtf8(failure.what()));
        }
    }
    // Without a new copy on its way, this one runs on rather than vanish; the
    // update takes effect at the next start.
    m_driver.showUpdateInstalledAndRelaunched(relaunched, [terminate = m_terminate, relaunched] {
        if (relaunched)
            terminate();
    });
    finish(std::nullopt);
}

// Cleans up before it tells the user, so the workspace is already dropped while the message shows.
// The failure is taken by value and so outlives the cycle that finish destroys.
void FeedUpdater::fail(UpdaterError failure)
{
    Log(QStringLiteral("updates")).error(failure.message);
    if (m_cycle && m_cycle->archive.isOpen())
        m_cycle->archive.close();
    if (m_cycle)
        m_cycle->workspace.reset();
    m_driver.showUpdaterError(failure, [] {});
    m_driver.dismissUpdateInstallation();
    finish(failure);
}

void FeedUpdater::dismiss()
{
    m_driver.dismissUpdateInstallation();
    finish(std::nullopt);
}

// The kind of check is read before the reset destroys it. The delegate is called last, when the
// updater is idle again, so it may begin another check from within the call.
void FeedUpdater::finish(const std::optional<UpdaterError>& failure)
{
    const UpdateCheck check = m_cycle ? m_cycle->check : UpdateCheck::background;
    m_cycle.reset();
    setCanCheck(true);
    assert(invariantsHold());
    m_delegate.didFinishUpdateCycle(check, failure);
}

bool FeedUpdater::invariantsHold() const
{
    return m_canCheck == (m_started && !m_cycle);
}

// Stores the value before emitting, so a slot that asks canCheckForUpdates gets the new answer. An
// unchanged value emits nothing.
void FeedUpdater::setCanCheck(bool value)
{
    if (m_canCheck == value)
        return;
    m_canCheck = value;
    emit canCheckForUpdatesChanged(value);
}

} // namespace veltrin::platform
