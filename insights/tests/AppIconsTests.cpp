/*
 * Runs AppIcons against desktop entries, pictures and cache files in a temporary folder. install()
 * writes an application, store() makes a fresh AppIcons over the same folders, and run() waits for
 * prepare() to finish before a test reads names, images or samples. Renderings pass from one store
 * to the next through the cache folder, so a test can change the icon file between two stores and
 * see from the hue which picture was used.
 */
#include "insights/AppIcons.hpp"
#include "insights/Usage.hpp"
#include "platform/desktop/DesktopEntries.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeDesktopEntries.hpp"
#include "tests/support/Pixels.hpp"
#include "ui/AppIcon.hpp"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

const QColor jade(0, 135, 90);

// Returns once task has finished. wrapper is a named variable because a coroutine lambda reads its
// captures from the lambda object, which has to outlive the suspended coroutine. A timeout fails
// the test but returns only from run(), not from the test that called it.
void run(QCoro::Task<> task)
{
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
    };
    auto running = wrapper();
    ASSERT_TRUE(testing::waitUntil([&] { return done; }));
}

// An icon of `colour` with a transparent margin of `margin` pixels, 128 pixels wide.
QImage square(const QColor& colour, int margin = 0)
{
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(QRect(margin, margin, 128 - 2 * margin, 128 - 2 * margin), colour);
    return image;
}

class AppIconsTest : public ::testing::Test {
protected:
    QString data() const { return root.path() + QStringLiteral("/data"); }
    QString cache() const { return root.path() + QStringLiteral("/cache/Veltrin/AppIcons"); }

