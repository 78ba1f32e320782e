// The title-bar buttons as the window manager is told of them, read back from
// a window on the test's own X server: the Motif hints lose the close,
// minimise and maximise functions while a flow page is shown and get them
// back afterwards. Skipped without an X server or xprop.

#include "onboarding/controls/FlowLayout.hpp"

#include "tests/support/EventLoop.hpp"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QWindow>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

// The functions word of the window's _MOTIF_WM_HINTS, or -1 without one.
long motifFunctions(const QWindow& window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
        { QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_MOTIF_WM_HINTS") });
    if (!xprop.waitForFinished(10000))
        return -1;
    // "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x1, 0x6, 0x0, 0x0, 0x0"
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
    const QStringList words = out.section(u'=', 1).split(u',', Qt::SkipEmptyParts);
    if (words.size() < 2)
        return -1;
    bool ok = false;
    const long flags = words[0].trimmed().toLong(&ok, 16);
    const long functions = words[1].trimmed().toLong(&ok, 16);
    return ok && (flags & 1) ? functions : 0x1; // no functions word: all allowed
}

constexpr long close = 0x20;
constexpr long minimise = 0x8;
constexpr long maximise = 0x10;

TEST(FlowChromeOnX11, theHintsLoseAndRegainTheWindowButtons)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X server (run under with-xvfb.sh)";
    if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        GTEST_SKIP() << "xprop is not installed";
    QWindow window;
    window.resize(FlowLayout::page);
    window.show();
    ASSERT_TRUE(testing::waitUntil([&] { return window.isExposed(); }));
    FlowLayout layout([&] { return &window; });

    const auto buttons = [&] {
        const long functions = motifFunctions(window);
        return functions < 0   ? -1
            : functions == 0x1 ? (close | minimise | maximise)
                               : functions & (close | minimise | maximise);
    };
    layout.chrome(false);
    EXPECT_TRUE(testing::waitUntil([&] { return buttons() == 0; })) << "functions " << motifFunctions(window);
    layout.chrome(true);
    EXPECT_TRUE(testing::waitUntil([&] { return buttons() == (close | minimise | maximise); }))
        << "functions " << motifFunctions(window);
}

} // namespace
} // namespace veltrin
