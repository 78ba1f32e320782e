/*
 * Registers an application for one user: icons first, then the desktop entry and the MIME
 * database, then the default handler of the URL scheme. installBundle() turns away system installs
 * and bundles without usable names and passes the others to install(), which compares the files on
 * disk with what it would write. Exec values carry two layers, quoting by command() and string
 * escapes by escaped(); execOf() undoes the second and program() the first. Failures are collected
 * in the outcome, and only an unusable program path or an unreadable mimeapps.list ends the run
 * early.
 */
#include "platform/desktop/DesktopRegistration.hpp"

#include "platform/core/Paths.hpp"
#include "platform/desktop/DesktopEntry.hpp"
#include "platform/desktop/SystemInstall.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace veltrin::platform {
namespace {

const QString comment = QStringLiteral("Dictation with your voice");
constexpr int databaseMilliseconds = 10000;

// The escapes of the string type of desktop entries.
QString escaped(const QString& value)
{
    // The counterpart of unescape() in DesktopEntry.cpp, except that spaces stay plain.
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A program path a desktop entry can name: control characters cannot be
// written, and "%" could be read as a field code.
bool nameable(const QString& program)
{
    if (!QFileInfo(program).isAbsolute())
        return false;
    return std::none_of(program.begin(), program.end(), [](QChar c) { return c.unicode() < 0x20 || c == u'%'; });
}

// Creates the folder if needed, then writes a temporary file that commit() puts in place of the
// old one. commit() also fails after a failed write, so the result of write() needs no check of
// its own.
bool writeWhole(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

// None means the file could not be opened, which includes a missing one; an empty file gives empty
// bytes. Callers depend on that difference.
std::optional<QByteArray> readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QString keyOf(const QByteArray& line)
{
    const qsizetype equals = line.indexOf('=');
    // A line without "=" gives an empty key, which matches no MIME type.
    return equals < 0 ? QString() : QString::fromUtf8(line.left(equals)).trimmed();
}

bool isGroupHeader(const QByteArray& line)
{
    return line.trimmed().startsWith('[');
}

void installIcons(const DesktopRegistration::Application& application, const QString& data, QStringList& failures)
{
    QList<std::pair<QString, QString>> icons; // from the bundle, to the theme
    const QString theme = data + QStringLiteral("/icons/hicolor/");
    for (const int size : DesktopRegistration::pngSizes) {
        // Size 48 maps "48.png" of the bundle to "48x48/apps/<identifier>.png" of the theme.
        icons.append({ application.icons + QStringLiteral("/%1.png").arg(size),
            theme + QStringLiteral("%1x%1/apps/").arg(size) + application.identifier + QStringLiteral(".png") });
    }
    icons.append({ application.icons + QStringLiteral("/scalable.svg"),
        theme + QStringLiteral("scalable/apps/") + application.identifier + QStringLiteral(".svg") });
    for (const auto& [from, to] : icons) {
        const std::optional<QByteArray> picture = readWhole(from);
        if (!picture) {
            failures.append(QStringLiteral("the icon %1 cannot be read").arg(from));
            continue;
        }
        // A missing target reads as none and so differs from the picture; an identical one is not
        // touched and keeps its modification time.
        if (readWhole(to) != picture && !writeWhole(to, *picture))
            failures.append(QStringLiteral("the icon %1 cannot be written").arg(to));
    }
}

// A failure leaves only the folder's cache of MIME types stale: launchers
// read the entries themselves.
void refreshDatabase(const QString& applications, QStringList& failures)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    // A desktop without the tool is no failure.
    if (tool.isEmpty())
        return;
    QProcess update;
    update.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    update.setStandardInputFile(QProcess::nullDevice());
    update.setStandardOutputFile(QProcess::nullDevice());
    update.start(tool, { applications });
    // Also false when the tool could not be started. After kill() the second wait lets the process
    // end before its QProcess is destroyed.
    if (!update.waitForFinished(databaseMilliseconds)) {
        update.kill();
        update.waitForFinished();
        failures.append(QStringLiteral("update-desktop-database did not finish"));
    } else if (update.exitStatus() != QProcess::NormalExit || update.exitCode() != 0) {
        failures.append(QStringLiteral("update-desktop-database failed with status %1").arg(update.exitCode()));
    }
}

} // namespace

std::optional<DesktopRegistration::Application> DesktopRegistration::Application::of(
    const Bundle& bundle, const QString& scheme)
{
    const QString identifier = bundle.identifier();
    const std::optional<QString> name = bundle.string(QStringLiteral("CFBundleName"));
    const std::optional<QString> executable = bundle.string(QStringLiteral("CFBundleExecutable"));
    // The identifier becomes a file name and the executable part of a path, so each must be a
    // single component; the display name only has to be non-empty.
    if (!Paths::isSingleComponent(identifier) || !name || name->isEmpty() || !executable
        || !Paths::isSingleComponent(*executable) || scheme.isEmpty())
        return std::nullopt;
    // nameable() refuses relative program paths, so the bundle's path is made absolute here.
    const QString path = QFileInfo(bundle.path()).absoluteFilePath();
    return Application {
        identifier,
        *name,
        path + QStringLiteral("/Contents/bin/") + *executable,
        scheme,
        bundle.resources() + QStringLiteral("/icons"),
        *executable,
    };
}

DesktopRegistration::Folders DesktopRegistration::Folders::standard()
{
    return { Paths::applicationSupport(), Paths::configuration() };
}

QString DesktopRegistration::command(const QString& program)
{
    // A percent sign opens a field code wherever it stands: always doubled.
    QString escapedProgram = program;
    escapedProgram.replace(u'%', QStringLiteral("%%"));
    // Quoted only when it must be: the generic xdg-open takes the first word
    // of Exec as it stands, quotes included.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // "/opt/a%b/run" comes out as "/opt/a%%b/run" without quotes, since a percent sign alone does
    // not call for them. "/opt/My App/run" holds a space and goes on to be quoted.
    if (std::none_of(program.begin(), program.end(), [](QChar c) { return reserved.contains(c); }))
        return escapedProgram;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : escapedProgram) {
        // Within the quotes these four take a backslash: "$" becomes "\$". escaped() later doubles
        // that backslash, so the file holds two of them before the "$".
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

QString DesktopRegistration::exec(const QString& program)
{
    // Added after command() has doubled the percent signs and closed the quotes, so this one stays
    // a field code.
    return command(program) + QStringLiteral(" %u");
}

std::optional<QString> DesktopRegistration::program(const QString& exec)
{
    QString out;
    qsizetype i = 0;
    // In the quoted form a backslash makes the next character literal, so an escaped quote does
    // not end the path. Without a leading quote the path runs to the first space, and later quotes
    // are ordinary characters.
    if (exec.startsWith(u'"')) {
        for (i = 1; i < exec.size() && exec[i] != u'"'; ++i) {
            if (exec[i] == u'\\' && i + 1 < exec.size())
                ++i;
            out += exec[i];
        }
        // The text ended before a closing quote.
        if (i == exec.size())
            return std::nullopt;
        ++i;
    } else {
        for (; i < exec.size() && exec[i] != u' '; ++i)
            out += exec[i];
    }
    // Only the quoted form can fail here, when text follows the closing quote directly, as in
    // "/a"b.
    if (i < exec.size() && exec[i] != u' ')
        return std::nullopt;
    out.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return out;
}

QByteArray DesktopRegistration::entry(const Application& application)
{
    // Exec is quoted first and string-escaped second, because readers undo the string escapes
    // first. TryExec is a bare path without arguments or field codes, so it gets the string
    // escapes only.
    const QStringList lines {
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Type=Application"),
        QStringLiteral("Version=1.4"),
        QStringLiteral("Name=") + escaped(application.name),
        QStringLiteral("Comment=") + comment,
        QStringLiteral("Exec=") + escaped(exec(application.program)),
        QStringLiteral("TryExec=") + escaped(application.program),
        QStringLiteral("Icon=") + application.identifier,
        QStringLiteral("Terminal=false"),
        QStringLiteral("Categories=Utility;Accessibility;"),
        QStringLiteral("MimeType=x-scheme-handler/") + application.scheme + u';',
        QStringLiteral("StartupNotify=true"),
        QStringLiteral("StartupWMClass=") + escaped(application.windowClass),
    };
    return (lines.join(u'\n') + u'\n').toUtf8();
}

std::optional<QString> DesktopRegistration::execOf(const QByteArray& entry)
{
    const std::optional<DesktopEntry> parsed = DesktopEntry::parse(entry);
    return parsed ? parsed->value(QStringLiteral("Exec")) : std::nullopt;
}

// Works on single lines so that comments, order and other groups stay as they are. A handler
// already listed gives none, a key with an empty value is filled in place, and a missing key is
// added, together with its group if that is missing too.
std::optional<QByteArray> DesktopRegistration::withDefault(
    const QByteArray& list, const QString& mimeType, const QString& desktopFile)
{
    const QByteArray group = "[Default Applications]";
    const QByteArray ours = (mimeType + u'=' + desktopFile + u';').toUtf8();
    QList<QByteArray> lines = list.split('\n');
    // Text ending in a line break splits into one empty piece too many, which would come back as a
    // blank line. Empty input is also one empty piece, so the result is then just the group and
    // our line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    qsizetype header = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (isGroupHeader(lines[i])) {
            // The first header after our group ends the search: the same MIME type may be a key in
            // other groups, where it does not name the default.
            if (header >= 0)
                break;
            if (lines[i].trimmed() == group)
                header = i;
            continue;
        }
        if (header < 0 || keyOf(lines[i]) != mimeType)
            continue;
        QStringList handlers;
        for (const QString& handler : QString::fromUtf8(lines[i].mid(lines[i].indexOf('=') + 1)).split(u';'))
            if (!handler.trimmed().isEmpty())
                handlers.append(handler.trimmed());
        // "type=a.desktop;" has one handler and is left alone; "type=;" has none, so our line
        // replaces it.
        if (!handlers.isEmpty())
            return std::nullopt; // ours already, or a handler the user chose
        lines[i] = ours;
        return lines.join('\n') + '\n';
    }
    if (header >= 0)
        lines.insert(header + 1, ours);
    else
        lines << group << ours;
    return lines.join('\n') + '\n';
}

