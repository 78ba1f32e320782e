#pragma once
// Makes an installed application known to the desktop, the way a freedesktop
// launcher and `xdg-open` find programs: its desktop entry
// "<identifier>.desktop" in $XDG_DATA_HOME/applications, its icon in
// $XDG_DATA_HOME/icons/hicolor/<size>/apps, and the default handler of its
// URL scheme ("x-scheme-handler/<scheme>") in $XDG_CONFIG_HOME/mimeapps.list.
//
// Contract
// - The entry is written only when it is missing or its Exec names another
//   program (a moved or reinstalled copy); an entry the user edited otherwise
//   is kept. Icons are written when missing or different. Every file is
//   replaced whole (QSaveFile): a reader never sees half of one.
// - The scheme's default handler becomes this entry only when no handler is
//   the default yet: a handler the user chose for the scheme is never taken.
//   Everything else in mimeapps.list is kept as it stands.
// - After the entry changed, `update-desktop-database` (when installed) is
//   run on the applications folder and waited for (at most 10 s), so the
//   folder's MIME cache names the entry before the caller starts anything.
// - Failures are returned, one sentence each, and nothing half-done is left
//   behind; a step that fails does not stop the others.
// - Any thread with an event dispatcher or none (the tool is waited for
//   without one); calls for the same folders must not run at the same time.

#include "platform/core/Bundle.hpp"

#include <QString>
#include <QStringList>

#include <optional>

namespace veltrin::platform {

namespace DesktopRegistration {

struct Application {
    QString identifier; // the bundle identifier: names the entry and the icon
    QString name; // shown in the launcher
    QString program; // absolute path of the program, started with the URL as its one argument
    QString scheme; // the URL scheme it answers to
    QString icons; // a folder with "48.png", "128.png", "256.png" and "scalable.svg"
    QString windowClass; // the class of its windows (WM_CLASS), so the taskbar matches them to the entry

    // The application of an application bundle: CFBundleIdentifier,
    // CFBundleName, <bundle>/Contents/bin/<CFBundleExecutable> (whose file
    // name is the window class) and the icons in
    // <bundle>/Contents/Resources/icons. None when the bundle has
    // no identifier, name or program, or its identifier is no single path component.
    [[nodiscard]] static std::optional<Application> of(const Bundle& bundle, const QString& scheme);
};

struct Folders {
    QString data; // $XDG_DATA_HOME
    QString configuration; // $XDG_CONFIG_HOME

    // Those of Paths (below its root when a test moved it).
    [[nodiscard]] static Folders standard();
};

struct Outcome {
    bool entryWritten = false;
    bool handlerSet = false;
    QStringList failures;
};

Outcome install(const Application& application, const Folders& folders = Folders::standard());

// What installBundle() did.
struct BundleOutcome {
    enum class Left {
        no, // installed: `application` and `outcome` say how
        systemInstall, // its package has the entry, the icons and the handler (SystemInstall.hpp)
        unnamed, // the bundle lacks the names of its entry (Application::of)
    };
    Left left = Left::no;
    std::optional<Application> application;
    Outcome outcome;
};
// Installs the application of `bundle` with links of `scheme`, unless the
// bundle is a system install: its package put them in /usr/share, and an
// entry of the same name in the user's folder would hide the system's, and a
// handler chosen for the user would outlive the package.
BundleOutcome installBundle(const Bundle& bundle, const QString& scheme, const Folders& folders = Folders::standard());

// The entry's text for `application`.
[[nodiscard]] QByteArray entry(const Application& application);
// The Exec value that starts `program` with no argument: the path, quoted and
// escaped by the Desktop Entry rules when it holds a reserved character,
// with every "%" doubled.
[[nodiscard]] QString command(const QString& program);
// The Exec value that starts `program` with one URL: command(), then " %u".
[[nodiscard]] QString exec(const QString& program);
// The program an Exec value (string escapes already undone) starts: its first
// argument, unquoted; none when its quoting is broken.
[[nodiscard]] std::optional<QString> program(const QString& exec);
// The Exec value of an entry's [Desktop Entry] group as written (escapes
// of the string type undone); none when it has none.
[[nodiscard]] std::optional<QString> execOf(const QByteArray& entry);
// mimeapps.list with `desktopFile` as the default of `mimeType` when none
// is the default; none when another handler already is, or it already is.
[[nodiscard]] std::optional<QByteArray> withDefault(
    const QByteArray& list, const QString& mimeType, const QString& desktopFile);

inline constexpr int pngSizes[] = { 48, 128, 256 };

} // namespace DesktopRegistration

} // namespace veltrin::platform
