#include "core/Marks.hpp"
#include "core/Source.hpp"

#include "platform/core/Defaults.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace veltrin {
namespace {

class StoredPreference : public ::testing::Test {
protected:
    QTemporaryDir folder;
    platform::Defaults defaults { folder.filePath(QStringLiteral("defaults.json")) };
};

TEST_F(StoredPreference, SourceIsAudioOnlyWhenStoredAsAudioAndIsReadEachTime)
{
    EXPECT_EQ(source::current(defaults), Source::automatic);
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
    };
    for (const Case& c : { Case { u"Recognizer", Marks::recognizer, true, false },
             Case { u"MediaPipe", Marks::mediaPipe, false, true }, Case { u"Both", Marks::both, true, true } }) {
        EXPECT_EQ(marks::rawValues.rawValue(c.marks), QString::fromUtf16(c.raw));
        ASSERT_TRUE(defaults.set(marks::key, QString::fromUtf16(c.raw)));
        EXPECT_EQ(marks::stored(defaults), c.marks);
        EXPECT_EQ(marks::showsRecognizer(c.marks), c.recognizer);
        EXPECT_EQ(marks::showsMediaPipe(c.marks), c.mesh);
    }
    ASSERT_TRUE(defaults.set(marks::key, QStringLiteral("Mesh")));
    EXPECT_EQ(marks::stored(defaults), Marks::recognizer);
}

} // namespace
} // namespace veltrin
