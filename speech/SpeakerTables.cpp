/*
 * Reads tables of 32-bit floats from NumPy files into plain vectors and turns matrices from
 * rows-first to columns-first. The one-argument array() checks the header and copies the values;
 * the two-argument one calls it and then checks the count, the only check of a table's size, since
 * the shape in the header is not read. Failures found here are thrown through corrupt() with the
 * path in the message.
 */
#include "speech/SpeakerTables.hpp"

#include "platform/system/Files.hpp"
#include "speech/SpeakerError.hpp"

#include <QByteArray>

#include <cassert>
#include <cstring>

namespace veltrin {

namespace {

constexpr qsizetype headerStart = 10; // magic (6), version (2), header length (2)

SpeakerError corrupt(const QString& path, const char* why)
{
    return SpeakerError(SpeakerError::Code::fileReadCorruptFile,
        QStringLiteral("the table \"%1\" %2").arg(path, QString::fromLatin1(why)));
}

} // namespace

std::vector<float> SpeakerTables::array(const QString& path)
{
    const QByteArray bytes = platform::Files::whole(path).bytes();
    if (bytes.size() < headerStart)
        throw corrupt(path, "is shorter than a header");
    // Through quint8, because a plain char may be signed and a byte from 0x80 up would then turn
    // the sum negative. Bytes 0x76 0x00 give 118, so the values start at 10 + 118 = 128.
    const qsizetype headerLength = qsizetype(quint8(bytes[8])) | qsizetype(quint8(bytes[9])) << 8;
    if (headerStart + headerLength > bytes.size())
        throw corrupt(path, "has a header that runs past its end");
    const QString header = QString::fromUtf8(bytes.mid(headerStart, headerLength));
    if (!header.contains(QStringLiteral("'<f4'")))
        throw corrupt(path, "does not hold little-endian 32-bit floats");
    const qsizetype start = headerStart + headerLength;
    // The division rounds down, which drops a partial last value: 4098 bytes after the header give
    // 1024 floats.
    std::vector<float> values(std::size_t(bytes.size() - start) / sizeof(float));
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the tables are read as this machine's floats");
    // An empty vector's data() may be null, which memcpy must never get, even for no bytes.
    if (!values.empty())
        std::memcpy(values.data(), bytes.constData() + start, values.size() * sizeof(float));
    return values;
}

std::vector<float> SpeakerTables::array(const QString& path, std::size_t count)
{
    std::vector<float> values = array(path);
    if (values.size() != count)
        throw corrupt(path, "does not hold as many values as its table has");
    return values;
}

SpeakerTables SpeakerTables::read(const QString& folder)
{
    const auto path = [&folder](const char* name) { return folder + QLatin1Char('/') + QLatin1String(name); };
    SpeakerTables tables;
    // The count is checked before the transpose, whose own size check is only an assert.
    tables.filters = transposed(array(path("mel_filters.npy"), 128 * 257), 128, 257);
    tables.projection = transposed(array(path("projection.npy"), 512 * 1024), 512, 1024);
    tables.silence = array(path("silence.npy"), 512);
    return tables;
}

std::vector<float> transposed(std::span<const float> m, int rows, int columns)
{
    assert(m.size() == std::size_t(rows) * std::size_t(columns));
    // A 2 × 3 matrix 1 2 3 4 5 6 becomes the 3 × 2 matrix 1 4 2 5 3 6.
    std::vector<float> result(m.size());
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j)
            result[std::size_t(j) * std::size_t(rows) + std::size_t(i)]
                = m[std::size_t(i) * std::size_t(columns) + std::size_t(j)];
    }
    return result;
}

} // namespace veltrin
