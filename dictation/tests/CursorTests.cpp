// The paste, its Return and the clipboard's restore over fakes of the
// clipboard, the keys and the accessibility tree, on virtual time.

#include "dictation/Cursor.hpp"

#include "FakeAccessibility.hpp"

#include "platform/concurrency/TaskHandle.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/LogCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace veltrin {
namespace {

using namespace std::chrono_literals;
using platform::ClipboardContents;
using testing::FakeAccessibility;
using testing::FakeClock;

// Holds the contents in memory behind a mutex, since the test and the cursor's work may reach it
// at once. Each successful write and each copy raises the change number, so a later change by
// someone else can be told from the cursor's own write.
class FakeClipboard final : public platform::SystemClipboard {
public:
    qint64 change() override
    {
        std::lock_guard lock(m_mutex);
        return m_change;
    }
    std::optional<ClipboardContents> read(const std::function<bool()>& stop) override
    {
        // An owner that never finishes sending keeps the read going until it is stopped.
        while (slow) {
            // Spins without the mutex, so write() and contents() still work while a read hangs.
            if (stop())
                return std::nullopt;
            std::this_thread::yield();
        }
        std::lock_guard lock(m_mutex);
        // stop() is asked once per entry and once more, so three times for two entries and once
        // for an empty clipboard. It runs under the lock and so must not call this clipboard back.
        for (qsizetype i = 0; i <= m_contents.size(); ++i) {
            if (stop())
                return std::nullopt;
        }
        ++reads;
        return m_contents;
    }
    std::optional<qint64> write(const ClipboardContents& contents) override
    {
        std::lock_guard lock(m_mutex);
        // A failed write changes neither the contents nor the counts.
        if (failWrites)
            return std::nullopt;
        m_contents = contents;
        ++writes;
        return ++m_change;
    }
    // Another application copies.
    void copy(const ClipboardContents& contents)
    {
        // Leaves `writes` alone, so that count covers the cursor's own writes and not the user's
        // copies.
        std::lock_guard lock(m_mutex);
        m_contents = contents;
        ++m_change;
    }
    ClipboardContents contents()
    {
        std::lock_guard lock(m_mutex);
        return m_contents;
    }

    std::atomic<bool> failWrites = false;
    std::atomic<bool> slow = false;
    std::atomic<int> writes = 0;
    std::atomic<int> reads = 0; // whole

private:
    std::mutex m_mutex;
    ClipboardContents m_contents;
    qint64 m_change = 7;
};

// The keys posted and when, in milliseconds after the clock's start.
class FakeKeys final : public platform::KeyPoster {
public:
    explicit FakeKeys(FakeClock& clock)
        : m_clock(clock)
    {
    }
    bool canPost() override { return true; }
    bool paste(Paste keys) override
    {
        switch (keys) {
        case Paste::controlV:
            return record("paste");
        case Paste::controlShiftV:
            return record("terminal paste");
        case Paste::shiftInsert:
            return record("selection paste");
        }
        return false;
    }
    bool pressReturn() override { return record("return"); }
    // Types the characters in `typeable` alone.
    bool canType(const QString& text) override
    {
        // An empty text passes, as it has no character to fail; while `typeable` is empty, any
        // other text is refused.
        return std::all_of(text.begin(), text.end(), [&](QChar character) { return typeable.contains(character); });
    }
    bool type(const QString& text) override
    {
        // The check comes first, so a text with one character that cannot be typed records nothing
        // at all. The temporary std::string lives until record() has copied it.
        return canType(text) && record((QStringLiteral("typed ") + text).toStdString().c_str());
    }
    bool isKeyboardGrabbed() override
    {
        // Counted so that a test can tell when the cursor has looked, and act while it waits.
        ++grabChecks;
        return grabbed;
    }

    QString typeable; // none by default, as most back ends

    std::atomic<bool> grabbed = false; // another client holds the keyboard
    std::atomic<int> grabChecks = 0;

    std::atomic<bool> refuses = false; // the desktop lets no key through (a consent denied)

    std::vector<std::pair<std::string, qint64>> posted()
    {
        std::lock_guard lock(m_mutex);
        return m_posted;
    }

private:
    bool record(const char* key)
    {
        std::lock_guard lock(m_mutex);
        // A refused key leaves no entry, so posted() lists only what went through.
        if (refuses)
            return false;
        // Times run from FakeClock::start, not from the latest paste, so they go on rising across
        // the cases of one test.
        m_posted.emplace_back(
            key, std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now() - FakeClock::start).count());
        return true;
    }

