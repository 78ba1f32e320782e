#pragma once
// The installer: puts the application bundle it carries
// (<installer.app>/Contents/Helpers/Veltrin.app) into an Applications folder,
// stops a running preview build of the same identity, hands the application
// the invitation code and attribution token of the disk image's file name
// (through the application's defaults), starts it and quits.
//
// Contract
// - Everything runs on the main thread; `stopPreview` and `run` are
//   coroutines awaited there, whose waits suspend without blocking the thread.
// - Failures are exceptions: InstallationError for a bundle we do not install,
//   an occupied name, a copy the package manager owns or a preview that keeps
//   running, platform::FileError for
//   the file system and starting the application, platform::CancellationError
//   for a cancelled wait. `main` turns any of them into the one failure alert,
//   whose text says what failed and on which path; nothing done before a
//   failure is undone.
// - The image-name readers never fail: no match, an unreadable image list or a
//   malformed entry gives none.
// - The installer keeps no state and no files of its own; what outlasts a run
//   is the installed bundle and the two defaults keys in the application's
//   domain, merged under that domain's lock so the application's other keys
//   survive.

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>
#include <QVariantMap>

#include <exception>
#include <optional>
#include <stop_token>

namespace veltrin::Installation {

// The program: a Qt application with no window, running the steps in one
// task on the main thread; answers the exit status (0 once the
// application was started, 1 after the failure alert).
int main(int& argc, char** argv);

// The folders of one run. `fixed()` gives the ones the program uses: the
// system folder "/opt", the user folder ~/Applications and the bundle
// carried inside the running installer's bundle.
struct Places {
    QString systemApplications;
    QString userApplications;
    QString source;

    [[nodiscard]] static Places fixed();
};

// Steps 2 to 7 of a run: name, destination, preview stop, install, the
// defaults, the desktop entry, start. Throws the error that ends the run.
QCoro::Task<> run(Places places, std::stop_token token);

// CFBundleName + ".app" of the bundle at `bundle`; throws InstallationError
// foreignBundle when the bundle has no release or preview identifier, and
// unnamedBundle when its name is missing, not a text or not one path
// component.
[[nodiscard]] QString appName(const QString& bundle);
// The user folder when it already holds an item named `name`; else the
// system folder when it holds a copy the system's package manager installed
// under that name (see platform/desktop/SystemInstall.hpp), or when this user
// may write to it; else the user folder.
[[nodiscard]] QString destinationFolder(const QString& name, const Places& places);
// Asks the running applications of a preview identifier to quit and waits
// up to 50 rounds of 0.1 s on the continuous clock for them to be gone;
// throws InstallationError previewRunning when they are not. A missing or release
// identifier returns at once.
QCoro::Task<> stopPreview(std::optional<QString> identifier, std::stop_token token);
// Places a copy of `source` in `folder` under appName(source) and answers
// its path. An existing release of the same identity is left as it is (the
// package manager's copy too); an existing preview of the same identity is
// replaced in one atomic exchange through a private folder that is always
// removed afterwards. Any other existing item fails, changing nothing: with
// InstallationError systemInstall when the package manager installed it (its
// files are the package's alone), else with InstallationError occupied.
QString install(const QString& source, const QString& folder);

// The file name of the disk image this installer was opened from.
[[nodiscard]] std::optional<QString> imageName();
// The "images" of a disk-image list: its value when that is an array of
// dictionaries, else none.
[[nodiscard]] QList<QVariantMap> imagesOf(const QVariantMap& info);
// Chooses among the listed images: the first whose mount point holds
// `containing` (the installer's bundle path), else the one image, if
// exactly one, holding an installer of the same file name that carries an
// application with `applicationID`.
[[nodiscard]] std::optional<QString> imageName(
    const QList<QVariantMap>& images, const QString& containing, const std::optional<QString>& applicationID);
// The invitation code and the attribution token carried in a disk image's
// file name.
[[nodiscard]] std::optional<QString> invite(const QString& imageName);
[[nodiscard]] std::optional<QString> attribution(const QString& imageName);
// Writes "invitation" and "attribution", each only when found in
// `imageName`, into the defaults of the bundle at `installed`; writes
// nothing without an image name or a usable identifier.
void handOver(const std::optional<QString>& imageName, const QString& installed);
// Makes the installed copy known to the desktop before it starts: its
// launcher entry and icon, and the handler of its URL scheme unless the
// user chose another. A copy the package manager installed has them from
// its package: nothing is written, since an entry of the user's would hide
// the system's. Failures are logged, never reported: the copy runs all the
// same and registers itself again at its start.
void registerWithTheDesktop(const QString& installed);

// The alert's texts: its message, and the informative text of the error
// that ended the run, in the installer's words with the path concerned and,
// for the file system, the system's words for the cause.
[[nodiscard]] QString failureMessage();
[[nodiscard]] QString describe(const std::exception_ptr& error);

} // namespace veltrin::Installation
