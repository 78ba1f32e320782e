/*
 * Tests the small building blocks of the platform layer: turning outside names into paths, the
 * overridable folders, property list parsing, notifications across threads and log formatting. The
 * path cases run as one parameterized test that holds `isSingleComponent` and `child` to the same
 * answer. The folder test works in a temporary home, and the log test swaps in its own sink and
 * takes it out again before it ends.
 */
#include "platform/core/Bundle.hpp"
#include "platform/core/Log.hpp"
#include "platform/core/Notifications.hpp"
#include "platform/core/Paths.hpp"

#include "tests/support/EventLoop.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace veltrin::platform {
namespace {

struct ComponentCase {
    const char* name;
    QString component;
    bool accepted;
};

class SingleComponent : public ::testing::TestWithParam<ComponentCase> { };

TEST_P(SingleComponent, onlyOneNonEmptyComponentBecomesAPath)
{
    const auto& c = GetParam();
    EXPECT_EQ(Paths::isSingleComponent(c.component), c.accepted);
    const auto path = Paths::child(QStringLiteral("/base"), c.component);
    // `child` must refuse exactly the names the predicate refuses, so a caller may rely on either
    // one.
    EXPECT_EQ(path.has_value(), c.accepted);
    if (path) {
        EXPECT_EQ(*path, QStringLiteral("/base/") + c.component);
    }
}

// Only "." and ".." have a meaning of their own to the file system, so "..." counts as an ordinary
// name. A NUL would cut the path short in a C call: "a", NUL, "b" would open "a".
INSTANTIATE_TEST_SUITE_P(Names, SingleComponent,
    ::testing::Values(ComponentCase { "plain", QStringLiteral("audio-v3"), true },
        ComponentCase { "dotted", QStringLiteral("a.b"), true },
        ComponentCase { "three_dots", QStringLiteral("..."), true }, ComponentCase { "empty", QString(), false },
        ComponentCase { "dot", QStringLiteral("."), false }, ComponentCase { "dot_dot", QStringLiteral(".."), false },
        ComponentCase { "slash", QStringLiteral("a/b"), false },
        ComponentCase { "leading_slash", QStringLiteral("/etc"), false },
        ComponentCase { "nul", QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Paths, overriddenRootHoldsEveryFolderAndAPrivateTemporaryOne)
{
    testing::TemporaryHome home;
    EXPECT_EQ(Paths::applicationSupport(), home.path() + QStringLiteral("/data"));
    EXPECT_EQ(Paths::caches(), home.path() + QStringLiteral("/cache"));
    EXPECT_EQ(Paths::configuration(), home.path() + QStringLiteral("/config"));
    const QString temporary = Paths::privateTemporary();
    // An empty path means the folder could not be made, and then there is no mode to look at.
    ASSERT_FALSE(temporary.isEmpty());
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(temporary).constData(), &info), 0);
    // `st_mode` also carries the file type bits, so only the nine permission bits are compared.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(Bundle, readsTheTypedValuesOfAPropertyList)
{
    const QByteArray plist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>app.veltrin.preview.beta</string>
  <key>Count</key><integer>12</integer>
  <key>Ratio</key><real>0.5</real>
  <key>On</key><true/>
  <key>Off</key><false/>
  <key>List</key><array><string>a</string><integer>1</integer></array>
  <key>Nested</key><dict><key>k</key><string>v</string></dict>
  <key>Empty</key><string></string>
</dict></plist>)";
    const auto info = Bundle::parsePropertyList(plist);
    ASSERT_TRUE(info.has_value());
    // The bundle is built from the parsed values and a path that need not exist; `resources` is
    // expected to follow from that path alone.
    const Bundle bundle(QStringLiteral("/x/Veltrin.app"), *info);
    EXPECT_EQ(bundle.identifier(), QStringLiteral("app.veltrin.preview.beta"));
    EXPECT_EQ(bundle.object(QStringLiteral("Count")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(bundle.object(QStringLiteral("Count")).toLongLong(), 12);
    EXPECT_EQ(bundle.object(QStringLiteral("Ratio")).toDouble(), 0.5);
    EXPECT_EQ(bundle.object(QStringLiteral("On")), QVariant(true));
    EXPECT_EQ(bundle.object(QStringLiteral("Off")), QVariant(false));
    EXPECT_EQ(bundle.object(QStringLiteral("List")).toList().size(), 2);
    EXPECT_EQ(
        bundle.object(QStringLiteral("Nested")).toMap().value(QStringLiteral("k")).toString(), QStringLiteral("v"));
    // An optional without a value does not equal a QString, so this passes only when the key is
    // there and holds an empty string. A number and a missing key both give no value below.
    EXPECT_EQ(bundle.string(QStringLiteral("Empty")), QString());
    EXPECT_FALSE(bundle.string(QStringLiteral("Count")).has_value());
    EXPECT_FALSE(bundle.string(QStringLiteral("Missing")).has_value());
    EXPECT_EQ(bundle.resources(), QStringLiteral("/x/Veltrin.app/Contents/Resources"));
}

TEST(Bundle, somethingElseThanAPropertyListIsRefused)
{
    // In turn: another root element, a key with no value after it, and no document at all.
    EXPECT_FALSE(Bundle::parsePropertyList("<html/>").has_value());
    EXPECT_FALSE(Bundle::parsePropertyList("<plist><dict><key>a</key></dict></plist>").has_value());
    EXPECT_FALSE(Bundle::parsePropertyList("").has_value());
}

TEST(Notifications, postsFromAnyThreadArriveOnTheMainThreadInOrder)
{
    QObject context;
    QStringList received;
    bool allOnMain = true;
    Notifications::center().observe(QStringLiteral("RoutingChanged"), &context, [&](const QVariantMap& info) {
        allOnMain = allOnMain && QThread::currentThread() == context.thread();
        // `received` has no lock. That works because the observer runs on the thread of `context`,
        // which `allOnMain` checks on each delivery.
        received.append(info.value(QStringLiteral("n")).toString());
    });
    std::unique_ptr<QThread> poster(QThread::create([] {
        for (int i = 0; i < 3; ++i)
            Notifications::center().post(
                QStringLiteral("RoutingChanged"), { { QStringLiteral("n"), QString::number(i) } });
        // A post under another name must not reach the observer; it would add a fourth entry.
        Notifications::center().post(QStringLiteral("Other"));
    }));
    poster->start();
    // Waiting blocks this thread without running its events, so the three deliveries are collected
    // by `waitUntil` afterwards.
    poster->wait();
    ASSERT_TRUE(testing::waitUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(received, (QStringList { QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2") }));
    EXPECT_TRUE(allOnMain);
}

TEST(Log, linesCarryTheirSubsystemCategoryAndLevel)
{
    QStringList lines;
    Log::setSink([&](Log::Level level, const QString& subsystem, const QString& category, const QString& message) {
        lines.append(
            subsystem + QLatin1Char('/') + category + QLatin1Char('/') + Log::name(level) + QLatin1Char('/') + message);
    });
    // A single argument is the category, under the subsystem "app.veltrin"; with two, the
    // subsystem comes first.
    Log(QStringLiteral("api")).notice(QStringLiteral("GET /models 200"));
    Log(QStringLiteral("other"), QStringLiteral("tasks")).error(QStringLiteral("x"));
    // The sink refers to the local `lines`, so it has to go before the test returns.
    Log::setSink({});
    EXPECT_EQ(lines,
        (QStringList {
            QStringLiteral("app.veltrin/api/notice/GET /models 200"), QStringLiteral("other/tasks/error/x") }));
}

} // namespace
} // namespace veltrin::platform
