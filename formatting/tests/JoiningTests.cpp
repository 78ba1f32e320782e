#include "formatting/Joining.hpp"

#include <gtest/gtest.h>

namespace veltrin {
namespace {

// `field` is what the field reads after the joined take is pasted after `before`.
struct Case {
    const char* name;
    QString before;
    QString take;
    QString field;
};

TEST(Joining, PutsTheSeparatorTheTextBeforeTheCaretNeeds)
{
    const Case cases[] = {
        { "letter", QStringLiteral("Hello"), QStringLiteral("World."), QStringLiteral("Hello. World.") },
        { "digit", QStringLiteral("at 5"), QStringLiteral("then"), QStringLiteral("at 5. then") },
        { "comma", QStringLiteral("Hello,"), QStringLiteral("world"), QStringLiteral("Hello, world") },
        { "full stop", QStringLiteral("Done."), QStringLiteral("Next"), QStringLiteral("Done. Next") },
        { "closing bracket", QStringLiteral("(so)"), QStringLiteral("yes"), QStringLiteral("(so) yes") },
        { "opening bracket", QStringLiteral("see ("), QStringLiteral("below"), QStringLiteral("see (below") },
        { "opening quotation mark", QStringLiteral("he said \u201C"), QStringLiteral("no"),
            QStringLiteral("he said \u201Cno") },
        { "space", QStringLiteral("Hello "), QStringLiteral("World"), QStringLiteral("Hello World") },
        { "newline", QStringLiteral("Hello\n"), QStringLiteral("World"), QStringLiteral("Hello\nWorld") },
        { "Japanese letter", QStringLiteral("\u3053\u3093\u306B\u3061\u306F"), QStringLiteral("\u5143\u6C17"),
            QStringLiteral("\u3053\u3093\u306B\u3061\u306F\u3002\u5143\u6C17") },
        { "Chinese letter", QStringLiteral("\u4F60\u597D"), QStringLiteral("\u670B\u53CB"),
            QStringLiteral("\u4F60\u597D\u3002\u670B\u53CB") },
        { "ideographic full stop", QStringLiteral("\u4F60\u597D\u3002"), QStringLiteral("\u670B\u53CB"),
            QStringLiteral("\u4F60\u597D\u3002\u670B\u53CB") },
        { "full-width exclamation mark", QStringLiteral("\u4F60\u597D\uFF01"), QStringLiteral("\u670B\u53CB"),
            QStringLiteral("\u4F60\u597D\uFF01\u670B\u53CB") },
        { "accented letter with a combining mark", QStringLiteral("cafe\u0301"), QStringLiteral("ok"),
            QStringLiteral("cafe\u0301. ok") },
        { "take starting with a space", QStringLiteral("Hello"), QStringLiteral(" World"),
            QStringLiteral("Hello World") },
        { "take starting with a newline", QStringLiteral("Hello"), QStringLiteral("\nWorld"),
            QStringLiteral("Hello\nWorld") },
        { "empty take", QStringLiteral("Hello"), QString(), QStringLiteral("Hello") },
        { "nothing before the caret", QString(), QStringLiteral("World"), QStringLiteral("World") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.before + Joining::joined(c.take, c.before), c.field) << c.name;
}

// What a take becomes after `before` (none: it could not be read).
struct Joined {
    const char* name;
    std::optional<QString> before;
    QString take;
    QString joined;
};

// Into a terminal the take is part of a command: a full stop would change it.
TEST(Joining, IntoATerminalPutsOnlyAMissingSpace)
{
    const Joined cases[] = {
        { "letter", QStringLiteral("echo V1"), QStringLiteral("Hello world."), QStringLiteral(" Hello world.") },
        { "punctuation", QStringLiteral("ls -la;"), QStringLiteral("pwd"), QStringLiteral(" pwd") },
        { "prompt ending in a space", QStringLiteral("~$ "), QStringLiteral("echo hi"), QStringLiteral("echo hi") },
        { "opening bracket", QStringLiteral("echo $("), QStringLiteral("date"), QStringLiteral(" date") },
        { "cursor at the start", QString(), QStringLiteral("ls"), QStringLiteral("ls") },
        { "unread", std::nullopt, QStringLiteral("Hello world."), QStringLiteral(" Hello world.") },
        { "unread, take starting with a space", std::nullopt, QStringLiteral(" ls"), QStringLiteral(" ls") },
        { "unread, empty take", std::nullopt, QString(), QString() },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Joining::joined(c.take, c.before, Joining::Target::terminal), c.joined) << c.name;
        // What a field makes of the same text, so the rules stay apart.
        if (!c.before) {
            EXPECT_EQ(Joining::joined(c.take, c.before), c.take) << c.name << ", unread in a field";
        }
    }
}

// Into an application nobody names (a terminal, as like as not), takes that
// cannot be joined to what is before them are kept apart by a space; what
// can be read joins as in a field.
TEST(Joining, IntoAnUnknownApplicationSpacesWhatCannotBeRead)
{
    const Joined cases[] = {
        { "unread", std::nullopt, QStringLiteral("Hello world."), QStringLiteral(" Hello world.") },
        { "unread, take starting with a space", std::nullopt, QStringLiteral(" ls"), QStringLiteral(" ls") },
        { "unread, empty take", std::nullopt, QString(), QString() },
        { "a letter read", QStringLiteral("Dear Sam"), QStringLiteral("Hello"), QStringLiteral(". Hello") },
        { "read at the start", QString(), QStringLiteral("Hello"), QStringLiteral("Hello") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Joining::joined(c.take, c.before, Joining::Target::unknown), c.joined) << c.name;
}

} // namespace
} // namespace veltrin
