// The clipboard through ext_data_control_v1, against a compositor of the
// test's own that offers it alone (ExtDataControlServer), with a second
// clipboard on a connection of its own as the other client: what each writes
// the other reads whole, type by type, in each selection; a replaced source is
// cancelled and let go; a write the compositor never announces is no write; a
// finished device reads as no selection, and so does a read during which it
// was finished; and the session's choice takes the protocol and names it.

#include "platform/clipboard/ClipboardChoice.hpp"
#include "platform/clipboard/DataControlClipboard.hpp"
#include "platform/clipboard/tests/ExtDataControlServer.hpp"

#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/LogCapture.hpp"

#include <gtest/gtest.h>

namespace veltrin::platform {

// For the messages of failed expectations: the type and the data's size.
void PrintTo(const ClipboardEntry& entry, std::ostream* out)
{
    *out << entry.type.toStdString() << " (" << entry.data.size() << " bytes)";
}

namespace {

using Selection = DataControlClipboard::Selection;
using Served = testing::ExtDataControlServer::Selection;

const auto never = [] { return false; };

Served served(Selection selection)
{
    return selection == Selection::primary ? Served::primary : Served::clipboard;
}

Selection otherThan(Selection selection)
{
    return selection == Selection::primary ? Selection::clipboard : Selection::primary;
}

QList<QByteArray> typesOf(const ClipboardContents& contents)
{
    QList<QByteArray> types;
    for (const auto& entry : contents)
        types.append(entry.type);
    return types;
}

QByteArray large(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(i % 251);
    return data;
}

const QByteArray utf8 = "café € 👍";

class ExtDataControlTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << server.error(); }

    testing::ExtDataControlServer server;
};

class EachSelection : public ExtDataControlTest, public ::testing::WithParamInterface<Selection> { };