    FakeClock& m_clock;
    std::mutex m_mutex;
    std::vector<std::pair<std::string, qint64>> m_posted;
};

// Two formats, so a restore that brought back only the text would fail the comparison.
const ClipboardContents users { { "text/plain", "the user's own" }, { "image/png", "\x89PNG" } };
const QString chat = QStringLiteral("org.example.Chat");

// The text under three format names and without markers, as it is left for the user to paste by
// hand and as it goes on the primary selection.
ClipboardContents plain(const QByteArray& text)
{
    return { { "UTF8_STRING", text }, { "text/plain;charset=utf-8", text }, { "text/plain", text } };
}

// Adds the markers that ask clipboard managers not to keep the text. Two of them also keep a
// user's clipboard from being put back, so the cursor's own paste bears the signs of a secret when
// the next take finds it there.
ClipboardContents pasted(const QByteArray& text)
{
    return plain(text)
        + ClipboardContents { { "org.nspasteboard.TransientType", {} }, { "org.nspasteboard.ConcealedType", {} },
              { "x-kde-passwordManagerHint", "secret" } };
}

// How much the tree tells of the field: confirmed is editable, textRole has only the role, none
// leaves the field unfocused, secure is an editable password field.
enum class Target { confirmed, textRole, none, secure };

// Joins the fakes to one Cursor on virtual time. The usual order in a test is hold() at the start
// of a take, insert() for the paste, then advance() to bring the Return and the restore due.
class CursorTest : public ::testing::Test {
protected:
    CursorTest()
        : m_useClock(clock)
        , keys(clock)
    {
        clipboard.copy(users);
        target(Target::textRole);
    }

    // Builds a new tree and frees the old one. A cursor already made refers to the old tree, so
    // m_cursor must be reset before a cursor is used again.
    void target(Target kind)
    {
        tree = std::make_unique<FakeAccessibility>();
        // Process 1 is also that of the default application in front, so the focused field belongs
        // to it.
        const auto window = tree->add(std::nullopt, FakeAccessibility::Node().of(1));
        auto node = FakeAccessibility::Node().withRole(QStringLiteral("entry"));
        if (kind == Target::confirmed)
            node.editable();
        if (kind == Target::secure)
            node.withRole(QStringLiteral("password text")).password().editable();
        const auto field = tree->add(window, node);
        tree->focus(kind == Target::none ? std::nullopt : std::optional(field));
    }

    Cursor& cursor()
    {
        // Built on first use, so a test can set up the tree before. `front` and `trusted` are read
        // through the lambdas at each question, so a change made later in the test is seen.
        if (!m_cursor) {
            m_cursor.emplace(Cursor::Seams { clipboard, selection, keys, *tree, [this] { return front; },
                                 [this] { return trusted; } },
                work);
        }
        return *m_cursor;
    }

    // The outer optional says that the insert has ended, the inner one is its answer: none when
    // the take came to nothing, true when the text was only copied, false when it was pasted or
    // typed. The text and the callback are taken by value because the coroutine may suspend;
    // cursor and result are references and must outlive it.
    static QCoro::Task<> run(Cursor& cursor, QString text, std::optional<QString> sending,
        std::function<bool()> isCurrent, std::optional<std::optional<Cursor::Result>>& result)
    {
        auto current = [isCurrent = std::move(isCurrent)](const std::function<void()>& step) {
            // A step runs only while the take is still current, and the caller learns from the
            // return value whether it ran.
            if (!isCurrent())
                return false;
            step();
            return true;
        };
        result = co_await cursor.insert(std::move(text), std::move(sending), std::move(current));
    }

    std::optional<Cursor::Result> insert(
        const QString& text, std::optional<QString> sending = std::nullopt,
        std::function<bool()> isCurrent = [] { return true; })
    {
        std::optional<std::optional<Cursor::Result>> result;
        Cursor& target = cursor();
        platform::spawn(
            [&, text, sending, isCurrent](std::stop_token) { return run(target, text, sending, isCurrent, result); });
        // An insert that does not end in time fails here and is then reported as none.
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
        return result.value_or(std::nullopt);
    }

