// The shortcut recorder over a fake key source: what each combination
// records, and that nothing counts while none of our windows has the focus.

#include "window/controls/ShortcutRecorder.hpp"

#include "platform/core/Defaults.hpp"
#include "platform/input/FakeKeySource.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace veltrin {
namespace {

using namespace platform::ModifierFlags;
using Type = platform::KeyEvent::Type;

// The recorder is built with this key and the tests read it back, so both look at one setting.
const QString key = QStringLiteral("dictationShortcut");
// Stored as flags, key code and characters with a space between them: 524288 is the option flag,
// 49 the key code, and the second of the two closing spaces is the character itself.
const QString before = QStringLiteral("524288 49  "); // Alt+Space

// The fourth field is false for a fresh press; the held-key case builds its event by hand to set
// it to true.
platform::KeyEvent down(quint16 keyCode, quint64 flags, QString characters = {})
{
    return { Type::keyDown, keyCode, flags, false, 0, std::move(characters) };
}
platform::KeyEvent up(quint16 keyCode, quint64 flags)
{
    return { Type::keyUp, keyCode, flags, false, 0, {} };
}
// Takes the whole set of modifiers down after the change, not the one that changed. Adding option
// to a held control is therefore flags(control) followed by flags(control | option), and flags(0)
// means that all are up.
platform::KeyEvent flags(quint64 held)
{
    return { Type::flagsChanged, std::nullopt, held, false, 0, {} };
}

struct RecordCase {
    const char* name;
    std::vector<platform::KeyEvent> events;
    QString stored; // what is stored afterwards
    bool recording; // still recording afterwards
    // Stands last with a default, so that a case in which nothing is refused can leave it out.
    int refusals = 0; // keys refused with a sign
};

class Recording : public ::testing::TestWithParam<RecordCase> {
protected:
    QTemporaryDir folder;
    platform::Defaults defaults { folder.filePath(QStringLiteral("defaults.json")) };
    platform::FakeKeySource source;
    bool focused = true;
    // The recorder needs the source and the defaults to exist, so it comes after them. The lambda
    // reads `focused` at each call, which lets a test change it after the recorder is built.
    ShortcutRecorder recorder { source, defaults, key, [this] { return focused; } };
};

TEST_P(Recording, StoresWhatItsTableAccepts)
{
    const RecordCase& c = GetParam();
    // A known shortcut is stored first, so a case that records nothing can be told from one that
    // clears the setting.
    ASSERT_TRUE(defaults.set(key, before));
    recorder.start();
    for (const platform::KeyEvent& event : c.events)
        source.send(event);
    EXPECT_EQ(defaults.string(key), c.stored);
    EXPECT_EQ(recorder.isRecording(), c.recording);
    EXPECT_EQ(recorder.refusals(), c.refusals);
}

// Key codes name a key and not its letter. The case for another layout sends code 0 with the
// character q, and it is refused like code 12.
constexpr quint16 escape = 53, a = 0, d = 2, f5 = 96, left = 123, q = 12;

// A stored number is the sum of its flags: control 262144 and option 524288 give 786432. Modifiers
// without a key get a dash for the key code and no characters, and hold all that were down
// together: option tapped under a held super gives 1048576 + 524288 = 1572864. Super or shift
// pressed and released alone stores nothing and adds nothing to the next combination. Right Ctrl
// arrives as the function flag and is the one single modifier here that is stored.
INSTANTIATE_TEST_SUITE_P(Cases, Recording,
    ::testing::Values(RecordCase { "escapeKeepsTheShortcut", { down(escape, 0) }, before, false },
        RecordCase { "ctrlEscapeToo", { flags(control), down(escape, control) }, before, false },
        RecordCase { "aKeyAloneIsIgnored", { down(a, 0, QStringLiteral("a")), up(a, 0) }, before, true, 1 },
        RecordCase { "aBareFunctionKeyIsIgnored", { down(f5, 0) }, before, true, 1 },
        RecordCase { "aBareArrowIsIgnored", { down(left, 0) }, before, true, 1 },
        RecordCase { "superAloneIsIgnored", { flags(command), flags(0) }, before, true },
        RecordCase { "ctrlAltD",
            { flags(control), flags(control | option), down(d, control | option, QStringLiteral("d")) },
            QStringLiteral("786432 2 d"), false },
        RecordCase {
            "ctrlQIsTheWindowsOwn", { flags(control), down(q, control, QStringLiteral("q")) }, before, true, 1 },
        RecordCase { "rightCtrlQIsTooForTheWindowSeesCtrl", { flags(function), down(q, function, QStringLiteral("q")) },
            before, true, 1 },
        RecordCase { "ctrlQOfAnotherLayoutsLetterQ", { flags(control), down(a, control, QStringLiteral("q")) }, before,
            true, 1 },
        RecordCase { "altLeftIsTheWindowsOwn", { flags(option), down(left, option) }, before, true, 1 },
        RecordCase { "refusedThenAccepted",
            { flags(control), down(q, control, QStringLiteral("q")), up(q, control), flags(0), flags(control),
                flags(control | option), down(d, control | option, QStringLiteral("d")) },
            QStringLiteral("786432 2 d"), false, 1 },
        RecordCase { "heldCtrlQIsRefusedOnce",
            { flags(control), down(q, control, QStringLiteral("q")),
                { Type::keyDown, q, control, true, 0, QStringLiteral("q") } },
            before, true, 1 },
        RecordCase { "ctrlShiftQIsFree", { flags(control | shift), down(q, control | shift, QStringLiteral("q")) },
            QStringLiteral("393216 12 q"), false },
        RecordCase { "rightCtrlAlone", { flags(function), flags(0) }, QStringLiteral("8388608 - "), false },
        RecordCase { "altTappedWhileSuperIsHeld", { flags(command), flags(command | option), flags(command), flags(0) },
            QStringLiteral("1572864 - "), false },
        RecordCase { "aSingleModifierStartsTheCollectionAfresh",
            { flags(command), flags(0), flags(shift), flags(0), flags(control), flags(control | shift), flags(0) },
            QStringLiteral("393216 - "), false }),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// Runs the same table, but of each case only the events matter: the expected results are the same
// for all of them, even for Escape, which otherwise ends the recording.
TEST_P(Recording, NothingCountsWhileNoneOfOurWindowsHasTheFocus)
{
    const RecordCase& c = GetParam();
    ASSERT_TRUE(defaults.set(key, before));
    focused = false;
    recorder.start();
    for (const platform::KeyEvent& event : c.events)
        source.send(event);
    EXPECT_EQ(defaults.string(key), before);
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_EQ(recorder.refusals(), 0);
}

TEST(ShortcutRecorder, ShowsTheStoredShortcutOrTheStandardOneAndFollowsTheSetting)
{
    QTemporaryDir folder;
    platform::Defaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    platform::FakeKeySource source;
    ShortcutRecorder recorder(source, defaults, key, [] { return true; });
    // Nothing is stored in the fresh folder yet, so the standard shortcut is shown.
    EXPECT_EQ(recorder.display(), QStringLiteral("Right Ctrl"));
    int changes = 0;
    QObject::connect(&recorder, &ShortcutRecorder::displayChanged, [&] { ++changes; });
    ASSERT_TRUE(defaults.set(key, QStringLiteral("786432 2 d")));
    EXPECT_EQ(recorder.display(), QStringLiteral("Ctrl+Alt+D"));
    EXPECT_EQ(changes, 1);
    // Text that cannot be read as a shortcut changes only what is displayed; the setting keeps it,
    // as the last check shows.
    ASSERT_TRUE(defaults.set(key, QStringLiteral("not a shortcut")));
    EXPECT_EQ(recorder.display(), QStringLiteral("Right Ctrl"));
    // Ctrl+D has a modifier and the focus check says yes, so the missing start() is what keeps it
    // from being stored.
    source.send(down(d, control, QStringLiteral("d")));
    EXPECT_EQ(defaults.string(key), QStringLiteral("not a shortcut")) << "records only once started";
}

} // namespace
} // namespace veltrin