TEST_P(EachSelection, WhatWeWriteIsReadWholeByAnotherClient)
{
    DataControlClipboard ours(GetParam(), server.socket());
    DataControlClipboard other(GetParam(), server.socket());
    struct Case {
        const char* name;
        ClipboardContents contents;
    };
    const Case cases[] = {
        { "Ascii", { { "text/plain", "plain words" } } },
        { "Utf8", { { "text/plain;charset=utf-8", utf8 }, { "text/plain", utf8 } } },
        { "MoreThanAPipeHolds", { { "text/plain;charset=utf-8", utf8.repeated(100000) } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 before = other.change();
        const auto written = ours.write(c.contents);
        ASSERT_TRUE(written);
        EXPECT_EQ(ours.change(), *written);
        EXPECT_GT(other.change(), before);
        EXPECT_EQ(server.offered(served(GetParam())), typesOf(c.contents));
        EXPECT_EQ(other.read(never), c.contents);
    }
}

TEST_P(EachSelection, WhatAnotherClientOwnsReadsBackTypeByTypeAndIsRestoredAfterOurWrite)
{
    DataControlClipboard other(GetParam(), server.socket());
    DataControlClipboard ours(GetParam(), server.socket());
    const ClipboardContents theirs { { "text/plain;charset=utf-8", "the user's own " + utf8 },
        { "image/png", large(3 << 20) } };
    ASSERT_TRUE(other.write(theirs));
    const auto saved = ours.read(never);
    ASSERT_EQ(saved, theirs);
    const ClipboardContents dictated { { "text/plain;charset=utf-8", "dictated " + utf8 } };
    ASSERT_TRUE(ours.write(dictated));
    EXPECT_EQ(other.read(never), dictated);
    ASSERT_TRUE(ours.write(*saved));
    EXPECT_EQ(server.offered(served(GetParam())), typesOf(theirs));
    EXPECT_EQ(other.read(never), theirs);
    EXPECT_EQ(ours.read(never), theirs);
}

TEST_P(EachSelection, OurSourceIsCancelledAndLetGoWhenAnotherTakesTheSelection)
{
    const auto connection = DataControlClipboard::connection(server.socket());
    DataControlClipboard ours(GetParam(), connection);
    DataControlClipboard ourOther(otherThan(GetParam()), connection);
    DataControlClipboard user(GetParam(), server.socket());
    const ClipboardContents kept { { "text/plain", "in the other selection" } };
    const ClipboardContents theirs { { "text/plain", "theirs" } };
    const ClipboardContents again { { "text/plain", "ours again" } };
    ASSERT_TRUE(ourOther.write(kept));
    ASSERT_TRUE(ours.write({ { "text/plain", "ours" } }));
    EXPECT_EQ(server.sourcesAlive(), 2);
    ASSERT_TRUE(user.write(theirs));
    // The cancel reaches us before the answer to one round trip; our destroy
    // reaches the compositor before the answer to the next.
    (void)ours.change();
    (void)ours.change();
    EXPECT_EQ(server.sourcesCancelled(), 1);
    EXPECT_EQ(server.sourcesAlive(), 2); // the user's, and ours in the other selection
    EXPECT_EQ(ours.read(never), theirs);
    EXPECT_EQ(ourOther.read(never), kept);
    // Taken back, the user's source is cancelled in turn.
    ASSERT_TRUE(ours.write(again));
    (void)user.change();
    (void)user.change();
    EXPECT_EQ(server.sourcesCancelled(), 2);
    EXPECT_EQ(server.sourcesAlive(), 2);
    EXPECT_EQ(user.read(never), again);
}

INSTANTIATE_TEST_SUITE_P(Selections, EachSelection, ::testing::Values(Selection::clipboard, Selection::primary),
    [](const auto& info) { return std::string(info.param == Selection::primary ? "Primary" : "Clipboard"); });

struct Unannounced {
    const char* name;
    bool owned; // whether the user owns the clipboard before our write
    ClipboardContents ours;
    bool counts; // whether the write is taken as done
};

class UnannouncedWriteTest : public ExtDataControlTest, public ::testing::WithParamInterface<Unannounced> { };

TEST_P(UnannouncedWriteTest, CountsOnlyWhenTheClipboardIsAsAsked)
{
    DataControlClipboard user(Selection::clipboard, server.socket());
    DataControlClipboard ours(Selection::clipboard, server.socket());
    const ClipboardContents theirs { { "text/plain", "theirs" } };
    if (GetParam().owned) {
        ASSERT_TRUE(user.write(theirs));
    }
    const qint64 before = ours.change();
    server.setAnnouncing(false);
    EXPECT_EQ(ours.write(GetParam().ours).has_value(), GetParam().counts);
    EXPECT_EQ(ours.change(), before);
    EXPECT_EQ(user.read(never), GetParam().owned ? theirs : ClipboardContents {});
}

INSTANTIATE_TEST_SUITE_P(Writes, UnannouncedWriteTest,
    ::testing::Values(Unannounced { "TextOverAnOwner", true, { { "text/plain", "ours" } }, false },
        Unannounced { "TextOverNoOwner", false, { { "text/plain", "ours" } }, false },
        Unannounced { "ClearingAnOwner", true, {}, false }, Unannounced { "ClearingNoOwner", false, {}, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtDataControlTest, AFinishedDeviceReadsAsNoSelectionUntilASeatComesBack)
{
    DataControlClipboard ours(Selection::clipboard, server.socket());
    DataControlClipboard user(Selection::clipboard, server.socket());
    const ClipboardContents theirs { { "text/plain", "theirs" } };
    ASSERT_TRUE(user.write(theirs));
    ASSERT_EQ(ours.read(never), theirs);
    server.withdrawSeat();
    // The finished event comes before this call or during its round trip:
    // either way the selection cannot be told.
    EXPECT_EQ(ours.read(never), std::nullopt);
    EXPECT_EQ(ours.write({ { "text/plain", "lost" } }), std::nullopt);
    EXPECT_EQ(ours.failure(), QStringLiteral("The Wayland compositor offers no data control for the clipboard."));
    server.addSeat();
    EXPECT_EQ(ours.read(never), ClipboardContents {});
    const ClipboardContents after { { "text/plain", "after" } };
    ASSERT_TRUE(ours.write(after));
    // Whichever way the user's device hears it is finished, the call after
    // the one that heard it opens a new one.
    (void)user.change();
    EXPECT_EQ(user.read(never), after);
}

TEST_F(ExtDataControlTest, ASeatWithdrawnBetweenTypesLeavesTheReadUntoldRatherThanPartial)
{
    DataControlClipboard ours(Selection::clipboard, server.socket());
    DataControlClipboard user(Selection::clipboard, server.socket());
    const ClipboardContents theirs { { "text/plain;charset=utf-8", "the user's own " + utf8 },
        { "image/png", large(4096) } };
    ASSERT_TRUE(user.write(theirs));
    // The first type is read whole; the owner never hears of the second, the last.
    server.withdrawSeatAtReceiveOf("image/png");
    EXPECT_EQ(ours.read(never), std::nullopt);
    server.addSeat();
    (void)user.change(); // the user's device was finished too
    ASSERT_TRUE(user.write(theirs));
    EXPECT_EQ(ours.read(never), theirs);
}

TEST_F(ExtDataControlTest, TheSessionsChoiceTakesExtAndNamesIt)
{
    // The session's connection opens $WAYLAND_DISPLAY.
    const testing::EnvironmentVariable display("WAYLAND_DISPLAY", server.socket());
    const ClipboardSession current { true, probeWayland() };
    EXPECT_EQ(current.compositor.extDataControl, 1U);
    EXPECT_EQ(current.compositor.wlrDataControl, 0U);
    const testing::LogCapture log;
    const auto clipboard = chooseClipboard(ClipboardSelection::clipboard, current);
    const auto primary = chooseClipboard(ClipboardSelection::primary, current);
    QStringList lines;
    for (const auto& line : log.lines())
        lines.append(line.message);
    EXPECT_EQ(lines,
        (QStringList { QStringLiteral("the clipboard is worked by Wayland data control (ext_data_control_manager_v1)"),
            QStringLiteral("the primary selection is worked by Wayland data control (ext_data_control_manager_v1)") }));
    DataControlClipboard userClipboard(Selection::clipboard, server.socket());
    DataControlClipboard userPrimary(Selection::primary, server.socket());
    const ClipboardContents inClipboard { { "text/plain;charset=utf-8", utf8 } };
    const ClipboardContents inPrimary { { "text/plain;charset=utf-8", "selected " + utf8 } };
    ASSERT_TRUE(clipboard->write(inClipboard));
    ASSERT_TRUE(primary->write(inPrimary));
    EXPECT_EQ(userClipboard.read(never), inClipboard);
    EXPECT_EQ(userPrimary.read(never), inPrimary);
}

} // namespace
} // namespace veltrin::platform
