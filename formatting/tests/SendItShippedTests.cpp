// The rules that ship in the bundle: built once from Contents/Resources, and
// right about real phrases in English.

#include "formatting/SendIt.hpp"

#include "platform/core/Bundle.hpp"
#include "platform/core/Defaults.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace veltrin {
namespace {

// The set of rules is shared by the whole process: SendItEnglish derives from this fixture and
// inherits the same two statics, so the phrase tests and the thread test read the very object
// checked in areBuiltOnceFromTheBundle. Tests must treat it as read-only.
class SendItShipped : public ::testing::Test {
protected:
    // GoogleTest calls this once per suite, and SendItEnglish counts as a new suite for each
    // instantiation, so it runs several times in a full run. Later calls get the first build back,
    // because `shipped` outlives the suites.
    static void SetUpTestSuite()
    {
        // The override has to stand before rules() is first called, since that call reads the main
        // bundle. It is taken back straight after, so tests that run later in this process don't
        // inherit it.
        platform::Bundle::overrideMain(platform::Bundle::at(QStringLiteral(VELTRIN_BUNDLE_DIR)));
        rules = shipped.rules();
        platform::Bundle::overrideMain(std::nullopt);
    }

    static inline SendIt::Shipped shipped;
    // Null until SetUpTestSuite has run. Tests assert on it before use, and nothing here deletes
    // it.
    static inline const SendIt::Rules* rules = nullptr;
};

TEST_F(SendItShipped, areBuiltOnceFromTheBundle)
{
    // ASSERT rather than EXPECT: the next check dereferences the pointer, so the test must stop
    // here on null.
    ASSERT_NE(rules, nullptr);
    EXPECT_TRUE(rules->languages.contains(QStringLiteral("en")));
    // Compares addresses, not contents, so a second set with equal rules would fail too.
    EXPECT_EQ(shipped.rules(), rules); // the bundle is no longer there: the first build stands
}

// One phrase and its expected split. The name becomes the end of the test's name, so it may hold
// only letters, digits and underscores and must be unique within its instantiation.
struct PhraseCase {
    const char* name;
    QString text;
    // Two results look alike but differ: QString() is a present, empty text (a command with
    // nothing before it), while `none` means that no command was found.
    std::optional<QString> before;