    // The program quits: `done` is set once no restore is still to come.
    void quit(std::shared_ptr<bool> done)
    {
        Cursor& target = cursor();
        platform::spawn([&target, done](std::stop_token) -> QCoro::Task<> {
            co_await target.restored();
            *done = true;
        });
    }

    void hold()
    {
        cursor().hold(front);
        settle();
    }
    // Waits until the cursor's queue has run what is due, including the
    // delayed tasks those items started (a task begins on a later turn).
    void settle()
    {
        work.sync([] {});
        work.sync([] {});
    }
    void advance(std::chrono::milliseconds by)
    {
        // Sleeps about to begin must be on the clock before it moves, or they would count from the
        // later time. The second settle lets what has come due finish before the test looks.
        settle();
        clock.advance(by);
        settle();
    }

    FakeClock clock;
    testing::UseFakeClock m_useClock;
    FakeClipboard clipboard;
    FakeClipboard selection; // the primary selection
    FakeKeys keys;
    std::unique_ptr<FakeAccessibility> tree;
    std::optional<platform::FrontApplication> front = platform::FrontApplication { 1, chat, false };
    bool trusted = true;
    platform::SerialQueue work { QStringLiteral("cursor.paste") };
    // Declared last and so destroyed first, while the queue, the tree and the fakes it refers to
    // still exist.
    std::optional<Cursor> m_cursor;
};

using Posted = std::vector<std::pair<std::string, qint64>>;

TEST_F(CursorTest, EmptyTextDoesNothing)
{
    hold();
    EXPECT_EQ(insert(QString()), std::nullopt);
    advance(5s);
    EXPECT_EQ(clipboard.contents(), users);
    EXPECT_TRUE(keys.posted().empty());
}

TEST_F(CursorTest, WithoutTrustOnlyCopiesTheText)
{
    trusted = false;
    hold();
    // True in the result means copied only. The text carries no markers and stays for the user to
    // paste, and the Return asked for is not pressed.
    EXPECT_EQ(insert(QStringLiteral("Hello"), chat), Cursor::Result { true });
    advance(5s);
    EXPECT_EQ(clipboard.contents(), plain("Hello"));
    EXPECT_TRUE(keys.posted().empty());
}

TEST_F(CursorTest, AChordTheDesktopRefusesLeavesTheTextOnTheClipboard)
{
    keys.refuses = true;
    hold();
    EXPECT_EQ(insert(QStringLiteral("Hello"), chat), Cursor::Result { true });
    advance(5s);
    // The markers show that the text was written for a paste before the chord was refused; no
    // restore takes it away afterwards.
    EXPECT_EQ(clipboard.contents(), pasted("Hello"));
    EXPECT_TRUE(keys.posted().empty());
}

TEST_F(CursorTest, PastesOneItemAndPutsTheUsersClipboardBack)
{
    hold();
    EXPECT_EQ(insert(QStringLiteral("Hello")), Cursor::Result { false });
    EXPECT_EQ(clipboard.contents(), pasted("Hello"));
    EXPECT_EQ(keys.posted(), (Posted { { "paste", 0 } }));
    // The entry is focused but not confirmed as editable, so the restore comes only after the full
    // 3 s.
    advance(3s);
    EXPECT_EQ(clipboard.contents(), users);
}

TEST_F(CursorTest, NeverPutsASecretClipboardBack)
{
    for (const auto& secret : { ClipboardContents { { "text/plain", "pw" }, { "org.nspasteboard.ConcealedType", {} } },
             ClipboardContents { { "text/plain", "pw" }, { "x-kde-passwordManagerHint", "secret" } } }) {
        clipboard.copy(secret);
        hold();
        // Either marker alone is enough to rule out a restore, so the pasted text stays.
        ASSERT_TRUE(insert(QStringLiteral("Hello")));
        advance(5s);
        EXPECT_EQ(clipboard.contents(), pasted("Hello"));
    }
}

TEST_F(CursorTest, TwoTakesASecondApartKeepTheUsersClipboard)
{
    hold();
    ASSERT_TRUE(insert(QStringLiteral("One")));
    advance(1s);
    hold();
    // This paste at 1 s moves the restore from 3 s to 4 s. The clipboard held "One" when the take
    // began, so the user's contents must come from what the first take saved.
    ASSERT_TRUE(insert(QStringLiteral("Two")));
    advance(2s); // the first take's restore would have been due now
    EXPECT_EQ(clipboard.contents(), pasted("Two"));
    advance(999ms);
    EXPECT_EQ(clipboard.contents(), pasted("Two"));
    advance(1ms);
    EXPECT_EQ(clipboard.contents(), users);
}

