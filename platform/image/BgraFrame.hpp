#pragma once
// An immutable picture of 32-bit pixels laid out B, G, R, A in memory, as
// cameras hand them over and as the face models read them.
//
// Contract
// - A frame never copies its pixels: it points into memory that its owner
//   keeps alive (a capture buffer, a QImage), and copies of the frame share
//   that owner. The pixels are never written through a frame.
// - Width and height are at least 1, and a row holds at least 4 × width
//   bytes; anything else throws `ImageError` when the frame is made.
// - `fromImage` takes the QImage formats whose bytes are B, G, R, A on this
//   machine (RGB32, ARGB32, ARGB32 premultiplied) and refuses every other
//   format with `ImageError`.
// - Colour properties travel with the frame as ISO/IEC 23091-4 (H.273) code
//   points; each one is absent when the source did not say.
// - Safe to read from any thread.

#include <QImage>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace veltrin::platform {

class ImageError : public std::runtime_error {
public:
    explicit ImageError(const std::string& reason);
};

struct Colorimetry {
    std::optional<int> primaries;
    std::optional<int> transfer;
    std::optional<int> matrix;

    [[nodiscard]] bool complete() const { return primaries && transfer && matrix; }
    friend bool operator==(const Colorimetry&, const Colorimetry&) = default;
};

class BgraFrame {
public:
    BgraFrame(int width, int height, std::ptrdiff_t bytesPerRow, const std::uint8_t* pixels,
        std::shared_ptr<const void> owner, Colorimetry colorimetry = {});

    [[nodiscard]] static BgraFrame fromImage(const QImage& image, Colorimetry colorimetry = {});

    [[nodiscard]] int width() const { return m_width; }
    [[nodiscard]] int height() const { return m_height; }
    [[nodiscard]] std::ptrdiff_t bytesPerRow() const { return m_bytesPerRow; }
    [[nodiscard]] const std::uint8_t* pixels() const { return m_pixels; }
    [[nodiscard]] const std::uint8_t* row(int y) const { return m_pixels + y * m_bytesPerRow; }
    [[nodiscard]] const Colorimetry& colorimetry() const { return m_colorimetry; }

private:
    int m_width;
    int m_height;
    std::ptrdiff_t m_bytesPerRow;
    const std::uint8_t* m_pixels;
    std::shared_ptr<const void> m_owner;
    Colorimetry m_colorimetry;
};

} // namespace veltrin::platform