    // GoogleTest finds this by argument-dependent lookup; without it, a failing case would be
    // shown as raw bytes.
    friend void PrintTo(const PhraseCase& c, std::ostream* out) { *out << c.name; }
};

class SendItEnglish : public SendItShipped, public ::testing::WithParamInterface<PhraseCase> { };

TEST_P(SendItEnglish, findsTheCommandOnlyWhereItIsMeant)
{
    ASSERT_NE(rules, nullptr);
    const auto& c = GetParam();
    // The message adds the phrase itself, because PrintTo gives only the case's name.
    EXPECT_EQ(SendIt::split(c.text, { QStringLiteral("en") }, rules), c.before) << c.text.toStdString();
}

const std::optional<QString> none;

// Words that lead into the command leave with it: "Looks fine, go ahead and send it" gives "Looks
// fine". A comma before the command goes too, but a full stop or question mark stays, as it ends
// the sentence that is kept. The last cases guard against too strict a condition test: an opening
// "So", or a "then" that starts an earlier clause, must not block the command.
INSTANTIATE_TEST_SUITE_P(Commands, SendItEnglish,
    ::testing::Values(PhraseCase { "alone", QStringLiteral("send it"), QString() },
        PhraseCase { "alone_with_full_stop", QStringLiteral("Send it."), QString() },
        PhraseCase { "alone_with_exclamation", QStringLiteral("Send it!"), QString() },
        PhraseCase { "alone_after_okay", QStringLiteral("Okay, send it."), QString() },
        PhraseCase { "own_sentence", QStringLiteral("I'll be there at five. Send it."),
            QStringLiteral("I'll be there at five.") },
        PhraseCase { "after_a_comma", QStringLiteral("I'll be there at five, send it"),
            QStringLiteral("I'll be there at five") },
        PhraseCase { "without_punctuation", QStringLiteral("I'll be there at five send it"),
            QStringLiteral("I'll be there at five") },
        PhraseCase {
            "okay_in_front", QStringLiteral("See you tomorrow. Okay, send it."), QStringLiteral("See you tomorrow.") },
        PhraseCase { "one_word", QStringLiteral("See you tomorrow sendit"), QStringLiteral("See you tomorrow") },
        PhraseCase { "please_in_front", QStringLiteral("Looks good, please send it"), QStringLiteral("Looks good") },
        PhraseCase { "so_in_front", QStringLiteral("Sounds great so send it"), QStringLiteral("Sounds great") },
        PhraseCase { "now_after", QStringLiteral("Thanks, that works for me. Send it now."),
            QStringLiteral("Thanks, that works for me.") },
        PhraseCase { "hyphenated", QStringLiteral("Done. Send-it!"), QStringLiteral("Done.") },
        PhraseCase { "after_a_question", QStringLiteral("Café au lait at noon? Send it."),
            QStringLiteral("Café au lait at noon?") },
        PhraseCase { "on_its_own_line", QStringLiteral("On my way\nsend it"), QStringLiteral("On my way") },
        PhraseCase { "after_thank_you", QStringLiteral("Thank you, send it"), QStringLiteral("Thank you") },
        PhraseCase { "go_ahead_and", QStringLiteral("Go ahead and send it."), QString() },
        PhraseCase { "go_ahead_and_after_text", QStringLiteral("Looks fine, go ahead and send it"),
            QStringLiteral("Looks fine") },
        PhraseCase { "so_opens_the_sentence", QStringLiteral("So I checked the totals, send it"),
            QStringLiteral("So I checked the totals") },
        PhraseCase { "then_opens_a_later_clause", QStringLiteral("Fix the typo, then it's good, send it"),
            QStringLiteral("Fix the typo, then it's good") },
        PhraseCase {
            "after_a_quote", QStringLiteral("“Ship it,” he said. Send it."), QStringLiteral("“Ship it,” he said.") }),
    [](const auto& info) { return std::string(info.param.name); });

// Either the words only resemble the command, or it runs on into another phrase, as in "send it
// over". The text must then be left whole, so the result is `none` and not a shortened text.
INSTANTIATE_TEST_SUITE_P(NearMisses, SendItEnglish,
    ::testing::Values(PhraseCase { "send_it_over", QStringLiteral("Can you send it over"), none },
        PhraseCase { "send_it_later", QStringLiteral("Fine, I'll send it later"), none },
        PhraseCase { "send_it_back", QStringLiteral("Please send it back."), none },
        PhraseCase { "sand_it", QStringLiteral("We need to sand it"), none },
        PhraseCase { "sent_it", QStringLiteral("I sent it yesterday"), none },
        PhraseCase { "sender", QStringLiteral("The sender it is"), none },
        PhraseCase { "just_a_message", QStringLiteral("Lunch at noon?"), none }),
    [](const auto& info) { return std::string(info.param.name); });

// Here the command does come last, but the words before it make it a condition, a question, a
// promise or a step in a list. Several cases pair with one in Commands: "Review the draft and send
// it" is refused where "go ahead and send it" is taken, and "Check the totals, then send it" where
// "Fix the typo, then it's good, send it" is taken. Loosening a rule for one side can break the
// other.
INSTANTIATE_TEST_SUITE_P(Conditionals, SendItEnglish,
    ::testing::Values(PhraseCase { "if_with_comma", QStringLiteral("If it looks right, send it"), none },
        PhraseCase { "if_without_comma", QStringLiteral("if it looks right send it"), none },
        PhraseCase { "once", QStringLiteral("Once the tests pass, send it."), none },
        PhraseCase { "when", QStringLiteral("When you get a chance, send it"), none },
        PhraseCase {
            "if_in_a_later_clause", QStringLiteral("The draft is ready, and if it looks right, send it"), none },
        PhraseCase { "can_you", QStringLiteral("Can you send it"), none },
        PhraseCase { "you_can_later", QStringLiteral("Thanks, you can send it"), none },
        PhraseCase { "dont", QStringLiteral("Don't overthink it, just send it"), none },
        PhraseCase { "i_will", QStringLiteral("I will send it"), none },
        PhraseCase { "did_you", QStringLiteral("Did you send it"), none },
        PhraseCase { "we", QStringLiteral("Every Monday we send it"), none },
        PhraseCase { "ill", QStringLiteral("Sure, I’ll send it."), none },
        PhraseCase { "and", QStringLiteral("Review the draft and send it"), none },
        PhraseCase { "to", QStringLiteral("Remember to send it"), none },
        PhraseCase { "then_opens_the_sentence", QStringLiteral("Check the totals. Then send it."), none },
        PhraseCase { "then_before_the_command", QStringLiteral("Check the totals, then send it"), none }),
    [](const auto& info) { return std::string(info.param.name); });

// More text follows the command, even when it opens the phrase, as in "send it, then call me".
INSTANTIATE_TEST_SUITE_P(InsideASentence, SendItEnglish,
    ::testing::Values(PhraseCase { "to_someone", QStringLiteral("Send it to me when you can"), none },
        PhraseCase { "question", QStringLiteral("Did you send it yesterday?"), none },
        PhraseCase { "then_more", QStringLiteral("send it, then call me"), none }),
    [](const auto& info) { return std::string(info.param.name); });

// The end of a take splits on its own task: every thread must get its own
// answer from the one set of rules.
TEST_F(SendItShipped, splitOnManyThreadsAtOnce)
{
    // Checked before any thread starts, so leaving the test here abandons none.
    ASSERT_NE(rules, nullptr);
    constexpr int threadCount = 8;
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // `t` is captured by value because the loop changes it while threads run. The rest is
        // captured by reference, which holds only because the threads are joined before those
        // locals go.
        threads.emplace_back([&, t] {
            // The number makes each thread's text unique: thread 3 expects "Take 3 is done, and
            // café is at noon.", so an answer meant for another thread shows up as wrong.
            const QString before = QStringLiteral("Take %1 is done, and café is at noon").arg(t);
            const QString command = before + QStringLiteral(". Okay, send it.");
            const QString conditional = QStringLiteral("If take %1 looks right, send it").arg(t);
            for (int round = 0; round < 200; ++round) {
                // The first split must keep the full stop that ends the sentence, and the second
                // must find nothing. A round adds at most one, so the count can reach 8 × 200 =
                // 1600.
                if (SendIt::split(command, { QStringLiteral("en") }, rules) != before + QLatin1Char('.')
                    || SendIt::split(conditional, { QStringLiteral("en") }, rules))
                    ++wrong;
            }
        });
    }
    // Joining comes before the count is read, and a std::thread destroyed while still joinable
    // would end the process.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(SendItSetting, isOnUnlessTheStoredBooleanIsFalse)
{
    // Declared first, so it is in place before the defaults are used and lasts to the end of the
    // test.
    testing::TemporaryHome home;
    platform::Defaults& defaults = platform::Defaults::standard();
    const QString key = SendIt::key();
    // Pins the literal key: under another name, a stored false would go unread and the setting
    // would be on again.
    EXPECT_EQ(key, QStringLiteral("sendIt"));
    // Nothing has been stored yet, so this shows the default.
    EXPECT_TRUE(SendIt::isOn(defaults));
    defaults.set(key, false);
    EXPECT_FALSE(SendIt::isOn(defaults));
    defaults.set(key, true);
    EXPECT_TRUE(SendIt::isOn(defaults));
    // A text is not a boolean, so even "no" leaves the setting on.
    defaults.set(key, QStringLiteral("no"));
    EXPECT_TRUE(SendIt::isOn(defaults));
}

} // namespace
} // namespace veltrin
