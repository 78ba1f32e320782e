// The clipboard on the test's own X server, between two connections that
// stand for two applications, and against owners that misbehave.

#include "platform/clipboard/X11Clipboard.hpp"

#include <gtest/gtest.h>

// After GoogleTest, whose None Xlib's macro would replace.
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>

namespace veltrin::platform {
namespace {

using namespace std::chrono_literals;

const auto never = [] { return false; };

QByteArray large(qsizetype size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(seed + i % 251);
    return data;
}

class X11ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server (with-xvfb.sh)";
    }
};

TEST_F(X11ClipboardTest, ReadsBackItsOwnWriteAndCountsEachWriteOnce)
{
    X11Clipboard clipboard;
    const qint64 before = clipboard.change();
    const ClipboardContents text { { "UTF8_STRING", "Hello" }, { "text/plain;charset=utf-8", "Hello" } };
    EXPECT_EQ(clipboard.write(text), before + 1);
    EXPECT_EQ(clipboard.change(), before + 1);
    EXPECT_EQ(clipboard.read(never), text);
    EXPECT_EQ(clipboard.write({}), before + 2);
    EXPECT_EQ(clipboard.read(never), ClipboardContents {});
}

TEST_F(X11ClipboardTest, ReadsAnotherOwnersTypesInOrderWithALargeOneByIncr)
{
    X11Clipboard reader;
    X11Clipboard owner;
    const qint64 before = reader.change();
    const ClipboardContents contents { { "text/plain", "a picture" }, { "image/png", large(1 << 20, 'p') } };
    ASSERT_TRUE(owner.write(contents));
    EXPECT_EQ(reader.change(), before + 1);
    EXPECT_EQ(reader.read(never), contents);
    // And the other way round, when the owner reads back the reader's write.
    const ClipboardContents mine { { "UTF8_STRING", large(3 << 20, 'u') } };
    ASSERT_TRUE(reader.write(mine));
    EXPECT_EQ(owner.read(never), mine);
    EXPECT_EQ(owner.change(), 2);
}

TEST_F(X11ClipboardTest, AStopEndsTheReadWithNothing)
{
    X11Clipboard reader;
    X11Clipboard owner;
    ASSERT_TRUE(owner.write({ { "text/plain", "one" }, { "image/png", large(4 << 20, 'q') } }));
    EXPECT_EQ(reader.read([] { return true; }), std::nullopt);
    // Stopped after the first chunk of the large type has come.
    std::atomic<int> asked = 0;
    EXPECT_EQ(reader.read([&] { return ++asked > 3; }), std::nullopt);
}

// An owner that takes CLIPBOARD and never answers a request.
class SilentOwner {
public:
    SilentOwner()
        : m_display(XOpenDisplay(nullptr))
        , m_window(XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0))
    {
        XSetSelectionOwner(m_display, XInternAtom(m_display, "CLIPBOARD", False), m_window, CurrentTime);
        XSync(m_display, False);
    }
    ~SilentOwner() { XCloseDisplay(m_display); }

private:
    Display* m_display;
    Window m_window;
};

TEST_F(X11ClipboardTest, GivesUpOnAnOwnerThatNeverAnswers)
{
    X11Clipboard reader;
    const qint64 before = reader.change();
    const SilentOwner silent;
    EXPECT_EQ(reader.change(), before + 1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(reader.read(never), ClipboardContents {});
    // Bounds a failure only: the wait for TARGETS ends after its patience.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(X11ClipboardTest, WithoutADisplayEverythingReadsAsNothing)
{
    X11Clipboard clipboard(":99999");
    EXPECT_EQ(clipboard.change(), 0);
    EXPECT_EQ(clipboard.read(never), ClipboardContents {});
    EXPECT_EQ(clipboard.write({ { "text/plain", "x" } }), std::nullopt);
}

} // namespace
} // namespace veltrin::platform