TEST_F(CursorTest, ARestoreDuringTheNextTakeLeavesItsSnapshotValid)
{
    hold();
    ASSERT_TRUE(insert(QStringLiteral("One")));
    advance(1s);
    hold(); // the second take records while the first restore comes due
    // At 3 s the first restore writes the user's contents, which also raises the change number;
    // the take begun at 1 s must still have them to put back after its paste at 4 s.
    advance(2s);
    EXPECT_EQ(clipboard.contents(), users);
    advance(1s);
    ASSERT_TRUE(insert(QStringLiteral("Two")));
    EXPECT_EQ(clipboard.contents(), pasted("Two"));
    advance(3s);
    EXPECT_EQ(clipboard.contents(), users);
}

TEST_F(CursorTest, PastesWithoutASnapshotThatDoesNotComeInTime)
{
    // No read of the clipboard comes to its end, so there is nothing to put back and the text
    // stays after the paste.
    clipboard.slow = true;
    hold();
    EXPECT_EQ(insert(QStringLiteral("Hello")), Cursor::Result { false });
    EXPECT_EQ(keys.posted(), (Posted { { "paste", 0 } }));
    advance(5s);
    EXPECT_EQ(clipboard.contents(), pasted("Hello"));
}

TEST_F(CursorTest, KeepsWhatTheUserCopiedAfterThePaste)
{
    hold();
    ASSERT_TRUE(insert(QStringLiteral("Hello")));
    const ClipboardContents copied { { "text/plain", "copied later" } };
    // Raises the change number past the one the paste's write returned, so when the restore comes
    // due the clipboard is no longer the cursor's.
    clipboard.copy(copied);
    advance(5s);
    EXPECT_EQ(clipboard.contents(), copied);
}

TEST_F(CursorTest, TimesReturnAndRestoreByHowSureTheTargetIs)
{
    struct Case {
        const char* name;
        Target target;
        std::optional<qint64> returnAt;
        qint64 restoreAt;
    };
    // A field known to be editable gets the short times, an uncertain one the long ones. A
    // password field gets no Return, and its restore takes the long time although it is editable
    // too.
    const Case cases[] = {
        { "confirmed", Target::confirmed, 150, 500 },
        { "text role", Target::textRole, 500, 3000 },
        { "no focused element", Target::none, 500, 3000 },
        { "secure input", Target::secure, std::nullopt, 3000 },
    };
    for (const auto& c : cases) {
        target(c.target);
        m_cursor.reset();
        clipboard.copy(users);
        // The clock runs on from case to case: the second paste is at 3000, so its Return is due
        // at 3500.
        const qint64 start
            = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - FakeClock::start).count();
        hold();
        ASSERT_TRUE(insert(QStringLiteral("Hello"), chat)) << c.name;
        qint64 at = 0;
        // Each due time is tried one millisecond before and exactly on it.
        for (const qint64 step : { 149, 150, 499, 500, 2999, 3000 }) {
            advance(std::chrono::milliseconds(step - at));
            at = step;
            Posted expected { { "paste", start } };
            if (c.returnAt && *c.returnAt <= at)
                expected.emplace_back("return", start + *c.returnAt);
            const auto posted = keys.posted();
            // Only the tail is compared, as earlier cases left their keys in the list. A Return
            // pressed too early would push the paste out of the tail and fail.
            EXPECT_EQ(Posted(posted.end() - qsizetype(expected.size()), posted.end()), expected)
                << c.name << " at " << at;
            EXPECT_EQ(clipboard.contents(), at >= c.restoreAt ? users : pasted("Hello")) << c.name << " at " << at;
        }
    }
}