    // Icon= gets an absolute path, so no icon theme is involved. A second call with the same id
    // overwrites both files. The path is returned so that a test can change the picture or its
    // date.
    QString install(const QString& id, const QString& name, const QImage& icon)
    {
        const QString iconPath = root.path() + QStringLiteral("/icons/") + id + QStringLiteral(".png");
        QDir().mkpath(root.path() + QStringLiteral("/icons"));
        EXPECT_TRUE(icon.save(iconPath, "PNG"));
        const QString entryPath = data() + QStringLiteral("/applications/") + id + QStringLiteral(".desktop");
        QDir().mkpath(data() + QStringLiteral("/applications"));
        QFile file(entryPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nIcon=" + iconPath.toUtf8() + "\n");
        return iconPath;
    }
    void uninstall(const QString& id)
    {
        QFile::remove(data() + QStringLiteral("/applications/") + id + QStringLiteral(".desktop"));
    }
    [[nodiscard]] QStringList cacheFiles() const { return QDir(cache()).entryList(QDir::Files, QDir::Name); }

    // A new run's store over the same folders.
    std::unique_ptr<AppIcons> store() { return std::make_unique<AppIcons>(entries, cache()); }

    // Must stay above entries, whose initialiser reads root.path(): members are initialised in the
    // order of declaration.
    QTemporaryDir root;
    platform::XdgDesktopEntries entries { { { root.path() + QStringLiteral("/data") }, {}, QStringLiteral("C") } };
};

TEST_F(AppIconsTest, LoadsAnInstalledApplicationAndCachesItsIcon)
{
    const QString id = QStringLiteral("org.gnome.TextEditor");
    install(id, QStringLiteral("Text Editor.app"), square(QColor(0, 0, 255), 16));
    auto icons = store();
    QStringList changed;
    QObject::connect(icons.get(), &AppIcons::changed, [&](const QString& which) { changed.append(which); });
    // Until prepare() has loaded it, the id stands in for the name and there is no image.
    EXPECT_EQ(icons->name(id), id);
    EXPECT_TRUE(icons->image(id).isNull());
    run(icons->prepare({ id, QString() }));
    // The empty id passed along announces no change.
    EXPECT_EQ(changed, QStringList { id });
    EXPECT_EQ(icons->name(id), QStringLiteral("Text Editor"));
    const QImage image = icons->image(id);
    // The 128 pixels are drawn at 96, so the margin of 16 becomes 16 × 96 / 128 = 12.
    EXPECT_EQ(image.size(), QSize(72, 72)); // 96 less two margins of 12
    ASSERT_TRUE(icons->entries().value(id).sample);
    EXPECT_NEAR(icons->entries().value(id).sample->hue, 2.0 / 3, 1e-3);

    const QString stem = AppIconCache::stem(id);
    EXPECT_EQ(cacheFiles(), (QStringList { stem + QStringLiteral(".json"), stem + QStringLiteral(".png") }));
    QFile json(cache() + QLatin1Char('/') + stem + QStringLiteral(".json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(json.readAll()).object();
    EXPECT_EQ(stored.keys(), (QStringList { QStringLiteral("modified"), QStringLiteral("name") }));
    // The cached picture keeps its margins, 96 pixels wide against the 72 of image(), so trimming
    // does not touch the stored file.
    EXPECT_EQ(QImage(cache() + QLatin1Char('/') + stem + QStringLiteral(".png")).size(), QSize(96, 96));
}

TEST_F(AppIconsTest, DrawsScalableAndPixmapIconsToo)
{
    QDir().mkpath(data() + QStringLiteral("/applications"));
    QDir().mkpath(data() + QStringLiteral("/pixmaps"));
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(root.path() + QStringLiteral("/vector.svg"),
        "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect x='4' y='4' width='8' height='8' "
        "fill='#ff0000'/></svg>");
    write(data() + QStringLiteral("/pixmaps/old.xpm"),
        "/* XPM */\nstatic char *old[] = {\n\"2 2 1 1\",\n\"a c #0000FF\",\n\"aa\",\n\"aa\"};\n");
    write(data() + QStringLiteral("/applications/vector.desktop"),
        "[Desktop Entry]\nName=Vector\nIcon=" + root.path().toUtf8() + "/vector.svg\n");
    // A bare name, without folder or ending, is found as old.xpm in pixmaps; its 2 × 2 pixels are
    // enlarged to 96.
    write(data() + QStringLiteral("/applications/old.desktop"), "[Desktop Entry]\nName=Old\nIcon=old\n");
    auto icons = store();
    run(icons->prepare({ QStringLiteral("vector"), QStringLiteral("old") }));
    // The square is 8 units wide in a drawing of 16, so it covers half of 96.
    EXPECT_EQ(icons->image(QStringLiteral("vector")).size(), QSize(48, 48)); // drawn at 96, cut to its square
    EXPECT_NEAR(icons->entries().value(QStringLiteral("vector")).sample->hue, 0, 1e-3);
    EXPECT_EQ(icons->image(QStringLiteral("old")).size(), QSize(96, 96));
    EXPECT_NEAR(icons->entries().value(QStringLiteral("old")).sample->hue, 2.0 / 3, 1e-3);
}

TEST_F(AppIconsTest, AHitReadsTheCacheAndAChangeDrawsAgain)
{
    const QString id = QStringLiteral("org.kde.kate");
    const QString iconPath = install(id, QStringLiteral("Kate"), square(QColor(255, 0, 0)));
    run(store()->prepare({ id }));
    const QDateTime first = QFileInfo(iconPath).lastModified();

    // The same dates: the cached rendering is used, whatever the icon holds now.
    square(QColor(0, 255, 0)).save(iconPath, "PNG");
    {
        QFile touch(iconPath);
        // ReadWrite does not truncate, so just the date changes and the green picture stays.
        ASSERT_TRUE(touch.open(QIODevice::ReadWrite));
        ASSERT_TRUE(touch.setFileTime(first, QFileDevice::FileModificationTime));
    }
    auto again = store();
    run(again->prepare({ id }));
    // Red, though the file is green now: the picture came from the cache.
    EXPECT_NEAR(again->entries().value(id).sample->hue, 0, 1e-3);

    // A later icon: drawn and written again.
    {
        QFile touch(iconPath);
        ASSERT_TRUE(touch.open(QIODevice::ReadWrite));
        // The contents are the same as before, so the date alone causes the new drawing.
        ASSERT_TRUE(touch.setFileTime(first.addSecs(60), QFileDevice::FileModificationTime));
    }
    auto changed = store();
    run(changed->prepare({ id }));
    EXPECT_NEAR(changed->entries().value(id).sample->hue, 1.0 / 3, 1e-3);
    auto last = store();
    run(last->prepare({ id }));
    // Green again with the date unchanged; a new date stored beside the old red picture would show
    // here.
    EXPECT_NEAR(last->entries().value(id).sample->hue, 1.0 / 3, 1e-3);
}

TEST_F(AppIconsTest, AnApplicationThatIsNotInstalledKeepsItsCacheOrItsId)
{
    const QString id = QStringLiteral("org.gnome.Nautilus");
    install(id, QStringLiteral("Files"), square(QColor(255, 0, 0)));
    run(store()->prepare({ id }));
    uninstall(id);
    auto icons = store();
    // The first id has a cached rendering but no desktop entry any more. The other three have
    // neither, and two of them contain a slash, so they could not serve as plain file names.
    run(icons->prepare({ id, QStringLiteral("never.installed"), QStringLiteral("../escape"), QStringLiteral("a/b") }));
    EXPECT_EQ(icons->name(id), QStringLiteral("Files"));
    EXPECT_FALSE(icons->image(id).isNull());
    for (const char* other : { "never.installed", "../escape", "a/b" }) {
        const QString name = QString::fromLatin1(other);
        EXPECT_EQ(icons->name(name), name);
        EXPECT_TRUE(icons->image(name).isNull());
        EXPECT_FALSE(icons->entries().value(name).sample);
    }
    // These are the JSON and PNG of the first id; the ids that led to nothing add no files.
    EXPECT_EQ(cacheFiles().size(), 2);
}

TEST_F(AppIconsTest, OneLoadPerIdEvenWhenPreparedTwiceAtOnce)
{
    testing::FakeDesktopEntries fake;
    AppIcons icons(fake, cache());
    bool first = false, second = false;
    const QList<QString> ids { QStringLiteral("x"), QStringLiteral("y") };
    auto a = [&]() -> QCoro::Task<> {
        co_await icons.prepare(ids);
        first = true;
    };
    auto b = [&]() -> QCoro::Task<> {
        co_await icons.prepare(ids);
        second = true;
    };
    auto runningA = a();
    // A QCoro task runs at once up to its first suspension, so x is loading before the event loop
    // turns, and b() below starts while that load is under way.
    EXPECT_TRUE(icons.loading().contains(QStringLiteral("x")));
    auto runningB = b();
    ASSERT_TRUE(testing::waitUntil([&] { return first && second; }));
    // Two ids, two lookups: the second caller waits for the loads of the first instead of starting
    // its own.
    EXPECT_EQ(fake.lookups.load(), 2);
    EXPECT_TRUE(icons.loading().isEmpty());
    run(icons.prepare({ QStringLiteral("x") }));
    EXPECT_EQ(fake.lookups.load(), 2);
}

TEST_F(AppIconsTest, NamesImagesAndColoursOfTheSpecialIds)
{
    auto icons = store();
    EXPECT_EQ(icons->name(AppUsage::otherID), QStringLiteral("Other Apps"));
    EXPECT_TRUE(icons->image(AppUsage::otherID).isNull());
    // The program's own icon as the desktop shows it, in its colours.
    const QImage own = icons->image(AppIcons::own);
    ASSERT_FALSE(own.isNull());
    EXPECT_TRUE(testing::isNear(own.pixelColor(own.width() / 8, own.height() / 2), AppIcon::brand, 8));
    EXPECT_TRUE(testing::isNear(own.pixelColor(own.width() / 2, own.height() / 2), AppIcon::mark, 8));
    // Even without ids the answer has an entry for the other applications, a fixed grey.
    EXPECT_EQ(icons->colors({}, jade),
        (QHash<QString, QColor> { { AppUsage::otherID, QColor::fromRgbF(0.6f, 0.6f, 0.6f) } }));
}

TEST_F(AppIconsTest, TheFirstFourKeepTheColoursTheyWouldGetAlone)
{
    auto icons = store();
    QList<QString> ids;
    for (int i = 0; i < 8; ++i)
        ids.append(QStringLiteral("app.%1").arg(char('h' - i)));
    const auto alone = icons->colors(ids.mid(0, 4), jade);
    const auto all = icons->colors(ids + QList<QString> { QString(), AppUsage::otherID }, jade);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(all.value(ids[i]), alone.value(ids[i])) << ids[i].toStdString();
    // Eight ids and otherID, which counts once though it is also passed in; the empty id is
    // dropped.
    EXPECT_EQ(all.size(), 9);
    EXPECT_FALSE(all.contains(QString()));
}

TEST(AppIconsTrimming, CutsToTheOpaquePartOrKeepsATransparentIconWhole)
{
    const QImage margin = AppIcons::trimmed(square(QColor(255, 0, 0), 32));
    EXPECT_EQ(margin.size(), QSize(48, 48));
    // Alpha 100 does not count as opaque, so there is no part to cut to and the icon comes back
    // whole, still 128 pixels wide.
    const QImage clear = square(QColor(255, 0, 0, 100));
    EXPECT_EQ(AppIcons::trimmed(clear), clear);
}

} // namespace
} // namespace veltrin
