/*
 * Turns a sprite sheet with its frame rectangles and duration into one compressed cache file and
 * back. Encoding writes a little-endian header and then the raw pixels through a single zstd
 * stream. Decoding first checks what the frame states about itself, then decompresses, walks the
 * header with a bounds-checked reader, and validates the values before an image is built over the
 * same buffer. Every refusal is an exception, so a caller gets either a complete object or none.
 */
#include "achievements/CelebrationFrames.hpp"

#include "achievements/CelebrationError.hpp"
#include "platform/system/Files.hpp"

#include <QtEndian>

#include <zstd.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace veltrin {

namespace {

constexpr char magic[4] = { 'V', 'C', 'F', '1' };
constexpr std::size_t fixedHeader = 4 + 4 + 4 + 8 + 4; // magic, width, height, duration, count
constexpr std::size_t rectangleBytes = 4 * 8;
// 24 + 32 × 65536 + 8192 × 8192 × 4 = 270532632 bytes, about 258 MiB: the most that decoding
// allocates on the word of a frame header.
constexpr std::size_t largestContent = fixedHeader + rectangleBytes * CelebrationFrames::largestRectangleCount
    + std::size_t(CelebrationFrames::largestSide) * CelebrationFrames::largestSide * 4;
constexpr int compressionLevel = 3; // the sheets are mostly transparent: fast and still small

// QImage holds a 32-bit pixel as a native word 0xAARRGGBB, which lies in memory as B, G, R, A only
// on a little-endian machine. The header fields are converted one by one, the pixels are not.
static_assert(std::endian::native == std::endian::little, "the pixels are written as the machine holds them");

void putU32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void putF64(QByteArray& out, double value)
{
    char bytes[8];
    // The bit pattern is stored, not a decimal text, so a value reads back exactly as it was
    // written.
    qToLittleEndian(std::bit_cast<quint64>(value), bytes);
    out.append(bytes, 8);
}

// Reads the header fields in order, refusing to run past the end.
class Reader {
public:
    Reader(const unsigned char* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    quint32 u32() { return qFromLittleEndian<quint32>(take(4)); }
    double f64() { return std::bit_cast<double>(qFromLittleEndian<quint64>(take(8))); }
    const unsigned char* take(std::size_t count)
    {
        // The offset never passes the size, so this subtraction cannot wrap, whereas adding
        // `count` to the offset could.
        if (m_size - m_offset < count)
            throw CelebrationError(CelebrationError::Code::invalidValue);
        const unsigned char* at = m_data + m_offset;
        m_offset += count;
        return at;
    }
    [[nodiscard]] std::size_t remaining() const { return m_size - m_offset; }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_offset = 0;
};

bool insideUnitSquare(const QRectF& r)
{
    const bool finite
        = std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
    // The far edges may touch 1: x 0.75 with width 0.25 passes, while a width of 0 does not.
    return finite && r.width() > 0 && r.height() > 0 && r.x() >= 0 && r.y() >= 0 && r.x() + r.width() <= 1
        && r.y() + r.height() <= 1;
}

void freePixels(void* buffer)
{
    // Must match the array new in decoded(). QImage calls this once the last image sharing the
    // buffer is gone.
    delete[] static_cast<unsigned char*>(buffer);
}

} // namespace

// The rest of the class relies on this one format: encoded() writes the pixels without looking at
// it, and decoded() assumes it.
CelebrationFrames::CelebrationFrames(QImage image, QList<QRectF> rectangles, double duration)
    : m_image(image.format() == QImage::Format_ARGB32_Premultiplied
            ? std::move(image)
            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied))
    , m_rectangles(std::move(rectangles))
    , m_duration(duration)
{
}

QByteArray CelebrationFrames::encoded() const
{
    if (m_image.isNull())
        throw CelebrationError(CelebrationError::Code::invalidValue);
    QByteArray header;
    header.append(magic, 4);
    putU32(header, quint32(m_image.width()));
    putU32(header, quint32(m_image.height()));
    putF64(header, m_duration);
    putU32(header, quint32(m_rectangles.size()));
    for (const QRectF& r : m_rectangles) {
        putF64(header, r.x());
        putF64(header, r.y());
        putF64(header, r.width());
        putF64(header, r.height());
    }
    // 32-bit rows carry no padding, so the pixels are one run.
    const auto pixels = std::size_t(m_image.sizeInBytes());
    // Has to be the exact number of bytes fed in below, since zstd fails the frame when the
    // pledged size and the input differ.
    const std::size_t total = std::size_t(header.size()) + pixels;

    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), &ZSTD_freeCCtx);
    if (!context)
        throw std::bad_alloc();
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, compressionLevel);
    // The decoder refuses a frame that does not state its size.
    ZSTD_CCtx_setPledgedSrcSize(context.get(), total);
    // Room for zstd's worst case on this many bytes; the unused tail is cut off at the end.
    QByteArray out(qsizetype(ZSTD_compressBound(total)), Qt::Uninitialized);
    ZSTD_outBuffer output { out.data(), std::size_t(out.size()), 0 };
    ZSTD_inBuffer first { header.constData(), std::size_t(header.size()), 0 };
    ZSTD_inBuffer second { m_image.constBits(), pixels, 0 };
    for (ZSTD_inBuffer* input : { &first, &second }) {
        const ZSTD_EndDirective directive = input == &second ? ZSTD_e_end : ZSTD_e_continue;
        for (;;) {
            const std::size_t left = ZSTD_compressStream2(context.get(), &output, input, directive);
            if (ZSTD_isError(left))
                throw DecompressionError(ZSTD_getErrorName(left));
            // The header is finished once its input is taken, even if zstd still holds some of it
            // back. The pixels are finished only at 0, when the end of the frame has been written
            // out too.
            if (directive == ZSTD_e_continue ? input->pos == input->size : left == 0)
                break;
        }
    }
    out.truncate(qsizetype(output.pos));
    return out;
}

