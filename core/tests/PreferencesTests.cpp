/*
 * Checks how four preferences, the source, the marks, the theme and the taskbar entry, are read
 * back from a defaults store. Most tests first read an empty store to pin the fallback, then write
 * raw values with set() and read them through the typed function of the preference. The reads
 * share one store per test, so a later case overwrites an earlier one and nothing carries over
 * between tests. Text in the wrong case, unknown text and values of another type come back as the
 * fallback and not as an error.
 */
#include "core/Dock.hpp"
#include "core/Marks.hpp"
#include "core/Source.hpp"
#include "core/Theme.hpp"

#include "platform/core/Defaults.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace veltrin {
namespace {

// The folder is declared before the defaults because members are built in that order and the
// store's path comes from the folder. Destruction runs the other way, so the store goes before its
// folder does.
class StoredPreference : public ::testing::Test {
protected:
    QTemporaryDir folder;
    platform::Defaults defaults { folder.filePath(QStringLiteral("defaults.json")) };
};

TEST_F(StoredPreference, SourceIsAudioOnlyWhenStoredAsAudioAndIsReadEachTime)
{
    EXPECT_EQ(source::current(defaults), Source::automatic);
    // Order matters here: "Audio" comes back last, after rows that read as automatic, so a reader
    // that kept its first or latest answer would fail one of the rows.
    const std::pair<QVariant, Source> cases[] = {
        { QStringLiteral("Audio"), Source::audio },
        { QStringLiteral("Video"), Source::automatic },
        { QStringLiteral("Auto"), Source::automatic },
        { QStringLiteral("audio"), Source::automatic },
        { true, Source::automatic },
        { QStringLiteral("Audio"), Source::audio },
    };
    for (const auto& [stored, expected] : cases) {
        ASSERT_TRUE(defaults.set(source::key, stored));
        EXPECT_EQ(source::current(defaults), expected) << stored.toString().toStdString();
    }
}

TEST(Source, RawValuesNameTheModeOfATake)
{
    EXPECT_EQ(source::rawValues.rawValue(Source::video), QStringLiteral("Video"));
    EXPECT_EQ(source::rawValues.from(u"Auto"), Source::automatic);
    EXPECT_FALSE(source::rawValues.from(u"video"));
}

TEST_F(StoredPreference, MarksAreStoredByRawValueAndSayWhatThePreviewDraws)
{
    EXPECT_EQ(marks::stored(defaults), Marks::recognizer);
    struct Case {
        const char16_t* raw;
        Marks marks;
        bool recognizer;
        bool mesh;
        std::optional<QString> detail;
    };
    for (const Case& c :
        { Case { u"Recognizer", Marks::recognizer, true, false, QStringLiteral("The five the crop is aligned by.") },
            Case { u"MediaPipe", Marks::mediaPipe, false, true, QStringLiteral("The 468 of its face mesh.") },
            Case { u"Both", Marks::both, true, true, std::nullopt } }) {
        EXPECT_EQ(marks::detail(c.marks), c.detail);
        EXPECT_EQ(marks::rawValues.rawValue(c.marks), QString::fromUtf16(c.raw));
        ASSERT_TRUE(defaults.set(marks::key, QString::fromUtf16(c.raw)));
        EXPECT_EQ(marks::stored(defaults), c.marks);
        EXPECT_EQ(marks::showsRecognizer(c.marks), c.recognizer);
        EXPECT_EQ(marks::showsMediaPipe(c.marks), c.mesh);
    }
    // The loop left "Both" stored, so getting recognizer here shows the fallback at work and not a
    // value left from before.
    ASSERT_TRUE(defaults.set(marks::key, QStringLiteral("Mesh")));
    EXPECT_EQ(marks::stored(defaults), Marks::recognizer);
}

TEST_F(StoredPreference, ThemeIsReadByItsExactRawValueAndAnyOtherTextReadsAsSystemUntouched)
{
    EXPECT_EQ(theme::stored(defaults), Theme::system);
    struct Case {
        QVariant stored;
        Theme theme;
        // Empty for the system theme, which settles neither light nor dark by itself.
        std::optional<bool> dark;
    };
    const Case cases[] = {
        { QStringLiteral("System"), Theme::system, std::nullopt },
        { QStringLiteral("Light"), Theme::light, false },
        { QStringLiteral("Dark"), Theme::dark, true },
        { QStringLiteral("dark"), Theme::system, std::nullopt },
        { QString(), Theme::system, std::nullopt },
        { true, Theme::system, std::nullopt },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(defaults.set(theme::key, c.stored));
        EXPECT_EQ(theme::stored(defaults), c.theme) << c.stored.toString().toStdString();
        EXPECT_EQ(theme::dark(theme::stored(defaults)), c.dark) << c.stored.toString().toStdString();
        // Reading must not write the fallback back: "dark" reads as the system theme but stays
        // "dark" in the store.
        EXPECT_EQ(defaults.value(theme::key), c.stored) << "a text naming no theme is left as it is";
    }
}

TEST_F(StoredPreference, TheTaskbarEntryIsShownUnlessTurnedOff)
{
    EXPECT_TRUE(dock::stored(defaults));
    ASSERT_TRUE(defaults.set(dock::key, false));
    EXPECT_FALSE(dock::stored(defaults));
    // The text "false" is not the boolean false, so the entry counts as not turned off.
    ASSERT_TRUE(defaults.set(dock::key, QStringLiteral("false")));
    EXPECT_TRUE(dock::stored(defaults));
}

} // namespace
} // namespace veltrin
