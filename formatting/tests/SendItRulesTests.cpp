/*
 * Builds SendIt::Rules from JSON that differs from one working set of test rules by a single edit,
 * and checks what the constructor and split make of it. An edit is a function on the decoded
 * top-level object, which edited applies to a fresh parse and serialises again for the
 * constructor. The parameterised cases expect RulesError with the place of the fault in its
 * message. The last tests make edits that leave the rules valid and look at the result directly or
 * through split.
 */
#include "formatting/SendIt.hpp"

#include "formatting/tests/TestRules.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace veltrin {
namespace {

using Edit = std::function<void(QJsonObject& top)>;

QByteArray edited(const Edit& edit)
{
    // Parsed anew on each call, so an edit made for one case cannot reach another.
    QJsonObject top = QJsonDocument::fromJson(testing::testRules).object();
    edit(top);
    return QJsonDocument(top).toJson();
}

// An edit of the language "en" inside the rules.
Edit inEnglish(const std::function<void(QJsonObject& en)>& edit)
{
    // Captured by value: the returned function runs after the parameter is gone. QJsonObject hands
    // out copies, so the changed "en" has to be put back into "langs", and "langs" into the top
    // object, or the edit would be lost.
    return [edit](QJsonObject& top) {
        QJsonObject langs = top.value(QStringLiteral("langs")).toObject();
        QJsonObject en = langs.value(QStringLiteral("en")).toObject();
        edit(en);
        langs.insert(QStringLiteral("en"), en);
        top.insert(QStringLiteral("langs"), langs);
    };
}

Edit removeTop(const char* key)
{
    // Only the pointer is captured, so the key must outlive the edit; the string literals passed
    // here do.
    return [key](QJsonObject& top) { top.remove(QLatin1StringView(key)); };
}

Edit removeLanguage(const char* key)
{
    return inEnglish([key](QJsonObject& en) { en.remove(QLatin1StringView(key)); });
}

Edit setTop(const char* key, QJsonValue value)
{
    // Inserting replaces the value already stored under the key, so the object keeps a single
    // entry for it.
    return [key, value](QJsonObject& top) { top.insert(QLatin1StringView(key), value); };
}

Edit setLanguage(const char* key, QJsonValue value)
{
    return inEnglish([key, value](QJsonObject& en) { en.insert(QLatin1StringView(key), value); });
}

struct BrokenCase {
    const char* name;
    Edit edit;
    const char* where; // the part of the message that names the fault's place

    // Found by GoogleTest when it prints a parameter; without it a failure would show the raw
    // bytes of the struct.
    friend void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }
};

class SendItBrokenRules : public ::testing::TestWithParam<BrokenCase> { };

TEST_P(SendItBrokenRules, throwSayingWhere)
{
    const auto& c = GetParam();
    const QByteArray data = edited(c.edit);
    try {
        // EXPECT_THROW would not do, as the message is examined too. An exception of another type
        // passes the handler below and GoogleTest reports it as a failure.
        const SendIt::Rules rules(data);
        ADD_FAILURE() << "built rules from a broken resource";
    } catch (const SendIt::RulesError& error) {
        // A substring test, so a case may give just the path, such as "sentences: ", and leave the
        // regex library's own wording open.
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QLatin1StringView(c.where))) << error.what();
    }
}

