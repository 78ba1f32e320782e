/*
 * Checks which text is gathered around the focused element of an accessibility tree. Each test
 * builds a fake tree, sets its focus and compares the text that is left after a take. Most go
 * through the fixture's read(), which runs the reading work at once; the last test queues the work
 * to choose the order in which two reads run. The fake also counts the values and child lists it
 * was asked for, which shows how far a read went.
 */
#include "dictation/Surroundings.hpp"

#include "FakeAccessibility.hpp"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using testing::FakeAccessibility;
using Element = platform::AccessibleElement;

// The process id that read() reports as the application in front; window() gives its root element
// the same owner.
constexpr qint64 front = 4242;

// "w1 w2 ... wN" after `prefix`: N words.
QString words(int count, const QString& prefix = QStringLiteral("w"))
{
    QStringList words;
    for (int i = 1; i <= count; ++i)
        words.append(prefix + QString::number(i));
    return words.join(QLatin1Char(' '));
}

class SurroundingsTest : public ::testing::Test {
protected:
    // A root without a parent, so a climb from the focused element ends here at the latest.
    Element window() { return tree.add(std::nullopt, FakeAccessibility::Node().of(front)); }
    QString read()
    {
        // The last argument decides where the reading work runs. Calling it in place means that
        // take() has finished reading before text() is asked.
        Surroundings surroundings(
            tree, [] { return front; }, [](const std::function<void()>& work) { work(); });
        surroundings.take();
        return surroundings.text();
    }

    FakeAccessibility tree;
};

// A word needs more than one character, and hyphens, both kinds of apostrophe and combining marks
// do not split it. In the second text "I" and "a" fall away, which leaves think, it's, well-known
// and fact: 4.
TEST_F(SurroundingsTest, CountsWordsOfMoreThanOneCharacter)
{
    EXPECT_EQ(Surroundings::count(QStringLiteral("a well-known fact")), 2);
    EXPECT_EQ(Surroundings::count(QStringLiteral("I think it\u2019s a well-known fact")), 4);
    EXPECT_EQ(Surroundings::count(QStringLiteral("it's 42, or 7")), 3);
    EXPECT_EQ(Surroundings::count(QStringLiteral("caf\u00E9 na\u0308ive")), 2);
    EXPECT_EQ(Surroundings::count(QString()), 0);
}

TEST_F(SurroundingsTest, ReadsNothingWithThisProgramInFrontOrNoFocus)
{
    const auto field = tree.add(window(), QStringLiteral("some text here"));
    tree.focus(field);
    const auto now = [](const std::function<void()>& work) { work(); };
    Surroundings itself(
        tree, [] { return QCoreApplication::applicationPid(); }, now);
    itself.take();
    EXPECT_EQ(itself.text(), QString());

    Surroundings none(
        tree, [] { return std::nullopt; }, now);
    none.take();
    EXPECT_EQ(none.text(), QString());
    // The counters cover both takes above, so an empty text is not enough: neither take may have
    // touched the tree.
    EXPECT_EQ(tree.values + tree.listings, 0) << "the tree was read";

    tree.focus(std::nullopt);
    EXPECT_EQ(read(), QString());
}

// The focused text alone exceeds the two hundred words sought, so it is neither cut nor joined by
// the title beside it.
TEST_F(SurroundingsTest, TakesALongFocusedAreaWhole)
{
    const auto top = window();
    tree.add(top, QStringLiteral("Title of the document"));
    const QString document = words(500);
    const auto area = tree.add(top, document);
    tree.focus(area);
    EXPECT_EQ(read(), document);
}

// Pieces are taken whole, from the end backwards. The button's 2 words and six messages of 30 make
// 182, which is too few; the seventh message brings 212, and the older ones and the title stay
// out.
TEST_F(SurroundingsTest, GathersTheLastTwoHundredWordsAroundAnEmptyFieldInTreeOrder)
{
    const auto top = window();
    tree.add(top, QStringLiteral("Chat with Robin"));
    const auto messages = tree.add(top);
    QStringList sent;
    for (int i = 1; i <= 12; ++i) {
        sent.append(words(30, QStringLiteral("m%1w").arg(i)));
        // Each message sits in a group of its own, so the walk has to go down more than one level
        // to find the text.
        tree.add(tree.add(messages), sent.last());
    }
    const auto composer = tree.add(top);
    const auto field = tree.add(composer, FakeAccessibility::Node().withValue(QString()).editable());
    tree.add(composer, QStringLiteral("Send message"));
    tree.focus(field);
    // The last pieces whose words first pass 199: "Send message" (2) and the
    // last seven messages (210).
    EXPECT_EQ(read(), (sent.mid(5) + QStringList { QStringLiteral("Send message") }).join(QLatin1Char(' ')));
}

