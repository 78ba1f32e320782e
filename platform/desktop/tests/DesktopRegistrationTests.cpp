// The desktop registration over a temporary home: the entry, the icons and the
// scheme's handler as a launcher and xdg-mime read them back.

#include "platform/core/Paths.hpp"
#include "platform/desktop/DesktopRegistration.hpp"
#include "platform/desktop/SystemInstall.hpp"
#include "tests/support/FixtureFiles.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace veltrin::platform {
namespace {

namespace Registration = DesktopRegistration;

// Gives each test a new home with helpers to build a bundle in it and to find what the
// registration writes. The path helpers take their folders from Paths, as the checks expect the
// code under test to do.
class Registering : public ::testing::Test {
protected:
    // A built bundle in the home: its Info.plist and the four icon files.
    Registration::Application bundle(const QString& identifier, const QString& folder = QStringLiteral("Veltrin.app"))
    {
        const QString path = home.path() + QStringLiteral("/Applications/") + folder;
        testing::writeInfo(path,
            { { QStringLiteral("CFBundleIdentifier"), identifier },
                { QStringLiteral("CFBundleName"), QStringLiteral("Veltrin") },
                { QStringLiteral("CFBundleExecutable"), QStringLiteral("Veltrin") } });
        // Each picture's content carries its file name, so a test can tell which source ended up
        // in which size folder.
        for (const char* icon : { "48.png", "128.png", "256.png", "scalable.svg" })
            testing::writeFile(path + QStringLiteral("/Contents/Resources/icons/") + QString::fromLatin1(icon),
                QByteArray("picture ") + icon);
        // Dereferenced without a check: the Info.plist written above has the identifier and the
        // executable that of() requires.
        return *Registration::Application::of(Bundle::at(path), QStringLiteral("veltrin"));
    }

    QString applications() const { return Paths::applicationSupport() + QStringLiteral("/applications"); }
    QString entryPath(const QString& identifier = QStringLiteral("app.veltrin")) const
    {
        return applications() + u'/' + identifier + QStringLiteral(".desktop");
    }
    QString mimeapps() const { return Paths::configuration() + QStringLiteral("/mimeapps.list"); }

    // What `xdg-mime query default` answers in this home alone.
    QString queryDefault()
    {
        // Starts from the real environment so that PATH and the like still work, then replaces
        // what would lead xdg-mime to the user's own settings.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), Paths::applicationSupport());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), Paths::configuration());
        // This folder is not created by the fixture, so no system-wide association can supply the
        // answer.
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), home.path() + QStringLiteral("/nowhere"));
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), home.path() + QStringLiteral("/nowhere"));
        // These variables tell xdg-mime which desktop is running, and with it which tools and
        // lists to ask. Without them the answer does not depend on the session the tests run in.
        for (const char* name :
            { "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID" })
            environment.remove(QString::fromLatin1(name));
        QProcess query;
        query.setProcessEnvironment(environment);
        query.start(QStringLiteral("xdg-mime"),
            { QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/veltrin") });
        EXPECT_TRUE(query.waitForFinished(20000));
        return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    }

    testing::TemporaryHome home;
};

TEST_F(Registering, aFreshHomeGetsTheEntryTheIconsAndTheSchemesHandler)
{
    const Registration::Application application = bundle(QStringLiteral("app.veltrin"));
    const Registration::Outcome outcome = Registration::install(application);
    EXPECT_TRUE(outcome.failures.isEmpty()) << outcome.failures.join(u'\n').toStdString();
    EXPECT_TRUE(outcome.entryWritten);
    EXPECT_TRUE(outcome.handlerSet);

    const QByteArray entry = testing::readFile(entryPath());
    // This path has no character that needs quoting, so the program stands bare before %u.
    EXPECT_EQ(Registration::execOf(entry), application.program + QStringLiteral(" %u"));
    // The line breaks on both sides make this match a whole line and not a part of a longer one.
    EXPECT_TRUE(entry.contains("\nMimeType=x-scheme-handler/veltrin;\n"));
    // The icon is given by name without folder or extension; the files checked below carry the
    // same name in the hicolor theme.
    EXPECT_TRUE(entry.contains("\nIcon=app.veltrin\n"));
    const QString theme = Paths::applicationSupport() + QStringLiteral("/icons/hicolor/");
    EXPECT_EQ(testing::readFile(theme + QStringLiteral("48x48/apps/app.veltrin.png")), "picture 48.png");
    EXPECT_EQ(testing::readFile(theme + QStringLiteral("256x256/apps/app.veltrin.png")), "picture 256.png");
    EXPECT_EQ(testing::readFile(theme + QStringLiteral("scalable/apps/app.veltrin.svg")), "picture scalable.svg");
    // Compares the whole file, so any extra line would fail here.
    EXPECT_EQ(testing::readFile(mimeapps()), "[Default Applications]\nx-scheme-handler/veltrin=app.veltrin.desktop;\n");
    // The cache is made by an optional tool, so it is checked only where that tool is installed.
    if (!QStandardPaths::findExecutable(QStringLiteral("update-desktop-database")).isEmpty()) {
        EXPECT_TRUE(testing::readFile(applications() + QStringLiteral("/mimeinfo.cache"))
                        .contains("x-scheme-handler/veltrin=app.veltrin.desktop;"));
    }

    // Comes after the other checks, so they have run even where the validator is missing and the
    // test ends as skipped.
    if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    QProcess validate;
    // Joins error output to standard output, so the check for silence below covers both.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), { entryPath() });
    ASSERT_TRUE(validate.waitForFinished(20000));
    // The message is built only when the comparison fails, so on success the output is still
    // unread for the next check.
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    // The validator may print warnings and still exit with 0; those fail the test too.
    EXPECT_TRUE(validate.readAll().trimmed().isEmpty());
}