DesktopRegistration::Outcome DesktopRegistration::install(const Application& application, const Folders& folders)
{
    Outcome outcome;
    // Checked before anything is written, so a refused path leaves no icons behind.
    if (!nameable(application.program)) {
        outcome.failures.append(
            QStringLiteral("the program %1 cannot be named in a desktop entry").arg(application.program));
        return outcome;
    }
    // Done before the entry, so the icons are in place when a launcher first sees it.
    installIcons(application, folders.data, outcome.failures);

    const QString applications = folders.data + QStringLiteral("/applications");
    const QString desktopFile = application.identifier + QStringLiteral(".desktop");
    const QString entryPath = applications + u'/' + desktopFile;
    const std::optional<QByteArray> existing = readWhole(entryPath);
    // Both sides are compared with the string escapes undone. An entry without Exec gives none and
    // is rewritten, while one with the same Exec but a changed Name is kept.
    if (!existing || execOf(*existing) != exec(application.program)) {
        if (writeWhole(entryPath, entry(application))) {
            outcome.entryWritten = true;
            refreshDatabase(applications, outcome.failures);
        } else {
            outcome.failures.append(QStringLiteral("the desktop entry %1 cannot be written").arg(entryPath));
        }
    }

    const QString listPath = folders.configuration + QStringLiteral("/mimeapps.list");
    // A missing list counts as empty, but one that exists and cannot be read must give none:
    // treated as empty, it would be overwritten and the user's other defaults lost.
    const std::optional<QByteArray> list = QFile::exists(listPath) ? readWhole(listPath) : QByteArray();
    if (!list) {
        outcome.failures.append(QStringLiteral("%1 cannot be read").arg(listPath));
        return outcome;
    }
    const std::optional<QByteArray> changed
        = withDefault(*list, QStringLiteral("x-scheme-handler/") + application.scheme, desktopFile);
    // None means that a default exists already; handlerSet stays false and no failure is added.
    if (changed) {
        if (writeWhole(listPath, *changed))
            outcome.handlerSet = true;
        else
            outcome.failures.append(QStringLiteral("%1 cannot be written").arg(listPath));
    }
    return outcome;
}

DesktopRegistration::BundleOutcome DesktopRegistration::installBundle(
    const Bundle& bundle, const QString& scheme, const Folders& folders)
{
    BundleOutcome outcome;
    // Tested before the names, so a system install is reported as such even when its bundle lacks
    // them.
    if (isSystemInstall(bundle)) {
        outcome.left = BundleOutcome::Left::systemInstall;
        return outcome;
    }
    outcome.application = Application::of(bundle, scheme);
    if (!outcome.application) {
        outcome.left = BundleOutcome::Left::unnamed;
        return outcome;
    }
    // `left` stays Left::no even if steps of the installation failed, so callers have to look at
    // outcome.failures too.
    outcome.outcome = install(*outcome.application, folders);
    return outcome;
}

} // namespace veltrin::platform