// A quit right after a paste waits for the restore still to come, at its
// own time (the application in front may not have read the paste before),
// so the program ends with what the user had copied on the clipboard. What
// the restore would leave alone stays.
TEST_F(CursorTest, AQuitWaitsForTheRestoreStillToCome)
{
    const ClipboardContents secret { { "text/plain", "pw" }, { "org.nspasteboard.ConcealedType", {} } };
    const ClipboardContents copied { { "text/plain", "copied later" } };
    const ClipboardContents selected { { "UTF8_STRING", "selected" } };
    struct Case {
        const char* name;
        Target target;
        std::chrono::milliseconds after; // from the paste to the quit
        std::optional<std::chrono::milliseconds> restoreAt; // from the paste; none: nothing is to come
        std::optional<ClipboardContents> before; // the user's clipboard, when not `users`
        bool copiesLater; // the user copies between the paste and the quit
        bool xterm; // the paste goes through the primary selection
        ClipboardContents expected;
    };
    const Case cases[] = {
        { "confirmed, at once", Target::confirmed, 0ms, 500ms, std::nullopt, false, false, users },
        { "confirmed, just before its restore", Target::confirmed, 499ms, 500ms, std::nullopt, false, false, users },
        { "text role, at once", Target::textRole, 0ms, 3s, std::nullopt, false, false, users },
        { "text role, a second later", Target::textRole, 1s, 3s, std::nullopt, false, false, users },
        { "a secret is never put back", Target::textRole, 0ms, std::nullopt, secret, false, false, pasted("Hello") },
        { "what the user copied since stays", Target::textRole, 0ms, 3s, std::nullopt, true, false, copied },
        { "xterm: both selections", Target::none, 0ms, 3s, std::nullopt, false, true, users },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target(c.target);
        m_cursor.reset();
        clipboard.copy(c.before.value_or(users));
        selection.copy(selected);
        front = c.xterm ? platform::FrontApplication { 1, QStringLiteral("debian-xterm"), true }
                        : platform::FrontApplication { 1, chat, false };
        hold();
        ASSERT_TRUE(insert(QStringLiteral("Hello")));
        const auto pastedAt = clock.now();
        if (c.copiesLater)
            clipboard.copy(copied);
        advance(c.after);
        const auto done = std::make_shared<bool>(false);
        quit(done);
        // With no restore to come, the quit must end without the clock moving.
        if (c.restoreAt) {
            // The restore and the quit both sleep until the restore's time.
            ASSERT_TRUE(testing::waitUntil([&] { return clock.sleepersUntil(pastedAt + *c.restoreAt) == 2; }));
            EXPECT_FALSE(*done) << "the quit did not wait for the restore";
            EXPECT_EQ(clipboard.contents(), c.copiesLater ? copied : pasted("Hello")) << "put back early";
            // Moves the clock by what is left: 1 ms for the quit at 499 ms, 2 s for the one a
            // second after the paste.
            advance(*c.restoreAt - c.after);
        }
        ASSERT_TRUE(testing::waitUntil([&] { return *done; }));
        EXPECT_EQ(clipboard.contents(), c.expected);
        EXPECT_EQ(selection.contents(), selected);
        // The counts are kept because a second restore would write the same contents and so not
        // show in them.
        const int writes = clipboard.writes;
        const int selectionWrites = selection.writes;
        advance(5s);
        EXPECT_EQ(clipboard.writes, writes) << "put back a second time";
        EXPECT_EQ(selection.writes, selectionWrites);
        EXPECT_EQ(clipboard.contents(), c.expected);
    }
}

TEST_F(CursorTest, PressesNoReturnIntoAnotherApplication)
{
    target(Target::confirmed);
    hold();
    ASSERT_TRUE(insert(QStringLiteral("Hello"), chat));
    // The Return is due 150 ms after the paste, so the application in front changes before it;
    // what counts is who is in front when the key is due.
    front = platform::FrontApplication { 2, QStringLiteral("org.example.Other"), false };
    advance(1s);
    EXPECT_EQ(keys.posted(), (Posted { { "paste", 0 } }));

    // Nor into an application it could not name.
    front = platform::FrontApplication { 3, QString(), false };
    // Two empty names must not count as a match.
    cursor().send(QString());
    advance(1s);
    EXPECT_EQ(keys.posted(), (Posted { { "paste", 0 } }));
    front = platform::FrontApplication { 1, chat, false };
    cursor().send(chat, 200ms);
    // 1 s + 1 s + 200 ms have passed since the paste at 0, so the key is recorded at 2200.
    advance(200ms);
    EXPECT_EQ(keys.posted(), (Posted { { "paste", 0 }, { "return", 2200 } }));
}