TEST_F(Registering, xdgMimeFindsTheEntryAsTheSchemesDefault)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
        GTEST_SKIP() << "xdg-mime is not installed (package xdg-utils)";
    // The fixture's scheme is the one that queryDefault() asks about.
    ASSERT_TRUE(Registration::install(bundle(QStringLiteral("app.veltrin"))).failures.isEmpty());
    EXPECT_EQ(queryDefault(), QStringLiteral("app.veltrin.desktop"));
}

// An entry already there is rewritten only when it starts another program.
struct EntryCase {
    // Becomes part of the test's name, for which GoogleTest allows only letters, digits and
    // underscores.
    const char* name;
    const char* existing; // nullptr: no entry
    bool rewritten;
};

// Registering is already a test fixture, so the parameter comes from the interface class;
// TestWithParam would bring in a second Test base.
class ExistingEntry : public Registering, public ::testing::WithParamInterface<EntryCase> { };

TEST_P(ExistingEntry, isWrittenOnlyWhenMissingOrNamingAnotherProgram)
{
    const Registration::Application application = bundle(QStringLiteral("app.veltrin"));
    // Stays empty when there is no entry; that case expects a rewrite and never compares against
    // it.
    QByteArray before;
    if (GetParam().existing) {
        // The program's path depends on the temporary home, so the table holds the word PROGRAM
        // and the real path is filled in here.
        before
            = QString::fromUtf8(GetParam().existing).replace(QStringLiteral("PROGRAM"), application.program).toUtf8();
        testing::writeFile(entryPath(), before);
    }
    const Registration::Outcome outcome = Registration::install(application);
    EXPECT_EQ(outcome.entryWritten, GetParam().rewritten);
    // Byte for byte: either exactly what entry() builds, or the earlier text with the user's edits
    // intact.
    EXPECT_EQ(testing::readFile(entryPath()), GetParam().rewritten ? Registration::entry(application) : before);
}

// The user's own Name survives because only Exec decides. A bare "veltrin" does not equal the
// program's path and is replaced, and an Exec in an action group does not count as the entry's
// command.
INSTANTIATE_TEST_SUITE_P(DesktopRegistration, ExistingEntry,
    ::testing::Values(EntryCase { "missing", nullptr, true },
        EntryCase { "sameProgramEditedByTheUser", "[Desktop Entry]\nName=My dictation\nExec=PROGRAM %u\n", false },
        EntryCase { "staleProgram",
            "[Desktop Entry]\nName=Veltrin\nExec=\"/old/Veltrin.app/Contents/bin/Veltrin\" %u\n", true },
        EntryCase { "theCommandThatDoesNotExist", "[Desktop Entry]\nName=Veltrin\nExec=veltrin %u\n", true },
        EntryCase { "execOnlyInAnotherGroup", "[Desktop Action x]\nExec=PROGRAM %u\n", true }),
    [](const auto& info) { return std::string(info.param.name); });

// The scheme's default handler in mimeapps.list: set only when there is none.
struct HandlerCase {
    const char* name;
    const char* before; // nullptr: no file
    // The complete file expected afterwards, including the order of groups and lines.
    const char* after;
};

class DefaultHandler : public Registering, public ::testing::WithParamInterface<HandlerCase> { };

