// The windows of a headless sway session of the test's own, as the compositor
// lists them to other programs: each one's app id, which one is activated,
// and the application that names.

#include "platform/wayland/ForeignToplevels.hpp"
#include "platform/windows/FrontApplication.hpp"
#include "platform/windows/tests/TerminalEntry.hpp"
#include "tests/support/PrivateSway.hpp"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace veltrin::platform {
namespace {

QStringList appIds(const ToplevelList& list)
{
    QStringList ids;
    for (const Toplevel& window : list.toplevels)
        ids.append(window.appId);
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST(CompositorFront, ListsTheWindowsAndFollowsTheActivatedOne)
{
    if (const auto missing = testing::PrivateSway::missing(); !missing.empty())
        GTEST_SKIP() << missing;
    testing::PrivateSway session;
    ASSERT_TRUE(session.start()) << session.error();

    // Before any window: the compositor tells, and nothing is in front.
    const ToplevelList none = foreignToplevels(session.socket());
    EXPECT_TRUE(none.told);
    EXPECT_TRUE(none.toplevels.isEmpty());
    EXPECT_EQ(activatedToplevel(session.socket(), {}).told, true);
    EXPECT_EQ(activatedToplevel(session.socket(), {}).front, std::nullopt);

    ASSERT_TRUE(session.startRecorder()) << session.error(); // foot, app id "foot"
    ASSERT_TRUE(session.startWindow(QStringLiteral("org.example.Other"))) << session.error();
    const TerminalEntry entries(QStringLiteral("foot"));
    ASSERT_TRUE(entries.written());
    const QString folder = entries.folder();

    struct Case {
        const char* name;
        QString focus;
        FrontApplication front;
    };
    const Case cases[] = {
        // foot with an app id of its own, which no desktop entry names.
        { "the newer window", QStringLiteral("org.example.Other"),
            FrontApplication { std::nullopt, QStringLiteral("org.example.Other"), false, true } },
        { "the terminal, by its desktop entry", QStringLiteral("foot"),
            FrontApplication { std::nullopt, QStringLiteral("foot"), true } },
        { "the other again", QStringLiteral("org.example.Other"),
            FrontApplication { std::nullopt, QStringLiteral("org.example.Other"), false, true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(session.focus(c.focus)) << session.error();
        const ToplevelList list = foreignToplevels(session.socket());
        ASSERT_TRUE(list.told);
        EXPECT_EQ(appIds(list), (QStringList { QStringLiteral("foot"), QStringLiteral("org.example.Other") }));
        EXPECT_EQ(std::count_if(list.toplevels.begin(), list.toplevels.end(),
                      [](const Toplevel& window) { return window.activated; }),
            1);
        ASSERT_TRUE(list.activated());
        EXPECT_EQ(list.activated()->appId, c.focus);
        const CompositorFront told = activatedToplevel(session.socket(), { folder });
        EXPECT_TRUE(told.told);
        EXPECT_EQ(told.front, c.front);
    }
}

// A socket that takes the connection and never answers, and no socket at
// all: the compositor tells nothing, within the bound.
TEST(CompositorFront, ACompositorThatDoesNotAnswerTellsNothing)
{
    QTemporaryDir folder;
    QLocalServer silent;
    const QString path = folder.filePath(QStringLiteral("wayland-silent"));
    ASSERT_TRUE(silent.listen(path));
    const auto start = std::chrono::steady_clock::now();
    const ToplevelList list = foreignToplevels(QFile::encodeName(path), std::chrono::milliseconds(100));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(list.told);
    EXPECT_TRUE(list.toplevels.isEmpty());
    EXPECT_LT(took, std::chrono::seconds(5)) << "it waited past its bound";

    EXPECT_FALSE(foreignToplevels(QFile::encodeName(folder.filePath(QStringLiteral("wayland-none")))).told);
}

} // namespace
} // namespace veltrin::platform
