/*
 * Checks the lookup of desktop entries and icons against real files in a temporary folder, and the
 * entry parser on plain text. The fixture's helpers write entries, theme indexes and icon files
 * below one root, then build lookups whose data folders lie in that root. entries() makes a new
 * lookup at each call, so a test can add files between two calls. The installed desktop's own
 * folders are not among those given to the lookups.
 */
#include "platform/desktop/DesktopEntries.hpp"
#include "platform/desktop/DesktopEntry.hpp"
#include "platform/desktop/IconTheme.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace veltrin::platform {
namespace {

class Folders : public ::testing::Test {
protected:
    // Writes `text` at `relative` below the temporary folder; answers the path.
    QString write(const QString& relative, const QByteArray& text = "x")
    {
        const QString path = root.path() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    // Puts `body` between a comment and an action group with its own Name, so a parser that reads
    // past the main group would return "Other".
    QString entry(const QString& data, const QString& id, const QByteArray& body)
    {
        return write(data + QStringLiteral("/applications/") + id + QStringLiteral(".desktop"),
            "# a comment\n[Desktop Entry]\nType=Application\n" + body + "\n[Desktop Action new]\nName=Other\n");
    }
    void theme(const QString& data, const QString& name, const QByteArray& index)
    {
        write(data + QStringLiteral("/icons/") + name + QStringLiteral("/index.theme"), index);
    }
    // The data folders stand in order of precedence: home, local, usr.
    [[nodiscard]] XdgDesktopEntries entries(QStringList themes = {}, QString locale = QStringLiteral("de_DE")) const
    {
        return XdgDesktopEntries({ { root.path() + QStringLiteral("/home"), root.path() + QStringLiteral("/local"),
                                       root.path() + QStringLiteral("/usr") },
            std::move(themes), std::move(locale) });
    }
    [[nodiscard]] IconTheme icons(QStringList themes) const
    {
        return IconTheme(
            { root.path() + QStringLiteral("/home"), root.path() + QStringLiteral("/usr") }, std::move(themes));
    }

    // Removes the whole tree when the test ends.
    QTemporaryDir root;
};

TEST_F(Folders, TheFirstEntryOfAnIdWinsWithItsLocalizedName)
{
    // The copy of lower precedence is written first, so the order of writing cannot be what makes
    // the home entry win.
    entry(QStringLiteral("usr"), QStringLiteral("org.gnome.TextEditor"), "Name=System copy");
    const QString home = entry(QStringLiteral("home"), QStringLiteral("org.gnome.TextEditor"),
        "Name=Text\\sEditor\nName[de]=Texteditor\nName[fr_FR]=Éditeur");
    // The locale de_DE has no name of its own here and falls back to Name[de].
    const auto found = entries().application(QStringLiteral("org.gnome.TextEditor"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->entry, home);
    EXPECT_EQ(found->name, QStringLiteral("Texteditor"));
    // The encoding after the dot is ignored, so fr_FR.UTF-8 matches Name[fr_FR].
    EXPECT_EQ(entries({}, QStringLiteral("fr_FR.UTF-8")).application(QStringLiteral("org.gnome.TextEditor"))->name,
        QStringLiteral("Éditeur"));
    // No localized name fits C, which leaves the plain Name, with its \s read as a space.
    EXPECT_EQ(entries({}, QStringLiteral("C")).application(QStringLiteral("org.gnome.TextEditor"))->name,
        QStringLiteral("Text Editor"));
    EXPECT_FALSE(found->icon);
    EXPECT_EQ(found->modified, QFileInfo(home).lastModified());
}

TEST_F(Folders, AnIdWithoutItsOwnFileMatchesAStartupWindowClass)
{
    entry(QStringLiteral("local"), QStringLiteral("firefox-esr"), "Name=Firefox\nStartupWMClass=Navigator");
    const auto found = entries().application(QStringLiteral("Navigator"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, QStringLiteral("Firefox"));
    // The window class is compared with regard to case.
    EXPECT_FALSE(entries().application(QStringLiteral("navigator")));
    entry(QStringLiteral("home"), QStringLiteral("gone"), "Name=Gone\nHidden=true");
    // A hidden entry counts as no application at all.
    EXPECT_FALSE(entries().application(QStringLiteral("gone")));
}

TEST_F(Folders, IdsThatAreNoPlainFileNameAreNeverLookedUp)
{
    entry(QStringLiteral("home"), QStringLiteral("a"), "Name=A");
    // This file lies just outside the applications folder, where "../a" would lead if ids were
    // joined to the path unchecked.
    write(QStringLiteral("home/a.desktop"), "[Desktop Entry]\nName=Outside\n");
    for (const char* id : { "", ".", "..", "../a", "applications/../a", "a b", "a\\b", "ä", "a/" })
        EXPECT_FALSE(entries().application(QString::fromUtf8(id))) << id;
    EXPECT_FALSE(DesktopEntries::isLookupSafe(QStringLiteral("..")));
    EXPECT_TRUE(DesktopEntries::isLookupSafe(QStringLiteral("org.kde.kate+1_a-b")));
}

TEST_F(Folders, AnAbsoluteIconIsReadOnlyWhenItIsASmallRegularFile)
{
    const QString png = write(QStringLiteral("icons/app.png"));
    // One byte over the limit, the smallest size that must be refused.
    const QString big = write(QStringLiteral("icons/big.png"), QByteArray(DesktopEntries::maximumFileSize + 1, 'x'));
    const QString fifo = root.path() + QStringLiteral("/icons/fifo.png");
    // Opening a FIFO to read normally blocks until a writer comes, so a lookup that opened it that
    // way would hang this test. The icons folder already exists from the writes above.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    entry(QStringLiteral("home"), QStringLiteral("plain"), "Name=P\nIcon=" + png.toUtf8());
    entry(QStringLiteral("home"), QStringLiteral("big"), "Name=B\nIcon=" + big.toUtf8());
    entry(QStringLiteral("home"), QStringLiteral("fifo"), "Name=F\nIcon=" + fifo.toUtf8());
    EXPECT_EQ(entries().application(QStringLiteral("plain"))->icon, png);
    EXPECT_FALSE(entries().application(QStringLiteral("big"))->icon);
    EXPECT_FALSE(entries().application(QStringLiteral("fifo"))->icon);
    EXPECT_FALSE(readRegularFile(fifo, 100));
    EXPECT_EQ(readRegularFile(png, 100), QByteArray("x"));
    // The file holds one byte, so a limit of 0 refuses it.
    EXPECT_FALSE(readRegularFile(png, 0));
}

TEST_F(Folders, ThemesGiveTheSizeNearestAtOrAboveTheWantedOne)
{
    // Three fixed sizes with a gap around 96, the size asked for below, so no directory of this
    // theme fits exactly.
    theme(QStringLiteral("usr"), QStringLiteral("Adwaita"),
        "[Icon Theme]\nInherits=Base\nDirectories=48x48/apps,128x128/apps,256x256/apps\n"
        "[48x48/apps]\nSize=48\nType=Fixed\n[128x128/apps]\nSize=128\nType=Fixed\n[256x256/"
        "apps]\nSize=256\nType=Fixed\n");
    // The 32x32 group names no Type and so gets the default threshold, 30 to 34, while the
    // scalable one covers 8 to 512.
    theme(QStringLiteral("usr"), QStringLiteral("Base"),
        "[Icon Theme]\nDirectories=scalable/apps,32x32/apps\n[scalable/apps]\nSize=64\nType=Scalable\nMinSize=8\n"
        "MaxSize=512\n[32x32/apps]\nSize=32\n");
    theme(QStringLiteral("usr"), QStringLiteral("hicolor"),
        "[Icon Theme]\nDirectories=48x48/apps\n[48x48/apps]\nSize=48\nType=Fixed\n");
    for (const char* size : { "48x48", "128x128", "256x256" })
        write(QStringLiteral("usr/icons/Adwaita/%1/apps/editor.png").arg(QLatin1StringView(size)));
    write(QStringLiteral("usr/icons/Adwaita/48x48/apps/small.png"));
    write(QStringLiteral("usr/icons/Base/scalable/apps/inherited.svg"));
    write(QStringLiteral("usr/icons/Base/32x32/apps/inherited.png"));
    write(QStringLiteral("usr/icons/hicolor/48x48/apps/fallback.xpm"));
    write(QStringLiteral("usr/pixmaps/legacy.xpm"));
    const QString usr = root.path() + QStringLiteral("/usr");

    const IconTheme lookup = icons({ QStringLiteral("Adwaita") });
    // 48 is too small by 48, 128 too large by 32 and 256 too large by 160. Too large ranks before
    // too small, and the nearer of the two wins.
    EXPECT_EQ(
        lookup.find(QStringLiteral("editor"), 96), usr + QStringLiteral("/icons/Adwaita/128x128/apps/editor.png"));
    // Only the 48 directory has this icon, so a file that is too small is still better than none.
    EXPECT_EQ(lookup.find(QStringLiteral("small"), 96), usr + QStringLiteral("/icons/Adwaita/48x48/apps/small.png"));
    // Scalable fits 96 exactly, while 32x32 ends at 34 and misses by 62. The SVG therefore wins
    // although PNG comes first among the extensions: size is compared before extension.
    EXPECT_EQ(
        lookup.find(QStringLiteral("inherited"), 96), usr + QStringLiteral("/icons/Base/scalable/apps/inherited.svg"));
    // Neither the given theme nor its parent names hicolor; it is searched on its own at the end.
    EXPECT_EQ(
        lookup.find(QStringLiteral("fallback"), 96), usr + QStringLiteral("/icons/hicolor/48x48/apps/fallback.xpm"));
    EXPECT_EQ(lookup.find(QStringLiteral("legacy"), 96), usr + QStringLiteral("/pixmaps/legacy.xpm"));
    EXPECT_FALSE(lookup.find(QStringLiteral("missing"), 96));

    // Through an entry: a name given with its extension is found the same way.
    entry(QStringLiteral("home"), QStringLiteral("org.gnome.TextEditor"), "Name=E\nIcon=editor.png");
    const auto found = entries({ QStringLiteral("Adwaita") }).application(QStringLiteral("org.gnome.TextEditor"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->icon, usr + QStringLiteral("/icons/Adwaita/128x128/apps/editor.png"));
    // With an icon from a file, the time reported is no older than the icon's, so a newer icon
    // counts as a change too.
    EXPECT_GE(found->modified, QFileInfo(*found->icon).lastModified());
}

TEST(DesktopEntry, ReadsOnlyTheDesktopEntryGroupAndUndoesEscapes)
{
    // The text as parsed holds \t, \\, \n, \r and the unknown \q, which stays as two characters.
    // The second [Desktop Entry] group must not replace the Exec of the first.
    const auto entry = DesktopEntry::parse(
        "[Other]\nName=No\n[Desktop Entry]\nName = A\\tB\\\\C\\nD\\rE\\qF\nExec=x\n[Desktop Entry]\nExec=y\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->value(QStringLiteral("Name")), QStringLiteral("A\tB\\C\nD\rE\\qF"));
    EXPECT_EQ(entry->value(QStringLiteral("Exec")), QStringLiteral("x"));
    EXPECT_EQ(
        entry->localized(QStringLiteral("Name"), QStringLiteral("sr_RS@latin")), entry->value(QStringLiteral("Name")));
    EXPECT_FALSE(DesktopEntry::parse("[Other]\nName=No\n"));
}

} // namespace
} // namespace veltrin::platform
