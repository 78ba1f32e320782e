/*
 * Checks how the stored vocabulary text and its switch combine into the list of favoured words.
 * The cases write settings into temporary defaults files and read them back through Vocabulary,
 * covering absent keys and values of the wrong type as well as ordinary ones. The splitting into
 * lines and the reading of the switch are then tested on their own.
 */
#include "core/Vocabulary.hpp"

#include "platform/core/Defaults.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using veltrin::Vocabulary;
using veltrin::platform::Defaults;

namespace {

TEST(Vocabulary, favouredWordsAreTheLinesWhileTheSwitchIsOn)
{
    struct Case {
        const char* what;
        QVariant on; // invalid: absent
        QVariant words;
        QStringList expected;
    };
    const QString typed = QStringLiteral("Veltrin\n\n  two words \nMcKay");
    // The blank line stays as an empty entry and the spaces around the third line survive: nothing
    // is trimmed or skipped.
    const QStringList lines
        = { QStringLiteral("Veltrin"), QString(), QStringLiteral("  two words "), QStringLiteral("McKay") };
    const std::vector<Case> cases = {
        { "switch absent", {}, typed, lines },
        { "switch on", true, typed, lines },
        { "switch off", false, typed, {} },
        { "a switch that is no boolean counts as on", QStringLiteral("no"), typed, lines },
        { "a switch of 0 counts as on", qint64(0), typed, lines },
        { "no words", true, {}, {} },
        { "empty words", true, QString(), {} },
        { "words that are no text", true, qint64(7), {} },
        { "a trailing line feed gives an empty last line", {}, QStringLiteral("a\n"),
            { QStringLiteral("a"), QString() } },
        { "a carriage return stays in its line", {}, QStringLiteral("a\r\nb"),
            { QStringLiteral("a\r"), QStringLiteral("b") } },
    };
    QTemporaryDir directory;
    for (const Case& c : cases) {
        // The case's name is also its file name, so a value set for one case cannot leak into the
        // next.
        Defaults defaults(directory.filePath(QString::fromLatin1(c.what)));
        // An invalid variant leaves the key unset, which keeps "absent" distinct from a stored
        // value of the wrong type.
        if (c.on.isValid())
            defaults.set(QStringLiteral("vocabularyOn"), c.on);
        if (c.words.isValid())
            defaults.set(QStringLiteral("vocabulary"), c.words);
        EXPECT_EQ(Vocabulary::favoured(defaults), c.expected) << c.what;
    }
}

TEST(Vocabulary, wordsAreEveryLineOfTheTextAsTyped)
{
    // Text with n line feeds gives n + 1 words, so a lone line feed gives two empty ones; empty
    // text is the exception and gives none.
    const std::pair<QString, QStringList> cases[] = {
        { QString(), {} },
        { QStringLiteral("a\nb"), { QStringLiteral("a"), QStringLiteral("b") } },
        { QStringLiteral("a\nb\n"), { QStringLiteral("a"), QStringLiteral("b"), QString() } },
        { QStringLiteral(" a "), { QStringLiteral(" a ") } },
        { QStringLiteral("\n"), { QString(), QString() } },
    };
    for (const auto& [text, words] : cases)
        EXPECT_EQ(Vocabulary::words(text), words) << text.toStdString();
}

TEST(Vocabulary, isOnForAnAbsentOrNonBooleanSwitch)
{
    QTemporaryDir directory;
    Defaults defaults(directory.filePath(QStringLiteral("defaults.json")));
    EXPECT_TRUE(Vocabulary::isOn(defaults));
    // The text "off" is no boolean, so the switch still counts as on until a real false is stored.
    defaults.set(Vocabulary::favouring, QStringLiteral("off"));
    EXPECT_TRUE(Vocabulary::isOn(defaults));
    defaults.set(Vocabulary::favouring, false);
    EXPECT_FALSE(Vocabulary::isOn(defaults));
}

} // namespace