std::shared_ptr<const CelebrationFrames> CelebrationFrames::decoded(QByteArrayView bytes)
{
    const unsigned long long size = ZSTD_getFrameContentSize(bytes.data(), std::size_t(bytes.size()));
    if (size == ZSTD_CONTENTSIZE_ERROR)
        throw DecompressionError("not a zstd frame");
    if (size == ZSTD_CONTENTSIZE_UNKNOWN)
        throw DecompressionError("the zstd frame does not state its size");
    if (size > largestContent)
        throw DecompressionError("the zstd frame is larger than any sheet");
    // Refuses a cut-off frame as well as bytes after it. An error code also lands here, because it
    // is a huge number that no real size equals.
    if (ZSTD_findFrameCompressedSize(bytes.data(), std::size_t(bytes.size())) != std::size_t(bytes.size()))
        throw DecompressionError("not one whole zstd frame");

    // A frame stating 0 bytes gets this far and is then refused when the reader looks for the
    // magic.
    std::unique_ptr<unsigned char[]> content(new unsigned char[std::max<std::size_t>(size, 1)]);
    const std::size_t written = ZSTD_decompress(content.get(), size, bytes.data(), std::size_t(bytes.size()));
    if (ZSTD_isError(written))
        throw DecompressionError(ZSTD_getErrorName(written));
    if (written != size)
        throw DecompressionError("the zstd frame is shorter than it states");

    Reader reader(content.get(), written);
    if (std::memcmp(reader.take(4), magic, 4) != 0)
        throw CelebrationError(CelebrationError::Code::invalidValue);
    const quint32 width = reader.u32();
    const quint32 height = reader.u32();
    const double duration = reader.f64();
    const quint32 count = reader.u32();
    QList<QRectF> rectangles;
    // Checked before reserving, so a false count cannot ask for a huge list; dividing avoids an
    // overflowing product. With 100 bytes left, at most 3 rectangles are believed.
    if (count > reader.remaining() / rectangleBytes)
        throw CelebrationError(CelebrationError::Code::invalidValue);
    rectangles.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i) {
        const double x = reader.f64();
        const double y = reader.f64();
        const double w = reader.f64();
        const double h = reader.f64();
        rectangles.append(QRectF(x, y, w, h));
    }

    // The sides are bounded before they are multiplied. The remaining bytes must match exactly: a
    // 400 × 200 sheet needs 320000, and one more or less is refused.
    const bool valid = width >= 1 && width <= quint32(largestSide) && height >= 1 && height <= quint32(largestSide)
        && reader.remaining() == std::size_t(width) * 4 * height && duration > 0 && std::isfinite(duration)
        && !rectangles.isEmpty() && std::ranges::all_of(rectangles, insideUnitSquare);
    if (!valid)
        throw CelebrationError(CelebrationError::Code::invalidValue);

    // The pixels begin 24 + 32 × count bytes into the buffer, a multiple of 4 as QImage requires.
    // Since that is not the start of the allocation, the cleanup gets `content.get()` instead of
    // this pointer.
    unsigned char* pixels = const_cast<unsigned char*>(reader.take(reader.remaining()));
    // The image owns the decompressed buffer from here on.
    QImage image(pixels, int(width), int(height), qsizetype(width) * 4, QImage::Format_ARGB32_Premultiplied,
        &freePixels, content.get());
    if (image.isNull())
        throw CelebrationError(CelebrationError::Code::invalidValue);
    // Given up only after the null check, so that a throw before this point still frees the
    // buffer.
    content.release();
    return std::make_shared<const CelebrationFrames>(std::move(image), std::move(rectangles), duration);
}

std::shared_ptr<const CelebrationFrames> CelebrationFrames::read(const QString& path)
{
    // The mapping is needed only during the call: the result lives in its own decompressed buffer.
    const platform::WholeFile file = platform::Files::whole(path, platform::WholeFile::Holding::mapped);
    return decoded(file.bytes());
}

} // namespace veltrin
