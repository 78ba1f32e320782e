/*
 * Checks how SpeakerTables reads .npy files and transposes matrices. Each case writes bytes to a
 * temporary file and reads them back, expecting either the exact floats or an error. Content that
 * cannot be used raises SpeakerError, while a file that cannot be opened raises FileError, so
 * callers can tell the two apart.
 */
#include "speech/SpeakerTables.hpp"

#include "platform/system/FileError.hpp"
#include "speech/SpeakerError.hpp"
#include "speech/tests/NpyFiles.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using testing::npy;

class SpeakerTablesTest : public ::testing::Test {
protected:
    QString write(const QByteArray& bytes)
    {
        // The path is the same for each call, so a new table replaces the last one and has to be
        // read before the next write.
        const QString path = folder.filePath(QStringLiteral("table.npy"));
        testing::writeFile(path, bytes);
        return path;
    }

    QTemporaryDir folder;
};

TEST_F(SpeakerTablesTest, readsLittleEndianFloats)
{
    const std::vector values { 1.5f, -2.0f, 3.25e-8f };
    EXPECT_EQ(SpeakerTables::array(write(npy(values))), values);
    EXPECT_EQ(SpeakerTables::array(write(npy({}))), std::vector<float> {});
    // Two bytes are too few for a 4-byte float; they are dropped and the whole values before them
    // are kept.
    EXPECT_EQ(SpeakerTables::array(write(npy(values) + QByteArray("\x01\x02", 2))), values) << "a partial value";
    EXPECT_EQ(SpeakerTables::array(write(npy(values)), 3), values);
}

TEST_F(SpeakerTablesTest, refusesWhatItCannotRead)
{
    QByteArray pastTheEnd = npy({ 1.0f });
    // Byte 9 is the high byte of the little-endian header length, so the header now claims at
    // least 0x7f00 = 32512 bytes, far more than the file has.
    pastTheEnd[9] = char(0x7f);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "64-bit floats", npy({ 1.0f, 2.0f }, "<f8") },
        { "big-endian floats", npy({ 1.0f }, ">f4") },
        { "shorter than a header", QByteArrayLiteral("\x93NUMPY\x01\x00\x10") },
        { "empty", QByteArray() },
        { "a header past the end", pastTheEnd },
    };
    for (const auto& test : cases) {
        try {
            (void)SpeakerTables::array(write(test.bytes));
            ADD_FAILURE() << test.name << " was read";
        } catch (const SpeakerError& error) {
            EXPECT_EQ(error.code(), SpeakerError::Code::fileReadCorruptFile) << test.name;
        }
    }
}

TEST_F(SpeakerTablesTest, refusesATableOfAnotherSize)
{
    const QString path = write(npy({ 1.0f, 2.0f }));
    // The count must match exactly: two values are refused both where three are expected and where
    // one is.
    EXPECT_THROW((void)SpeakerTables::array(path, 3), SpeakerError);
    EXPECT_THROW((void)SpeakerTables::array(path, 1), SpeakerError);
}

TEST_F(SpeakerTablesTest, aMissingFileIsAFileError)
{
    try {
        (void)SpeakerTables::array(folder.filePath(QStringLiteral("none.npy")));
        ADD_FAILURE() << "a missing file was read";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.error(), ENOENT);
    }
}

TEST(SpeakerTables, transposesARowMajorMatrix)
{
    // The value at row r, column c moves to index c × rows + r: the 4 at row 1, column 0 goes to
    // index 1.
    EXPECT_EQ(transposed(std::vector<float> { 1, 2, 3, 4, 5, 6 }, 2, 3), (std::vector<float> { 1, 4, 2, 5, 3, 6 }));
    EXPECT_EQ(transposed(std::vector<float> { 1, 2, 3 }, 1, 3), (std::vector<float> { 1, 2, 3 }));
}

} // namespace
} // namespace veltrin