TEST_F(CursorTest, PastesIntoATerminalWithShift)
{
    front = platform::FrontApplication { 1, QStringLiteral("org.example.Console"), true };
    // No hold() came before, so the paste itself asks what is in front.
    ASSERT_TRUE(insert(QStringLiteral("ls")));
    EXPECT_EQ(keys.posted(), (Posted { { "terminal paste", 0 } }));
}

TEST_F(CursorTest, PastesIntoTheXtermFamilyFromThePrimarySelectionAndPutsItBack)
{
    const ClipboardContents selected { { "UTF8_STRING", "selected" } };
    // The family has to be recognised with and without a prefix, and in capitals or small letters.
    for (const char* id : { "debian-xterm", "debian-uxterm", "XTerm", "URxvt", "rxvt-unicode" }) {
        SCOPED_TRACE(id);
        selection.copy(selected);
        front = platform::FrontApplication { 1, QString::fromLatin1(id), true };
        hold();
        ASSERT_TRUE(insert(QStringLiteral("ls")));
        EXPECT_EQ(keys.posted().back().first, "selection paste");
        EXPECT_EQ(selection.contents(), plain("ls"));
        EXPECT_EQ(clipboard.contents(), pasted("ls"));
        advance(3s);
        EXPECT_EQ(selection.contents(), selected);
        EXPECT_EQ(clipboard.contents(), users);
    }
    // Another terminal leaves the primary selection alone.
    front = platform::FrontApplication { 1, QStringLiteral("org.example.Console"), true };
    // The write count would show a selection that was written and put back; the contents would
    // not.
    const int writes = selection.writes;
    ASSERT_TRUE(insert(QStringLiteral("ls")));
    EXPECT_EQ(selection.writes, writes);
}

TEST_F(CursorTest, TwoPastesIntoXtermKeepTheFirstSavedPrimarySelection)
{
    const ClipboardContents selected { { "UTF8_STRING", "selected" } };
    selection.copy(selected);
    front = platform::FrontApplication { 1, QStringLiteral("debian-xterm"), true };
    ASSERT_TRUE(insert(QStringLiteral("one")));
    advance(1s);
    // The primary selection holds "one" by now, so "selected" must come from what the first paste
    // saved. The restore is due at 1 s + 3 s.
    ASSERT_TRUE(insert(QStringLiteral("two")));
    EXPECT_EQ(selection.contents(), plain("two"));
    advance(3s);
    EXPECT_EQ(selection.contents(), selected);

    // A failed write of the primary selection pastes nothing.
    selection.failWrites = true;
    // Here a failed write ends the take, whereas for an unknown application the next test expects
    // Ctrl+V instead.
    EXPECT_EQ(insert(QStringLiteral("three")), std::nullopt);
    EXPECT_EQ(clipboard.contents(), users);
}