TEST_P(DefaultHandler, isTakenOnlyWhenNoneIsChosen)
{
    if (GetParam().before)
        testing::writeFile(mimeapps(), GetParam().before);
    // The identifier gives the entry's name, app.veltrin.desktop, which is the handler that the
    // expected texts contain.
    const Registration::Outcome outcome = Registration::install(bundle(QStringLiteral("app.veltrin")));
    EXPECT_TRUE(outcome.failures.isEmpty());
    EXPECT_EQ(testing::readFile(mimeapps()), QByteArray(GetParam().after));
    // The flag must say whether the file changed: true without a file or when the texts differ,
    // false when they are equal, as in "alreadyOurs" and "anotherProgramChosen".
    EXPECT_EQ(outcome.handlerSet, !GetParam().before || QByteArray(GetParam().before) != GetParam().after);
}

// Without a [Default Applications] group one is added at the end; with one, the new line goes
// right below its header, ahead of the other defaults. A key with an empty value counts as no
// choice and is replaced. An existing choice keeps even its spaces around "=", and the same key
// under [Added Associations] is not taken for a default.
INSTANTIATE_TEST_SUITE_P(DesktopRegistration, DefaultHandler,
    ::testing::Values(
        HandlerCase { "noFile", nullptr, "[Default Applications]\nx-scheme-handler/veltrin=app.veltrin.desktop;\n" },
        HandlerCase { "otherGroupsKept", "[Added Associations]\ntext/plain=editor.desktop;\n",
            "[Added Associations]\ntext/plain=editor.desktop;\n[Default Applications]\n"
            "x-scheme-handler/veltrin=app.veltrin.desktop;\n" },
        HandlerCase { "otherDefaultsKept",
            "[Default Applications]\ntext/html=browser.desktop;\n[Added Associations]\nimage/png=viewer.desktop;\n",
            "[Default Applications]\nx-scheme-handler/veltrin=app.veltrin.desktop;\ntext/html=browser.desktop;\n"
            "[Added Associations]\nimage/png=viewer.desktop;\n" },
        HandlerCase { "emptyChoice", "[Default Applications]\nx-scheme-handler/veltrin=\n",
            "[Default Applications]\nx-scheme-handler/veltrin=app.veltrin.desktop;\n" },
        HandlerCase { "anotherProgramChosen", "[Default Applications]\nx-scheme-handler/veltrin=other.desktop;\n",
            "[Default Applications]\nx-scheme-handler/veltrin=other.desktop;\n" },
        HandlerCase { "alreadyOurs", "[Default Applications]\nx-scheme-handler/veltrin = app.veltrin.desktop;\n",
            "[Default Applications]\nx-scheme-handler/veltrin = app.veltrin.desktop;\n" },
        HandlerCase { "sameKeyInAnotherGroupOnly", "[Added Associations]\nx-scheme-handler/veltrin=other.desktop;\n",
            "[Added Associations]\nx-scheme-handler/veltrin=other.desktop;\n[Default Applications]\n"
            "x-scheme-handler/veltrin=app.veltrin.desktop;\n" }),
    [](const auto& info) { return std::string(info.param.name); });

// Both bundles register the same scheme but have different identifiers, so their entries and icons
// lie side by side while the single default stays with the one installed first.
TEST_F(Registering, aPreviewWritesItsOwnEntryAndIconAndLeavesTheReleasesHandler)
{
    ASSERT_TRUE(Registration::install(bundle(QStringLiteral("app.veltrin"))).failures.isEmpty());
    // The folder name has a space in it, which also brings the quoted form of Exec into play
    // below.
    const Registration::Application preview
        = bundle(QStringLiteral("app.veltrin.preview.beta"), QStringLiteral("Veltrin Preview.app"));
    const Registration::Outcome outcome = Registration::install(preview);
    EXPECT_TRUE(outcome.failures.isEmpty());
    EXPECT_TRUE(outcome.entryWritten);
    EXPECT_FALSE(outcome.handlerSet);

    const QByteArray entry = testing::readFile(entryPath(QStringLiteral("app.veltrin.preview.beta")));
    EXPECT_TRUE(entry.contains("\nIcon=app.veltrin.preview.beta\n"));
    EXPECT_EQ(Registration::execOf(entry), QStringLiteral("\"%1\" %u").arg(preview.program)); // a space
    EXPECT_TRUE(QFile::exists(
        Paths::applicationSupport() + QStringLiteral("/icons/hicolor/128x128/apps/app.veltrin.preview.beta.png")));
    // The first entry must still be there after the second install.
    EXPECT_TRUE(QFile::exists(entryPath()));
    EXPECT_EQ(testing::readFile(mimeapps()), "[Default Applications]\nx-scheme-handler/veltrin=app.veltrin.desktop;\n");
}

