/*
 * Builds frames that point into pixels held by someone else, refusing a size, stride or layout
 * that readers could not walk. fromImage checks the format of a Qt picture, then goes through the
 * same constructor as camera memory would, so its geometry checks hold for both.
 */
#include "platform/image/BgraFrame.hpp"

#include <QSysInfo>

#include <utility>

namespace veltrin::platform {

ImageError::ImageError(const std::string& reason)
    : std::runtime_error(reason)
{
}

BgraFrame::BgraFrame(int width, int height, std::ptrdiff_t bytesPerRow, const std::uint8_t* pixels,
    std::shared_ptr<const void> owner, Colorimetry colorimetry)
    : m_width(width)
    , m_height(height)
    , m_bytesPerRow(bytesPerRow)
    , m_pixels(pixels)
    , m_owner(std::move(owner))
    , m_colorimetry(colorimetry)
{
    if (width < 1 || height < 1)
        throw ImageError("a frame of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    // The width is widened before the multiplication, so a large one cannot overflow int. Four
    // pixels need 16 bytes: 15 is refused, and anything above 16 is padding.
    if (bytesPerRow < std::ptrdiff_t(width) * 4)
        throw ImageError(
            "a row of " + std::to_string(bytesPerRow) + " bytes cannot hold " + std::to_string(width) + " pixels");
    if (!pixels)
        throw ImageError("a frame without pixels");
}

BgraFrame BgraFrame::fromImage(const QImage& image, Colorimetry colorimetry)
{
    static_assert(QSysInfo::ByteOrder == QSysInfo::LittleEndian,
        "32-bit QImage formats are B, G, R, A in memory only on little-endian machines");
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        break;
    // A null QImage has an invalid format, so it ends here as well.
    default:
        throw ImageError("a picture of QImage format " + std::to_string(int(image.format())) + " is not B, G, R, A");
    }
    // The owner holds a shallow copy, so the pixels live as long as any frame.
    auto owner = std::make_shared<const QImage>(image);
    const std::uint8_t* pixels = owner->constBits();
    return BgraFrame(owner->width(), owner->height(), owner->bytesPerLine(), pixels, owner, colorimetry);
}

} // namespace veltrin::platform
