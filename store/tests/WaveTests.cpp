/*
 * Pins the 44-byte header that wave() puts before 16-bit audio, byte for byte, then the refusal of
 * unusable rates.
 */
#include "store/Wave.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace veltrin {
namespace {

TEST(Wave, OneSecondOfMonoAudioHasTheDocumentedHeader)
{
    const QByteArray audio(48000, '\x5a');
    const QByteArray file = wave(audio, 24000.0, 1);
    ASSERT_EQ(file.size(), 48000 + 44);
    // Numbers are little-endian: 48000 data bytes are 80 bb 00 00, and the RIFF size adds the 36
    // header bytes after its own field, 48036 or a4 bb 00 00.
    EXPECT_EQ(file.left(44).toHex(' '),
        QByteArray(
            "52 49 46 46 a4 bb 00 00 57 41 56 45 66 6d 74 20 10 00 00 00 01 00 01 00 c0 5d 00 00 80 bb 00 00 02 00 "
            "10 00 64 61 74 61 80 bb 00 00"));
    EXPECT_EQ(file.mid(44), audio);
}

TEST(Wave, SizesRateAndChannelsFillTheirFields)
{
    const QByteArray audio = QByteArray::fromHex("0100ff7f0080");
    // The fraction is dropped: 44100 is 44 ac 00 00, and 44100 * 2 channels * 2 bytes gives
    // 176400, 10 b1 02 00.
    const QByteArray file = wave(audio, 44100.9, 2);
    EXPECT_EQ(file.left(44).toHex(' '),
        QByteArray(
            "52 49 46 46 2a 00 00 00 57 41 56 45 66 6d 74 20 10 00 00 00 01 00 02 00 44 ac 00 00 10 b1 02 00 04 00 "
            "10 00 64 61 74 61 06 00 00 00"));
    EXPECT_EQ(file.mid(44), audio);
    EXPECT_EQ(wave({}, 24000, 1).size(), 44);
}

TEST(Wave, RefusesARateThatIsNotFinite)
{
    EXPECT_THROW((void)wave({}, std::numeric_limits<double>::infinity(), 1), std::invalid_argument);
    EXPECT_THROW((void)wave({}, std::numeric_limits<double>::quiet_NaN(), 1), std::invalid_argument);
    // Finite, but far beyond a 32-bit rate field.
    EXPECT_THROW((void)wave({}, 1e300, 1), std::invalid_argument);
}

} // namespace
} // namespace veltrin