TEST_F(Registering, aProgramPathADesktopEntryCannotNameIsRefusedAndNothingIsWritten)
{
    Registration::Application application = bundle(QStringLiteral("app.veltrin"));
    // In an Exec value "%" introduces a field code such as %u, so a path that contains one cannot
    // stand there as it is.
    application.program = QStringLiteral("/opt/100%/Veltrin.app/Contents/bin/Veltrin");
    const Registration::Outcome outcome = Registration::install(application);
    EXPECT_EQ(outcome.failures.size(), 1);
    // Not even the data folder exists, so the refusal comes before the first folder is made and
    // leaves no half-done registration.
    EXPECT_FALSE(QDir(Paths::applicationSupport()).exists());
    EXPECT_FALSE(QFile::exists(mimeapps()));
}

TEST_F(Registering, aMissingIconIsReportedAndTheRestIsStillDone)
{
    const Registration::Application application = bundle(QStringLiteral("app.veltrin"));
    // The bundle is otherwise complete, so the one failure expected below can only come from this
    // picture.
    ASSERT_TRUE(QFile::remove(application.icons + QStringLiteral("/128.png")));
    const Registration::Outcome outcome = Registration::install(application);
    ASSERT_EQ(outcome.failures.size(), 1);
    // The message has to name the missing file, so that a reader can tell which icon it was.
    EXPECT_TRUE(outcome.failures.first().contains(QStringLiteral("128.png")));
    EXPECT_TRUE(outcome.entryWritten);
    EXPECT_TRUE(outcome.handlerSet);
}

// The Exec value: the program as one argument, quoted with the reserved
// characters escaped where it needs it, then the URL; read back through the
// string escapes.
struct ExecCase {
    const char* name;
    const char* program;
    // The command line before the string escapes, which is also what execOf() must give back.
    const char* exec;
    const char* line; // as written in the file
};

class ExecValue : public ::testing::TestWithParam<ExecCase> { };

TEST_P(ExecValue, quotesTheProgramAsOneArgument)
{
    const QString program = QString::fromUtf8(GetParam().program);
    // Checks the quoting alone; the checks on the entry's text below add the string escapes on
    // top.
    EXPECT_EQ(Registration::exec(program), QString::fromUtf8(GetParam().exec));
    // Filled in by hand, since entry() is tested here on its text alone and no bundle is made for
    // these paths.
    const Registration::Application application { QStringLiteral("app.veltrin"), QStringLiteral("Veltrin"), program,
        QStringLiteral("veltrin"), {}, QStringLiteral("Veltrin") };
    const QByteArray entry = Registration::entry(application);
    EXPECT_TRUE(entry.contains(QByteArray("\nExec=") + GetParam().line + '\n')) << entry.toStdString();
    // The way back: reading the written line undoes the string escapes but keeps the quotes and
    // their own escapes.
    EXPECT_EQ(Registration::execOf(entry), QString::fromUtf8(GetParam().exec));
}

