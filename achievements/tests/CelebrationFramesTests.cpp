// Sprite sheets and their cache file: the sheet geometry, a round trip, every
// check of the decoder, and frames that are refused before anything is made
// for them.

#include "achievements/CelebrationError.hpp"
#include "achievements/CelebrationFrames.hpp"
#include "achievements/CelebrationSheet.hpp"
#include "platform/system/FileError.hpp"
#include "tests/support/FixtureFiles.hpp"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zstd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <limits>

namespace veltrin {
namespace {

TEST(CelebrationSheet, lastsAWholeNumberOfFramesOnANearlySquareGrid)
{
    // 1.5 s makes 90 frames, so 60 a second. The square root of 90 is about 9.5, rounded up to 10
    // columns, and 90 / 10 fills 9 rows. With cells of 200 pixels the sheet is 2000 × 1800.
    const CelebrationSheet long_(1.5);
    EXPECT_EQ(long_.frames, 90);
    EXPECT_EQ(long_.columns, 10);
    EXPECT_EQ(long_.rows, 9);
    EXPECT_EQ(long_.size(), QSize(2000, 1800));
    EXPECT_EQ(long_.duration(), 1.5);
    // Cells run row by row from zero: 89 = 8 × 10 + 9, so row 8 and column 9.
    EXPECT_EQ(long_.cell(89), QRect(1800, 1600, 200, 200));
    // The same cell as fractions of the sheet: 1800 / 2000 = 0.9 across and 1600 / 1800 = 8 / 9
    // down.
    const QRectF last = long_.rectangle(89);
    EXPECT_DOUBLE_EQ(last.x(), 0.9);
    EXPECT_DOUBLE_EQ(last.y(), 8.0 / 9);
    EXPECT_DOUBLE_EQ(last.width(), 0.1);
    EXPECT_DOUBLE_EQ(last.height(), 1.0 / 9);

    const CelebrationSheet short_(0.5);
    EXPECT_EQ(short_.frames, 30);
    EXPECT_EQ(short_.columns, 6);
    EXPECT_EQ(short_.rows, 5);

    // 120 frames need 11 columns and 11 rows. That grid has 121 cells, so the last one stays
    // unused.
    const CelebrationSheet twoSeconds(2);
    EXPECT_EQ(twoSeconds.size(), QSize(2200, 2200));
    EXPECT_EQ(CelebrationSheet(0).frames, 0);
}

// A small valid value: a 3 × 2 sheet with two frames.
CelebrationFrames sample()
{
    QImage image(3, 2, QImage::Format_ARGB32_Premultiplied);
    // Colour and alpha vary with the position, so a swapped row, column or channel would show in
    // the comparison. Alpha runs 100, 150, 200 from left to right, which makes premultiplying
    // matter too.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.setPixel(x, y, qPremultiply(qRgba(40 * x, 90 * y, 200, 100 + 50 * x)));
    return { image, { QRectF(0, 0, 0.5, 1), QRectF(0.5, 0, 0.5, 1) }, 1.25 };
}

// The content of a cache file, to be compressed by the test.
struct Content {
    // The defaults describe a valid 2 × 2 file, so a test that changes one field is refused for
    // that field and nothing else.
    quint32 width = 2;
    quint32 height = 2;
    double duration = 1;
    QList<QRectF> rectangles { QRectF(0, 0, 1, 1) };
    qsizetype pixelBytes = -1; // width × 4 × height when negative
    QByteArray magic = QByteArrayLiteral("VCF1");