TEST_F(SurroundingsTest, LeavesOutPasswordsAndOneCharacterValues)
{
    const auto top = window();
    tree.add(top, QStringLiteral("Sign in"));
    tree.add(top, FakeAccessibility::Node().withValue(QStringLiteral("hunter2")).password());
    tree.add(top, QStringLiteral("x"));
    const auto field = tree.add(top, QStringLiteral("robin@example.org"));
    tree.focus(field);
    EXPECT_EQ(read(), QStringLiteral("Sign in robin@example.org"));
}

// The tree has 5,052 elements: the window, the field, 50 groups and 5,000 leaves. That is enough
// for the budget to run out before the tree does.
TEST_F(SurroundingsTest, ListsTheChildrenOfAtMostTheBudgetOfElements)
{
    const auto top = window();
    const auto field = tree.add(top, QStringLiteral("hello"));
    for (int i = 0; i < 50; ++i) {
        const auto group = tree.add(top);
        for (int j = 0; j < 100; ++j)
            tree.add(group);
    }
    tree.focus(field);
    EXPECT_EQ(read(), QStringLiteral("hello"));
    EXPECT_EQ(tree.listings, Surroundings::budget);
}

// The field and d1 are both children of the window, so one climb from the focus reaches the whole
// chain, in which dN stands at depth N. Two elements lie beyond the limit.
TEST_F(SurroundingsTest, StopsListingChildrenAtTheDepthLimit)
{
    auto parent = window();
    const auto field = tree.add(parent, QStringLiteral("start"));
    for (int depth = 1; depth <= 62; ++depth)
        parent = tree.add(parent, QStringLiteral("d%1").arg(depth));
    tree.focus(field);
    const QStringList pieces = read().split(QLatin1Char(' '));
    // The window's children stand at depth 1; the element at depth 60 still
    // gives its value but lists no children.
    EXPECT_TRUE(pieces.contains(QStringLiteral("d60")));
    EXPECT_FALSE(pieces.contains(QStringLiteral("d61")));
}

// The 41 values read are the focused element's and those of its 40 nearest ancestors.
TEST_F(SurroundingsTest, ClimbsAtMostFortyAncestorsAndWalksTheFocusedSubtreeOnce)
{
    auto parent = window();
    // Counting down makes aN the Nth ancestor of the field, with a45 directly under the window.
    for (int level = 45; level >= 1; --level)
        parent = tree.add(parent, QStringLiteral("a%1").arg(level));
    const auto field = tree.add(parent, QStringLiteral("focused"));
    tree.focus(field);
    const QStringList pieces = read().split(QLatin1Char(' '));
    EXPECT_TRUE(pieces.contains(QStringLiteral("a40")));
    EXPECT_FALSE(pieces.contains(QStringLiteral("a41")));
    EXPECT_EQ(pieces.count(QStringLiteral("focused")), 1);
    // Each element's value is read once: every climb reuses what was gathered below.
    EXPECT_EQ(tree.values, 41);
}

// Two borders are tested: a second frame of the same application and a frame of another process.
// Both hang below ancestors of the field, so a climb past its own frame would bring their texts
// in.
TEST_F(SurroundingsTest, StaysInsideTheFocusedElementsWindow)
{
    // The desktop above the applications, as the accessibility bus shows it.
    const auto desktop = tree.add(std::nullopt, FakeAccessibility::Node().withRole(QStringLiteral("desktop frame")));
    const auto editor = tree.add(desktop, FakeAccessibility::Node().withRole(QStringLiteral("application")).of(front));
    const auto document = tree.add(editor, FakeAccessibility::Node().withRole(QStringLiteral("frame")));
    tree.add(document, QStringLiteral("the editor's document"));
    const auto field = tree.add(document, QStringLiteral("Dear Sam"));
    const auto other = tree.add(editor, FakeAccessibility::Node().withRole(QStringLiteral("frame")));
    tree.add(other, QStringLiteral("another window's text"));
    const auto terminal = tree.add(desktop, FakeAccessibility::Node().withRole(QStringLiteral("application")).of(7));
    tree.add(tree.add(terminal, FakeAccessibility::Node().withRole(QStringLiteral("frame"))),
        QStringLiteral("the terminal's screen"));
    tree.focus(field);
    EXPECT_EQ(read(), QStringLiteral("the editor's document Dear Sam"));
}

TEST_F(SurroundingsTest, DropsAReadThatEndsAfterTheNextTake)
{
    const auto field = tree.add(window(), QStringLiteral("first text"));
    tree.focus(field);
    // The runner only stores the work, so the test decides when each read runs: the newer one
    // first, the older one last.
    QList<std::function<void()>> reads;
    Surroundings surroundings(
        tree, [] { return front; }, [&](std::function<void()> work) { reads.append(std::move(work)); });
    surroundings.take();
    tree.node(field).value = QStringLiteral("second text");
    surroundings.take();
    ASSERT_EQ(reads.size(), 2);
    reads[1]();
    reads[0]();
    EXPECT_EQ(surroundings.text(), QStringLiteral("second text"));
}

} // namespace
} // namespace veltrin