// Two layers of escapes multiply. The single backslash in a\b becomes two inside the quotes and
// four in the file; $ becomes \$ and then \\$. The C++ literals double each backslash once more. A
// space needs the quotes but no escape, so there the command and the line are the same.
INSTANTIATE_TEST_SUITE_P(DesktopRegistration, ExecValue,
    ::testing::Values(ExecCase { "plain", "/opt/Veltrin.app/Contents/bin/Veltrin",
                          "/opt/Veltrin.app/Contents/bin/Veltrin %u", "/opt/Veltrin.app/Contents/bin/Veltrin %u" },
        ExecCase { "space", "/home/a b/Applications/Veltrin.app/Contents/bin/Veltrin",
            "\"/home/a b/Applications/Veltrin.app/Contents/bin/Veltrin\" %u",
            "\"/home/a b/Applications/Veltrin.app/Contents/bin/Veltrin\" %u" },
        ExecCase {
            "reserved", "/home/$x`y\"z/V", "\"/home/\\$x\\`y\\\"z/V\" %u", "\"/home/\\\\$x\\\\`y\\\\\"z/V\" %u" },
        ExecCase { "backslash", "/home/a\\b/V", "\"/home/a\\\\b/V\" %u", "\"/home/a\\\\\\\\b/V\" %u" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopApplication, isReadFromTheBundleAndRefusedWithoutItsNames)
{
    testing::TemporaryHome home;
    const QString path = home.path() + QStringLiteral("/Veltrin.app");
    testing::writeInfo(path,
        { { QStringLiteral("CFBundleIdentifier"), QStringLiteral("app.veltrin") },
            { QStringLiteral("CFBundleName"), QStringLiteral("Veltrin") },
            { QStringLiteral("CFBundleExecutable"), QStringLiteral("Veltrin") } });
    // The scheme is passed in by the caller; the other names come from the bundle's Info.plist.
    const auto application = Registration::Application::of(Bundle::at(path), QStringLiteral("veltrin"));
    ASSERT_TRUE(application);
    EXPECT_EQ(application->program, path + QStringLiteral("/Contents/bin/Veltrin"));
    EXPECT_EQ(application->icons, path + QStringLiteral("/Contents/Resources/icons"));
    EXPECT_EQ(application->windowClass, QStringLiteral("Veltrin"));

    // The identifier becomes a file name in the applications folder, so one with "../" in it must
    // be refused. The other names are kept valid so that only this can be the cause.
    testing::writeInfo(path,
        { { QStringLiteral("CFBundleIdentifier"), QStringLiteral("../app.veltrin") },
            { QStringLiteral("CFBundleName"), QStringLiteral("Veltrin") },
            { QStringLiteral("CFBundleExecutable"), QStringLiteral("Veltrin") } });
    EXPECT_FALSE(Registration::Application::of(Bundle::at(path), QStringLiteral("veltrin")));
    // The identifier is good again and only the executable is missing, without which there is no
    // program to start.
    testing::writeInfo(path,
        { { QStringLiteral("CFBundleIdentifier"), QStringLiteral("app.veltrin") },
            { QStringLiteral("CFBundleName"), QStringLiteral("Veltrin") } });
    EXPECT_FALSE(Registration::Application::of(Bundle::at(path), QStringLiteral("veltrin")));
}

// A bundle is installed unless its package put its entry in place (a system
// install), or it lacks the names of an entry: then nothing is written.
TEST_F(Registering, aBundleIsInstalledUnlessItIsASystemInstallOrUnnamed)
{
    using Left = Registration::BundleOutcome::Left;
    // The program is Contents/bin/Veltrin, so going up twice gives Contents; the assertion below
    // stops the test if that layout changes. Once more up gives the bundle itself.
    const QString path = QFileInfo(QFileInfo(bundle(QStringLiteral("app.veltrin")).program).path()).path();
    ASSERT_TRUE(path.endsWith(QStringLiteral("/Contents"))) << path.toStdString();
    const QString built = QFileInfo(path).path();

    // The marker counts by being there; its content is not looked at.
    testing::writeFile(path + QStringLiteral("/Resources/") + systemInstallMarker, "veltrin\n");
    EXPECT_EQ(Registration::installBundle(Bundle::at(built), QStringLiteral("veltrin")).left, Left::systemInstall);
    // A bundle left alone must leave no trace: neither an entry nor a handler.
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_FALSE(QFile::exists(mimeapps()));

    const QString unnamed = home.path() + QStringLiteral("/Applications/Unnamed.app");
    // Has an identifier but neither a name nor an executable. It carries no marker, so the reason
    // must be the missing names.
    testing::writeInfo(unnamed, { { QStringLiteral("CFBundleIdentifier"), QStringLiteral("app.veltrin") } });
    EXPECT_EQ(Registration::installBundle(Bundle::at(unnamed), QStringLiteral("veltrin")).left, Left::unnamed);
    EXPECT_FALSE(QFile::exists(entryPath()));

    // Takes away nothing but the marker, so the install that follows shows that it alone held the
    // same bundle back.
    ASSERT_TRUE(QFile::remove(path + QStringLiteral("/Resources/") + systemInstallMarker));
    const Registration::BundleOutcome installed
        = Registration::installBundle(Bundle::at(built), QStringLiteral("veltrin"));
    // The value `no` means that the bundle was not left out, so the application and the outcome
    // are filled in.
    EXPECT_EQ(installed.left, Left::no);
    ASSERT_TRUE(installed.application);
    EXPECT_EQ(installed.application->scheme, QStringLiteral("veltrin"));
    EXPECT_TRUE(installed.outcome.entryWritten);
    EXPECT_TRUE(installed.outcome.handlerSet);
    EXPECT_TRUE(QFile::exists(entryPath()));
}

} // namespace
} // namespace veltrin::platform
