/*
 * Checks that the text just before the caret is reported, and that none is reported when it cannot
 * be known. Each test builds a fake accessibility tree and then makes a Caret from it with a
 * runner that decides when the read happens: at once, later by hand, on a thread, or not at all.
 * The answer is an optional string, where none means unread and an empty string means a caret at
 * the start. One test hands the answer on to Joining, to show how the joined text depends on it.
 */
#include "dictation/Caret.hpp"

#include "FakeAccessibility.hpp"
#include "formatting/Joining.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace veltrin {
namespace {

using testing::FakeAccessibility;

// Does the read on the calling thread before returning, so a temporary Caret can be asked for its
// answer in the same expression.
const Caret::Runner inline_ = [](const std::function<void()>& work) { work(); };

struct Case {
    const char* name;
    int caret;
    bool secure;
    bool settable;
    std::optional<QString> before; // none: unread
    const char16_t* role = u"entry";
};

TEST(Caret, ReadsUpToEightCharactersBeforeTheCaretOfAnEditableField)
{
    // 103 characters, so a caret at 100 has text on both sides; the eight characters before it
    // start at 100 - 8 = 92 and read "t after ".
    const QString value = QStringLiteral("Hello world, this line is long enough to hold a caret at one hundred and "
                                         "still have more text after it.");
    // The last four cases share settable = false and differ in role or caret: entry and label stay
    // unread, terminal is read.
    const Case cases[] = {
        { "caret at the start", 0, false, true, QString() },
        { "caret at 5", 5, false, true, QStringLiteral("Hello") },
        { "caret at 100", 100, false, true, value.mid(92, 8) },
        { "password field", 5, true, true, std::nullopt },
        { "not editable", 5, false, false, std::nullopt },
        // A terminal's screen cannot be set, but what is typed lands there.
        { "terminal", 5, false, false, QStringLiteral("Hello"), u"terminal" },
        { "terminal at 100", 100, false, false, value.mid(92, 8), u"terminal" },
        { "label", 5, false, false, std::nullopt, u"label" },
    };
    for (const auto& c : cases) {
        FakeAccessibility tree;
        const auto window = tree.add(std::nullopt, FakeAccessibility::Node().of(42));
        auto node = FakeAccessibility::Node().withValue(value).withRole(QString::fromUtf16(c.role)).withCaret(c.caret);
        node.secure = c.secure;
        node.settable = c.settable;
        const auto field = tree.add(window, node);
        tree.focus(field);
        EXPECT_EQ(Caret(tree, inline_).before(), c.before) << c.name;
    }
}

TEST(Caret, NoFocusedElementOrNoCaretLeavesTheTextUnread)
{
    FakeAccessibility tree;
    EXPECT_EQ(Caret(tree, inline_).before(), std::nullopt);
    // This field is editable and focused, but it was given no caret.
    const auto field = tree.add(std::nullopt, FakeAccessibility::Node().withValue(QStringLiteral("Hello")).editable());
    tree.focus(field);
    EXPECT_EQ(Caret(tree, inline_).before(), std::nullopt);
}

// An editor on the bus keeps its focused field, caret at the start, while
// another application has the keyboard: only the application in front may
// say what lies before the take.
TEST(Caret, OnlyAnElementOfTheApplicationInFrontCounts)
{
    using platform::FrontApplication;
    // Process 7 is nowhere in the tree, while the editor shares 42 with the tree's application
    // node. The ById variants carry no process and have to be judged by something else.
    const FrontApplication terminal { 7, QStringLiteral("debian-xterm"), true };
    const FrontApplication terminalById { std::nullopt, QStringLiteral("foot"), true };
    const FrontApplication editor { 42, QStringLiteral("org.xfce.mousepad"), false };
    const FrontApplication editorById { std::nullopt, QStringLiteral("org.xfce.mousepad"), false };
    const struct {
        const char* name;
        std::optional<FrontApplication> front;
        bool editorActive;
        int caret;
        std::optional<QString> before;
        QString joined;
    } cases[] = {
        { "a terminal off the bus in front", terminal, false, 0, std::nullopt, QStringLiteral(" Hello there") },
        { "a terminal named by its app id", terminalById, false, 0, std::nullopt, QStringLiteral(" Hello there") },
        { "the editor in front", editor, false, 5, QStringLiteral("Hello"), QStringLiteral(". Hello there") },
        // A compositor that names no process: the bus's element counts while
        // its application's window is active.
        { "the editor named by its app id", editorById, true, 5, QStringLiteral("Hello"),
            QStringLiteral(". Hello there") },
        { "the front unknown", std::nullopt, false, 5, QStringLiteral("Hello"), QStringLiteral(". Hello there") },
    };
    for (const auto& c : cases) {
        FakeAccessibility tree;
        const auto application = tree.add(std::nullopt, FakeAccessibility::Node().of(42));
        auto window = FakeAccessibility::Node().withRole(QStringLiteral("frame"));
        window.active = c.editorActive;
        // Only the application node is given the process number, two levels above the focused
        // field.
        const auto field = tree.add(tree.add(application, window),
            FakeAccessibility::Node().withValue(QStringLiteral("Hello")).editable().withCaret(c.caret));
        tree.focus(field);
        const std::optional<QString> before = Caret(tree, c.front, inline_).before();
        EXPECT_EQ(before, c.before) << c.name;
        // An unknown front is joined as a field, not as a terminal.
        const bool inTerminal = c.front && c.front->terminal;
        EXPECT_EQ(Joining::joined(QStringLiteral("Hello there"), before,
                      inTerminal ? Joining::Target::terminal : Joining::Target::field),
            c.joined)
            << c.name;
    }
}

TEST(Caret, IsUnreadUntilTheBackgroundReadHasRun)
{
    FakeAccessibility tree;
    const auto field
        = tree.add(std::nullopt, FakeAccessibility::Node().withValue(QStringLiteral("Hello")).editable().withCaret(5));
    tree.focus(field);
    // The runner only stores the work, so the test decides when the read happens.
    std::function<void()> later;
    const Caret caret(tree, [&](std::function<void()> work) { later = std::move(work); });
    EXPECT_EQ(caret.before(), std::nullopt);
    later();
    EXPECT_EQ(caret.before(), QStringLiteral("Hello"));
}

TEST(Caret, SettledWaitsForAReadStillRunningAndGivesUpAtTheDeadline)
{
    FakeAccessibility tree;
    const auto field
        = tree.add(std::nullopt, FakeAccessibility::Node().withValue(QStringLiteral("Hello")).editable().withCaret(5));
    tree.focus(field);
    std::thread reading;
    const Caret caret(tree, [&](std::function<void()> work) { reading = std::thread(std::move(work)); });
    EXPECT_EQ(caret.settled(), QStringLiteral("Hello"));
    // A std::thread destroyed while still joinable ends the program, and the work uses the tree,
    // so the join must come before either goes out of scope.
    reading.join();

    // Drops the work, so no answer can come and settled() has to run into its deadline.
    const Caret never(tree, [](const std::function<void()>&) {});
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(never.settled(), std::nullopt);
    // Only a lower bound is checked, with 50 ms of slack, so a slow machine cannot fail it.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, Caret::deadline - std::chrono::milliseconds(50));
}

} // namespace
} // namespace veltrin
