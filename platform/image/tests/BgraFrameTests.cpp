/*
 * Checks that a frame shares an image's pixels and outlives it, and that wrong formats and
 * impossible geometry throw ImageError. The geometry cases build frames directly on a 64-byte
 * buffer, without any QImage.
 */
#include "platform/image/BgraFrame.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

using veltrin::platform::BgraFrame;
using veltrin::platform::Colorimetry;
using veltrin::platform::ImageError;

namespace {

TEST(BgraFrame, SharesAnImagesPixelsAndKeepsThemAlive)
{
    const std::uint8_t* bits = nullptr;
    auto frame = [&] {
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(Qt::black);
        image.setPixel(2, 1, qRgb(204, 69, 0));
        bits = image.constBits();
        return BgraFrame::fromImage(image, Colorimetry { 1, 1, 1 });
    }(); // the image itself is gone; the frame's owner holds its pixels

    // The same address proves that nothing was copied on the way into the frame.
    EXPECT_EQ(frame.pixels(), bits);
    ASSERT_EQ(frame.width(), 3);
    ASSERT_EQ(frame.height(), 2);
    EXPECT_GE(frame.bytesPerRow(), 12);
    // The third pixel of the second row. qRgb(204, 69, 0) is opaque, so blue, green, red, alpha
    // read 0, 69, 204, 255.
    const std::uint8_t* pixel = frame.row(1) + 2 * 4;
    EXPECT_EQ(
        (std::array { pixel[0], pixel[1], pixel[2], pixel[3] }), (std::array<std::uint8_t, 4> { 0, 69, 204, 255 }));
    EXPECT_TRUE(frame.colorimetry().complete());
}

TEST(BgraFrame, RefusesPicturesThatAreNotBgra)
{
    for (QImage::Format format :
        { QImage::Format_RGBA8888, QImage::Format_RGB888, QImage::Format_Grayscale8, QImage::Format_RGB16 }) {
        QImage image(4, 4, format);
        EXPECT_THROW((void)BgraFrame::fromImage(image), ImageError) << format;
    }
    EXPECT_THROW((void)BgraFrame::fromImage(QImage()), ImageError);
}

TEST(BgraFrame, RefusesImpossibleGeometry)
{
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(64);
    struct Case {
        int width, height;
        std::ptrdiff_t bytesPerRow;
    };
    // The first three cases fail on size alone, as their rows are long enough; the last is one
    // byte short of 4 × 4.
    for (Case c : { Case { 0, 1, 16 }, Case { 1, 0, 16 }, Case { -1, 1, 16 }, Case { 4, 1, 15 } }) {
        EXPECT_THROW(BgraFrame(c.width, c.height, c.bytesPerRow, bytes->data(), bytes), ImageError)
            << c.width << " x " << c.height << " / " << c.bytesPerRow;
    }
    EXPECT_THROW(BgraFrame(1, 1, 4, nullptr, bytes), ImageError);
    // Two pixels need 8 bytes, so 24 of each row's 32 are padding, and row(1) has to step by the
    // stride.
    const BgraFrame padded(2, 2, 32, bytes->data(), bytes);
    EXPECT_EQ(padded.row(1), bytes->data() + 32);
    EXPECT_FALSE(padded.colorimetry().complete());
}

} // namespace