    // Writes the layout the decoder expects: 4 bytes of magic, width, height, duration and
    // rectangle count, 24 bytes together, then 32 bytes for each rectangle, then the pixels. The
    // defaults give 24 + 32 + 16 = 72 bytes. Nothing is checked here, so that invalid content can
    // be built.
    [[nodiscard]] QByteArray bytes() const
    {
        QByteArray out = magic;
        // The byte order is fixed as little-endian whatever the machine, as the file must read the
        // same everywhere.
        const auto u32 = [&](quint32 v) {
            char b[4];
            qToLittleEndian(v, b);
            out.append(b, 4);
        };
        // The bits are copied as they are, so NaN and infinity reach the decoder unchanged.
        const auto f64 = [&](double v) {
            char b[8];
            qToLittleEndian(std::bit_cast<quint64>(v), b);
            out.append(b, 8);
        };
        u32(width);
        u32(height);
        f64(duration);
        u32(quint32(rectangles.size()));
        // A rectangle is stored as origin and size, not as two corners.
        for (const QRectF& r : rectangles) {
            f64(r.x());
            f64(r.y());
            f64(r.width());
            f64(r.height());
        }
        // The width is widened before multiplying, so that the product is not formed in 32 bits.
        // An explicit `pixelBytes` lets a test disagree with the stated size; zero counts as
        // explicit and writes no pixels.
        out.append(QByteArray(pixelBytes < 0 ? qsizetype(width) * 4 * height : pixelBytes, '\x7f'));
        return out;
    }
};

// Packs the content as one zstd frame. `ZSTD_compress` records the content size in the frame
// header, and the decoder refuses a frame without it.
QByteArray compressed(const QByteArray& content)
{
    // The bound is the worst case for this length, so compression cannot run out of room even when
    // the data does not shrink.
    QByteArray out(qsizetype(ZSTD_compressBound(std::size_t(content.size()))), Qt::Uninitialized);
    const std::size_t size
        = ZSTD_compress(out.data(), std::size_t(out.size()), content.constData(), std::size_t(content.size()), 1);
    EXPECT_FALSE(ZSTD_isError(size));
    // Cuts off the unused, uninitialised end of the buffer; left in place, it would follow the
    // frame as stray bytes.
    out.truncate(qsizetype(size));
    return out;
}

TEST(CelebrationFrames, comeBackFromTheirCacheFileAsTheyWere)
{
    const CelebrationFrames original = sample();
    const auto decoded = CelebrationFrames::decoded(original.encoded());
    EXPECT_EQ(decoded->image().size(), QSize(3, 2));
    EXPECT_EQ(decoded->image().format(), QImage::Format_ARGB32_Premultiplied);
    // Compares the whole buffers. A row of 3 pixels is 12 bytes, already a multiple of four, so
    // there is no padding with undefined content between the rows.
    EXPECT_EQ(QByteArrayView(decoded->image().constBits(), decoded->image().sizeInBytes()),
        QByteArrayView(original.image().constBits(), original.image().sizeInBytes()));
    EXPECT_EQ(decoded->rectangles(), original.rectangles());
    EXPECT_EQ(decoded->duration(), 1.25);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("party.frames"));
    testing::writeFile(path, original.encoded());
    EXPECT_EQ(CelebrationFrames::read(path)->rectangles(), original.rectangles());
    try {
        (void)CelebrationFrames::read(folder.filePath(QStringLiteral("none.frames")));
        FAIL() << "read a missing file";
    } catch (const platform::FileError& error) {
        // A missing file is reported as a file error with the system's code, which lets a caller
        // tell it from a damaged file.
        EXPECT_EQ(error.error(), ENOENT);
    }
}

TEST(CelebrationFrames, keepTheBytesInBlueGreenRedAlphaOrder)
{
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    // The pixel is opaque, so premultiplying changes nothing, and its channels all differ, so each
    // byte of the file can be traced: blue 0x10, green 0x20, red 0x30, alpha 0xff.
    image.setPixel(0, 0, qRgba(0x30, 0x20, 0x10, 0xff));
    const QByteArray file = CelebrationFrames(image, { QRectF(0, 0, 1, 1) }, 1).encoded();
    // The frame states its content size, so the buffer can be made to fit before decompressing.
    QByteArray content(qsizetype(ZSTD_getFrameContentSize(file.constData(), std::size_t(file.size()))), '\0');
    ZSTD_decompress(content.data(), std::size_t(content.size()), file.constData(), std::size_t(file.size()));
    EXPECT_EQ(content.left(4), QByteArrayLiteral("VCF1"));
    EXPECT_EQ(content.right(4), QByteArrayLiteral("\x10\x20\x30\xff"));
    // The 24-byte header, one rectangle of four doubles and one pixel of four bytes.
    EXPECT_EQ(content.size(), 24 + 32 + 4);
}

// The name becomes the end of the test's name, so it must be unique within the suite and hold only
// characters GoogleTest accepts there.
struct InvalidCase {
    const char* name;
    Content content;
};

// GoogleTest finds this function through the argument's namespace and prints the name instead of
// the raw bytes of the struct.
void PrintTo(const InvalidCase& test, std::ostream* out)
{
    *out << test.name;
}

class InvalidContent : public ::testing::TestWithParam<InvalidCase> { };

// The content is wrapped in a proper zstd frame, so decompression succeeds and the refusal must
// come from the checks on the content. An exception of another type is not caught and fails the
// test.
TEST_P(InvalidContent, isRefusedAsAnInvalidValue)
{
    try {
        (void)CelebrationFrames::decoded(compressed(GetParam().content.bytes()));
        FAIL() << "accepted";
    } catch (const CelebrationError& error) {
        EXPECT_EQ(error.code(), CelebrationError::Code::invalidValue);
    }
}

// Starts from the valid defaults and applies one change, so each case below states only what is
// wrong with it.
Content with(std::function<void(Content&)> change)
{
    Content content;
    change(content);
    return content;
}

const double infinity = std::numeric_limits<double>::infinity();

// The pixel counts miss the 2 × 4 × 2 = 16 bytes by one on either side, and the rectangle past the
// right ends at 0.5 + 0.6 = 1.1. NaN needs a case of its own because every ordered comparison with
// it is false, so a check written as "refuse if below zero" would let it pass.
INSTANTIATE_TEST_SUITE_P(CelebrationFrames, InvalidContent,
    ::testing::Values(InvalidCase { "widthZero", with([](Content& c) { c.width = 0; }) },
        InvalidCase { "width8193", with([](Content& c) {
                         // One more than the largest side, 8192. The height of 1 keeps the data
                         // small, and the pixel bytes still match the stated size, so only the
                         // width is at fault.
                         c.width = 8193;
                         c.height = 1;
                     }) },
        InvalidCase { "heightZero", with([](Content& c) { c.height = 0; }) },
        InvalidCase { "onePixelByteShort", with([](Content& c) { c.pixelBytes = 2 * 4 * 2 - 1; }) },
        InvalidCase { "onePixelByteOver", with([](Content& c) { c.pixelBytes = 2 * 4 * 2 + 1; }) },
        InvalidCase { "durationZero", with([](Content& c) { c.duration = 0; }) },
        InvalidCase { "durationNegative", with([](Content& c) { c.duration = -1; }) },
        InvalidCase { "durationInfinite", with([](Content& c) { c.duration = infinity; }) },
        InvalidCase { "durationNaN", with([](Content& c) { c.duration = std::nan(""); }) },
        InvalidCase { "noRectangle", with([](Content& c) { c.rectangles.clear(); }) },
        InvalidCase {
            "rectanglePastTheRight", with([](Content& c) { c.rectangles = { QRectF(0.5, 0.5, 0.6, 0.2) }; }) },
        InvalidCase { "rectangleOfZeroWidth", with([](Content& c) { c.rectangles = { QRectF(0.2, 0.2, 0, 0.5) }; }) },
        InvalidCase { "rectangleNegative", with([](Content& c) { c.rectangles = { QRectF(-0.1, 0, 0.5, 0.5) }; }) },
        InvalidCase { "rectangleNaN", with([](Content& c) { c.rectangles = { QRectF(std::nan(""), 0, 0.5, 0.5) }; }) },
        InvalidCase { "anotherMagic", with([](Content& c) { c.magic = QByteArrayLiteral("VCF2"); }) },
        InvalidCase { "noPixels", with([](Content& c) {
                         c.rectangles = { QRectF(0, 0, 1, 1) };
                         c.pixelBytes = 0;
                     }) }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CelebrationFrames, acceptRectanglesThatTouchTheEdges)
{
    Content content;
    // Ending exactly at 1 is allowed, and so are rectangles that overlap. These fractions are
    // exact in binary, so 0.75 + 0.25 is exactly 1 and no rounding blurs the edge.
    content.rectangles = { QRectF(0.75, 0, 0.25, 1), QRectF(0, 0.5, 1, 0.5), QRectF(0, 0, 1, 1) };
    const auto frames = CelebrationFrames::decoded(compressed(content.bytes()));
    EXPECT_EQ(frames->rectangles().size(), 3);
    EXPECT_EQ(frames->image().size(), QSize(2, 2));
}

TEST(CelebrationFrames, thatAreNotAZstdFrameFailInDecompression)
{
    EXPECT_THROW((void)CelebrationFrames::decoded(QByteArrayLiteral("not a cache file at all")), DecompressionError);
    EXPECT_THROW((void)CelebrationFrames::decoded(QByteArrayView()), DecompressionError);
    const QByteArray file = sample().encoded();
    EXPECT_THROW((void)CelebrationFrames::decoded(file.left(file.size() - 3)), DecompressionError);
    // Several frames in a row are legal zstd input, but a cache file must consist of a single one.
    EXPECT_THROW((void)CelebrationFrames::decoded(file + file), DecompressionError);
}

// The frame itself is sound but holds JSON text that does not begin with the magic, so the error
// must be the one for invalid content, not for decompression.
TEST(CelebrationFrames, ofAnotherValidFrameFailInDecoding)
{
    try {
        (void)CelebrationFrames::decoded(compressed(QByteArrayLiteral("{\"width\": 2, \"height\": 2}")));
        FAIL() << "accepted";
    } catch (const CelebrationError& error) {
        EXPECT_EQ(error.code(), CelebrationError::Code::invalidValue);
    }
}

// A frame header stating `size` bytes of content, followed by one empty raw block.
QByteArray claiming(std::optional<quint64> size)
{
    QByteArray frame;
    char word[8];
    qToLittleEndian(quint32(ZSTD_MAGICNUMBER), word);
    frame.append(word, 4);
    if (size) {
        // With a single segment the frame has no window descriptor, so the content size follows
        // this byte directly.
        frame.append('\xe0'); // 8-byte content size, single segment
        qToLittleEndian(*size, word);
        frame.append(word, 8);
    } else {
        frame.append('\x00'); // no content size
        frame.append('\x58'); // window descriptor
    }
    // The length is given explicitly because the text contains zero bytes, at the first of which a
    // plain conversion would stop.
    frame.append(QByteArray("\x01\x00\x00", 3)); // last block, raw, empty
    return frame;
}

TEST(CelebrationFrames, thatStateNoSizeOrTooLargeAOneAreRefusedBeforeAllocating)
{
    // A terabyte: had the decoder allocated it, the test would not get here.
    EXPECT_THROW((void)CelebrationFrames::decoded(claiming(quint64(1) << 40)), DecompressionError);
    // The largest content a valid file can have: the header, the most rectangles allowed and 8192
    // × 8192 pixels of 4 bytes. The next line states one byte more, so it tests the exact limit.
    const quint64 largest = 24 + 32ull * CelebrationFrames::largestRectangleCount + 8192ull * 8192 * 4;
    EXPECT_THROW((void)CelebrationFrames::decoded(claiming(largest + 1)), DecompressionError);
    EXPECT_THROW((void)CelebrationFrames::decoded(claiming(std::nullopt)), DecompressionError);
    // Within the limit, a frame shorter than it states still fails in decompression.
    EXPECT_THROW((void)CelebrationFrames::decoded(claiming(64)), DecompressionError);
}

TEST(CelebrationFrames, ofANullImageCannotBeEncoded)
{
    // The rectangle and the duration are valid, so the null image alone is the reason for the
    // refusal.
    try {
        (void)CelebrationFrames(QImage(), { QRectF(0, 0, 1, 1) }, 1).encoded();
        FAIL() << "encoded";
    } catch (const CelebrationError& error) {
        EXPECT_EQ(error.code(), CelebrationError::Code::invalidValue);
    }
}

} // namespace
} // namespace veltrin