// The case names become part of the test names, so they must be unique and hold only ASCII
// letters, digits and underscores. "ending" has no missing case because it is optional. Array
// positions count from zero: in ["a", 1] the number is reported as near[1]. The patterns in the
// "without" cases compile, so they get as far as the check for the two groups.
INSTANTIATE_TEST_SUITE_P(Resources, SendItBrokenRules,
    ::testing::Values(BrokenCase { "missing_closing", removeTop("closing"), "closing: missing" },
        BrokenCase { "missing_sentences", removeTop("sentences"), "sentences: missing" },
        BrokenCase { "missing_clauses", removeTop("clauses"), "clauses: missing" },
        BrokenCase { "missing_quotes", removeTop("quotes"), "quotes: missing" },
        BrokenCase { "missing_langs", removeTop("langs"), "langs: missing" },
        BrokenCase { "missing_command", removeLanguage("command"), "langs.en.command: missing" },
        BrokenCase { "missing_opener", removeLanguage("opener"), "langs.en.opener: missing" },
        BrokenCase { "missing_conjunctions", removeLanguage("conjunctions"), "langs.en.conjunctions: missing" },
        BrokenCase { "missing_said", removeLanguage("said"), "langs.en.said: missing" },
        BrokenCase { "missing_near", removeLanguage("near"), "langs.en.near: missing" },
        BrokenCase { "missing_fillers", removeLanguage("fillers"), "langs.en.fillers: missing" },
        BrokenCase { "missing_targets", removeLanguage("targets"), "langs.en.targets: missing" },
        BrokenCase { "missing_start_only", removeLanguage("startOnly"), "langs.en.startOnly: missing" },
        BrokenCase { "closing_a_number", setTop("closing", 3), "closing: expected a string" },
        BrokenCase {
            "quotes_an_array", setTop("quotes", QJsonArray { QStringLiteral("\"") }), "quotes: expected a string" },
        BrokenCase { "langs_an_array", setTop("langs", QJsonArray()), "langs: expected an object" },
        BrokenCase { "language_a_string",
            [](QJsonObject& top) {
                // Replaces "langs" as a whole, since setLanguage can change only what is inside
                // "en", not turn "en" itself into a string.
                top.insert(QStringLiteral("langs"), QJsonObject { { QStringLiteral("en"), QStringLiteral("x") } });
            },
            "langs.en: expected an object" },
        BrokenCase { "said_a_string", setLanguage("said", QStringLiteral("send it")),
            "langs.en.said: expected an array of strings" },
        BrokenCase { "near_holding_a_number", setLanguage("near", QJsonArray { QStringLiteral("a"), 1 }),
            "langs.en.near[1]: expected a string" },
        BrokenCase { "ending_a_number", setLanguage("ending", 5), "langs.en.ending: expected a string" },
        BrokenCase { "closing_does_not_compile", setTop("closing", QStringLiteral("(?<cmd>(?<mark>)")),
            "closing: Unbalanced parentheses" },
        BrokenCase { "sentences_do_not_compile", setTop("sentences", QStringLiteral("[.!")), "sentences: " },
        BrokenCase { "clauses_do_not_compile", setTop("clauses", QStringLiteral("*,")), "clauses: " },
        BrokenCase { "command_does_not_compile", setLanguage("command", QStringLiteral("(?<cmd>(?<mark>)")),
            "langs.en.command: Unbalanced parentheses" },
        BrokenCase { "opener_does_not_compile", setLanguage("opener", QStringLiteral("(if")), "langs.en.opener: " },
        BrokenCase { "conjunctions_do_not_compile", setLanguage("conjunctions", QStringLiteral("[and")),
            "langs.en.conjunctions: " },
        BrokenCase { "ending_does_not_compile", setLanguage("ending", QStringLiteral("will)")), "langs.en.ending: " },
        BrokenCase { "command_without_cmd", setLanguage("command", QStringLiteral("(?<mark>)send it")),
            "langs.en.command: the pattern needs the groups" },
        BrokenCase { "command_without_mark", setLanguage("command", QStringLiteral("(?<cmd>send it)")),
            "langs.en.command: the pattern needs the groups" },
        BrokenCase { "closing_without_cmd", setTop("closing", QStringLiteral("(?<mark>)(\\p{L}+)$")),
            "closing: the pattern needs the groups" }),
    [](const auto& info) { return std::string(info.param.name); });

// The parameterised suite runs under the prefix "Resources/", so this plain test can share its
// name without its fixture.
TEST(SendItBrokenRules, thatAreNotJsonOrNotAnObjectThrow)
{
    // Cut off in the middle of an object, whereas the next input is valid JSON whose top level is
    // an array.
    EXPECT_THROW(SendIt::Rules(QByteArrayView("{\"closing\": ")), SendIt::RulesError);
    EXPECT_THROW(SendIt::Rules(QByteArrayView("[]")), SendIt::RulesError);
    EXPECT_THROW(SendIt::Rules(QByteArrayView("")), SendIt::RulesError);
}

TEST(SendItRules, readAMissingOrNullEndingAsNone)
{
    // The temporary bytes live until the constructor returns. The lookup below is dereferenced
    // unchecked and so relies on the test rules having "en".
    const SendIt::Rules absent(edited(removeLanguage("ending")));
    EXPECT_FALSE(absent.languages.constFind(QStringLiteral("en"))->ending);
    const SendIt::Rules null(edited(setLanguage("ending", QJsonValue::Null)));
    EXPECT_FALSE(null.languages.constFind(QStringLiteral("en"))->ending);
}

TEST(SendItRules, compileCaseInsensitive)
{
    // The pattern is upper-case while the text it meets is folded to lower-case, so it can match
    // only if compiled case-insensitive. The command then starts at offset 3 of "ok send it", and
    // "ok " loses its trailing space.
    const SendIt::Rules rules(edited(setLanguage("command", QStringLiteral("(?<mark>)(?<cmd>SEND IT)"))));
    EXPECT_EQ(SendIt::split(QStringLiteral("ok send it"), { QStringLiteral("en") }, &rules), QStringLiteral("ok"));
}

TEST(SendItRules, countAMatchWithoutCmdAsNone)
{
    // "cmd" sits in an alternative that did not match: the command pattern found nothing.
    const SendIt::Rules rules(edited(setLanguage("command", QStringLiteral("(?<mark>)(?:(?<cmd>send it)|go)$"))));
    const QStringList en { QStringLiteral("en") };
    // The pattern matches through "go", leaving "cmd" unset, so the result is none rather than
    // "ready". In the next line "cmd" takes part at offset 6 and the text before it is returned,
    // trimmed.
    EXPECT_EQ(SendIt::split(QStringLiteral("ready go"), en, &rules), std::nullopt);
    EXPECT_EQ(SendIt::split(QStringLiteral("ready send it"), en, &rules), QStringLiteral("ready"));
}

} // namespace
} // namespace veltrin