// The chord follows what is known of the application in front; an unknown
// one gets Shift-Insert with the text on both selections, which pastes in
// editors (the clipboard) and terminals (the primary selection) alike. Each
// way is logged once.
TEST_F(CursorTest, ChoosesTheChordByWhatIsKnownOfTheApplicationInFront)
{
    using Front = std::optional<platform::FrontApplication>;
    const ClipboardContents selected { { "UTF8_STRING", "selected" } };
    struct Case {
        const char* name;
        Front front;
        bool primaryFails; // the primary selection cannot be written
        const char* keys;
        bool onPrimary; // the text went on the primary selection too
        const char* logged; // the start of the one line logged
    };
    // The fourth value of FrontApplication marks an app id that no desktop entry names. Such an
    // application counts as unknown, except that xterm's name is still recognised.
    const Case cases[] = {
        { "known editor", platform::FrontApplication { 1, chat, false }, false, "paste", false, "Pastes with Ctrl+V:" },
        { "known terminal", platform::FrontApplication { 1, QStringLiteral("foot"), true }, false, "terminal paste",
            false, "Pastes with Ctrl+Shift+V:" },
        { "xterm", platform::FrontApplication { 1, QStringLiteral("debian-xterm"), true }, false, "selection paste",
            true, "Pastes with Shift+Insert from the primary selection:" },
        { "nothing in front", std::nullopt, false, "selection paste", true,
            "Pastes with Shift+Insert, the text on both" },
        // foot -a NAME, alacritty --class NAME, an unpackaged program.
        { "an app id no desktop entry names",
            platform::FrontApplication { std::nullopt, QStringLiteral("scratchpad"), false, true }, false,
            "selection paste", true,
            "Pastes with Shift+Insert, the text on both the clipboard and the primary selection: the application "
            "in front is unknown (no desktop entry names scratchpad)" },
        { "xterm's class without its entry", platform::FrontApplication { 1, QStringLiteral("XTerm"), false, true },
            false, "selection paste", true, "Pastes with Shift+Insert from the primary selection:" },
        { "a window without a name", platform::FrontApplication { std::nullopt, QString(), false }, false,
            "selection paste", true, "Pastes with Shift+Insert, the text on both" },
        { "unknown, without a primary selection", std::nullopt, true, "paste", false,
            "Pastes with Ctrl+V: the application in front is unknown" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The way is logged once per cursor, so each case needs a new one.
        m_cursor.reset();
        testing::LogCapture log;
        clipboard.copy(users);
        selection.copy(selected);
        selection.failWrites = c.primaryFails;
        front = c.front;
        for (int take = 0; take < 2; ++take) {
            hold();
            ASSERT_TRUE(insert(QStringLiteral("ls")));
            EXPECT_EQ(keys.posted().back().first, c.keys);
            EXPECT_EQ(clipboard.contents(), pasted("ls"));
            EXPECT_EQ(selection.contents(), c.onPrimary ? plain("ls") : selected);
            advance(3s);
            EXPECT_EQ(clipboard.contents(), users);
            EXPECT_EQ(selection.contents(), selected);
        }
        std::vector<QString> paste;
        for (const auto& line : log.lines()) {
            if (line.category == u"paste")
                paste.push_back(line.message);
        }
        ASSERT_EQ(paste.size(), 1U) << "logged once for both takes";
        EXPECT_TRUE(paste.front().startsWith(QLatin1String(c.logged))) << paste.front().toStdString();
    }
}

// A take pastes the way the application in front at its start takes, from
// the snapshots begun then: the paste reads neither again. Without a take
// begun, the paste asks what is in front.
TEST_F(CursorTest, PastesTheWayOfTheApplicationInFrontAtTheStart)
{
    const ClipboardContents selected { { "UTF8_STRING", "selected" } };
    selection.copy(selected);
    front = platform::FrontApplication { std::nullopt, QStringLiteral("scratchpad"), false, true };
    hold();
    // The snapshot of the primary selection has to be whole before the paste, so that the count of
    // reads can show a second one.
    ASSERT_TRUE(testing::waitUntil([&] { return selection.reads == 1; }));
    front = platform::FrontApplication { 1, chat, false };
    ASSERT_TRUE(insert(QStringLiteral("ls")));
    EXPECT_EQ(selection.reads, 1) << "read again at the paste";
    EXPECT_EQ(keys.posted().back().first, "selection paste");
    EXPECT_EQ(selection.contents(), plain("ls"));
    advance(3s);
    EXPECT_EQ(selection.contents(), selected) << "put back from the snapshot of the take's start";

    // The take begun by hold() ended with its paste, so this one goes by the editor now in front.
    ASSERT_TRUE(insert(QStringLiteral("ls")));
    EXPECT_EQ(keys.posted().back().first, "paste");
}

TEST_F(CursorTest, AStaleTakeOrAFailedWriteDoesNothing)
{
    hold();
    EXPECT_EQ(insert(QStringLiteral("Hello"), chat, [] { return false; }), std::nullopt);
    EXPECT_EQ(clipboard.contents(), users);

    // Stale once its text is on the clipboard: the user's comes back at once.
    int asked = 0;
    // The first question is answered yes and lets the write through, the second no. The clock does
    // not move before the check, so the user's contents come back without the usual wait.
    EXPECT_EQ(insert(QStringLiteral("Hello"), chat, [&] { return ++asked < 2; }), std::nullopt);
    EXPECT_EQ(clipboard.contents(), users);

    clipboard.failWrites = true;
    // `typeable` is empty here, so typing the text instead is no way out.
    EXPECT_EQ(insert(QStringLiteral("Hello"), chat), std::nullopt);
    advance(5s);
    EXPECT_TRUE(keys.posted().empty());
    EXPECT_EQ(clipboard.contents(), users);
}

// With no clipboard to write (no display serves one) the keys type the text,
// and only when they can type all of it.
TEST_F(CursorTest, WithoutAClipboardTypesOnlyATextTheKeysTypeWhole)
{
    clipboard.failWrites = true;
    // These eight characters make up "Hello world". Of "Hello café" they could type the first six,
    // and none of those may go out.
    keys.typeable = QStringLiteral("Helo wrd");
    target(Target::confirmed);
    hold();
    EXPECT_EQ(insert(QStringLiteral("Hello world"), chat), Cursor::Result { false });
    advance(150ms);
    EXPECT_EQ(keys.posted(), (Posted { { "typed Hello world", 0 }, { "return", 150 } }));

    EXPECT_EQ(insert(QStringLiteral("Hello café")), std::nullopt);
    EXPECT_EQ(insert(QStringLiteral("Hello"), std::nullopt, [] { return false; }), std::nullopt);
    advance(5s);
    EXPECT_EQ(keys.posted().size(), 2U);
    EXPECT_EQ(clipboard.contents(), users);

    // Nothing names the application in front: the primary selection, written
    // for a Shift+Insert that is not posted, is the user's again.
    const ClipboardContents selected { { "UTF8_STRING", "selected" } };
    selection.copy(selected);
    front = std::nullopt;
    EXPECT_EQ(insert(QStringLiteral("Hello")), Cursor::Result { false });
    EXPECT_EQ(keys.posted().back().first, "typed Hello");
    // Checked without moving the clock: the primary selection comes back at once, not 3 s later.
    EXPECT_EQ(selection.contents(), selected);
}

// While another client holds the keyboard (an open menu) the paste waits for
// it to let go, on the continuous clock; when it does not, the text stays on
// the clipboard, copied, and nothing of the user's comes back over it.
TEST_F(CursorTest, WaitsForAKeyboardGrabToEndElseOnlyCopies)
{
    struct Case {
        const char* name;
        bool lets;
    };
    for (const Case c : { Case { "let go", true }, Case { "held", false } }) {
        SCOPED_TRACE(c.name);
        clipboard.copy(users);
        keys.grabbed = true;
        // Reset for each case, so that a count of 2 belongs to this insert.
        keys.grabChecks = 0;
        const auto pastes = keys.posted().size();
        hold();
        std::optional<std::optional<Cursor::Result>> result;
        Cursor& target = cursor();
        // insert() would block until the result is there; the test has to act while the cursor
        // waits, so it starts the task itself.
        platform::spawn([&](std::stop_token) {
            return run(
                target, QStringLiteral("Hello"), chat, [] { return true; }, result);
        });
        // The second look is in the wait, its time limit set.
        ASSERT_TRUE(testing::waitUntil([&] { return keys.grabChecks >= 2; }));
        EXPECT_FALSE(result.has_value());
        EXPECT_EQ(clipboard.contents(), users) << "nothing is written while it waits";
        // One millisecond short of the limit nothing may be decided yet; the held case then gets
        // that last millisecond.
        clock.advance(Cursor::grabPatience - 1ms);
        EXPECT_FALSE(result.has_value());
        if (c.lets)
            keys.grabbed = false;
        else
            clock.advance(1ms);
        ASSERT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, Cursor::Result { !c.lets });
        EXPECT_EQ(keys.posted().size(), pastes + (c.lets ? 1 : 0));
        // A text that was only copied has no markers, as the user is to paste it by hand.
        EXPECT_EQ(clipboard.contents(), c.lets ? pasted("Hello") : plain("Hello"));
        advance(5s);
        EXPECT_EQ(clipboard.contents(), c.lets ? users : plain("Hello"));
    }

    // Given up while it waits: nothing at all.
    keys.grabbed = true;
    keys.grabChecks = 0;
    // Atomic, as the test changes it while the task may be reading it.
    std::atomic<bool> latest = true;
    std::optional<std::optional<Cursor::Result>> result;
    Cursor& target = cursor();
    platform::spawn([&](std::stop_token) {
        return run(
            target, QStringLiteral("Late"), chat, [&] { return latest.load(); }, result);
    });
    ASSERT_TRUE(testing::waitUntil([&] { return keys.grabChecks >= 2; }));
    // The order matters: with the grab let go first, the paste could go through while the take
    // still counted as current.
    latest = false;
    keys.grabbed = false;
    ASSERT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::nullopt);
    // This is still the text the held case left there, untouched by the abandoned take.
    EXPECT_EQ(clipboard.contents(), plain("Hello"));
}

} // namespace
} // namespace veltrin
