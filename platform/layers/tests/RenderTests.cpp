#include "platform/layers/Animation.hpp"
#include "platform/layers/GradientLayer.hpp"
#include "platform/layers/ImageBlur.hpp"
#include "platform/layers/Layer.hpp"
#include "platform/layers/LayerRenderer.hpp"
#include "platform/layers/LayerView.hpp"
#include "platform/layers/ShapeLayer.hpp"
#include "platform/layers/VectorState.hpp"
#include "platform/layers/tests/ManualMediaClock.hpp"
#include "tests/support/EventLoop.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QQuickItem>
#include <QQuickWindow>

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <optional>
#include <random>

using namespace veltrin::platform;
using veltrin::testing::ManualMediaClock;

namespace {

std::shared_ptr<Layer> box(const QRectF& frame, const QColor& color)
{
    auto layer = Layer::make();
    layer->setFrame(frame);
    layer->setBackgroundColor(color);
    return layer;
}

QColor at(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

TEST(Renderer, makesAPremultipliedImageAtTheScale)
{
    const auto top = box({ 0, 0, 10, 10 }, Qt::red);
    const QImage image = LayerRenderer::render(*top, 0, { 10, 10 }, 2.0);
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(image.size(), QSize(20, 20));
    EXPECT_EQ(at(image, 19, 19), QColor(Qt::red));
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Whether the upper halves of the vector registers are in use, where the
// processor can say (XGETBV with ECX = 1 reports the state components in use).
std::optional<bool> upperVectorStateInUse()
{
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx"))
        return std::nullopt;
    unsigned a = 0, b = 0, c = 0, d = 0;
    __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0xD), "c"(1));
    if (!(a & (1u << 2)))
        return std::nullopt;
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return (low & (1u << 2)) != 0;
}

// Qt's fills leave the wide registers in use, which slows every legacy SSE
// instruction after them (the scenes' exp and pow most); the renderer and
// the blur hand them back clean, whatever they drew.
TEST(Renderer, leavesTheWideVectorRegistersCleanForTheArithmeticAfterIt)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    const std::optional<bool> afterFill = upperVectorStateInUse();
    if (!afterFill || !*afterFill)
        GTEST_SKIP() << "the processor cannot say, or Qt's fill leaves the registers clean here";
    clearUpperVectorState();
    ASSERT_EQ(upperVectorStateInUse(), false);

    const auto top = box({ 0, 0, 40, 40 }, Qt::blue);
    top->addSublayer(box({ 5, 5, 20, 20 }, Qt::green));
    auto dot = box({ 30, 30, 2, 2 }, Qt::black);
    dot->setCornerRadius(1);
    top->addSublayer(dot);
    auto line = ShapeLayer::make();
    QPainterPath path(QPointF(1, 1));
    path.lineTo(38, 20);
    line->setPath(path);
    line->setStrokeColor(Qt::white);
    line->setLineWidth(3);
    top->addSublayer(line);
    image.fill(Qt::red);
    EXPECT_FALSE(LayerRenderer::render(*top, 0, { 40, 40 }, 2.0).isNull());
    EXPECT_EQ(upperVectorStateInUse(), false) << "after render";

    image.fill(Qt::red);
    {
        QPainter painter(&image);
        LayerRenderer::paint(painter, *top, 0, 1.0);
        EXPECT_EQ(upperVectorStateInUse(), false) << "after paint";
    }
    image.fill(Qt::red);
    blurImage(image, 4);
    EXPECT_EQ(upperVectorStateInUse(), false) << "after a blur";
}
#endif

TEST(Renderer, groupOpacityFadesOverlapsAsOne)
{
    const auto top = Layer::make();
    top->setFrame({ 0, 0, 100, 100 });
    top->setOpacity(0.5);
    top->addSublayer(box({ 0, 0, 60, 100 }, Qt::red));
    top->addSublayer(box({ 40, 0, 60, 100 }, Qt::red));
    const QImage image = LayerRenderer::render(*top, 0, { 100, 100 }, 1.0);
    EXPECT_NEAR(at(image, 50, 50).alphaF(), 0.5, 0.01); // the overlap is not darker
    EXPECT_NEAR(at(image, 10, 50).alphaF(), 0.5, 0.01);
    EXPECT_EQ(at(image, 50, 50).red(), 255);
}

TEST(Renderer, aGroupOfTheNextFrameStartsClearAndNestedGroupsKeepTheirOwn)
{
    // Two frames of the same size: the second group must not show the first's red.
    const auto first = Layer::make();
    first->setFrame({ 0, 0, 100, 100 });
    first->setOpacity(0.5);
    first->addSublayer(box({ 0, 0, 100, 100 }, Qt::red));
    first->addSublayer(box({ 0, 0, 10, 10 }, Qt::red));
    (void)LayerRenderer::render(*first, 0, { 100, 100 }, 1.0);

    const auto second = Layer::make();
    second->setFrame({ 0, 0, 100, 100 });
    second->setOpacity(0.5);
    const auto inner = Layer::make();
    inner->setFrame({ 0, 0, 100, 100 });
    inner->setOpacity(0.5);
    inner->addSublayer(box({ 50, 0, 50, 100 }, Qt::blue));
    inner->addSublayer(box({ 60, 0, 10, 10 }, Qt::blue));
    second->addSublayer(inner);
    second->addSublayer(box({ 0, 0, 10, 10 }, Qt::green));
    const QImage image = LayerRenderer::render(*second, 0, { 100, 100 }, 1.0);
    EXPECT_EQ(at(image, 30, 50).alpha(), 0);
    EXPECT_NEAR(at(image, 75, 50).alphaF(), 0.25, 0.01);
    EXPECT_EQ(at(image, 75, 50).blue(), 255);
    EXPECT_NEAR(at(image, 5, 5).alphaF(), 0.5, 0.01);
    EXPECT_EQ(at(image, 5, 5).green(), 255);
}

TEST(Blur, spreadsASquareEvenlyAndFadesAtTheImagesEdges)
{
    for (const double radius : { 1.0, 3.0, 8.0, 20.0 }) {
        QImage dot(81, 61, QImage::Format_ARGB32_Premultiplied);
        dot.fill(Qt::transparent);
        for (int y = 26; y <= 34; ++y)
            for (int x = 36; x <= 44; ++x)
                dot.setPixel(x, y, qRgba(255, 255, 255, 255));
        blurImage(dot, radius);
        const auto alpha = [&](int x, int y) { return qAlpha(dot.pixel(x, y)); };
        for (int d = 1; d < 20; ++d) {
            EXPECT_EQ(alpha(40 - d, 30), alpha(40 + d, 30)) << radius << " " << d;
            EXPECT_EQ(alpha(40, 30 - d), alpha(40, 30 + d)) << radius << " " << d;
            EXPECT_LE(alpha(40 + d, 30), alpha(40 + d - 1, 30)) << radius << " " << d;
        }
        EXPECT_EQ(alpha(0, 0), 0) << radius;
        EXPECT_GT(alpha(40, 30), alpha(44 + int(radius), 30)) << radius;
        EXPECT_GT(alpha(44 + int(radius) / 2, 30), 0) << radius;

        // A full image keeps its middle and fades toward its edges and corners.
        QImage full(81, 61, QImage::Format_ARGB32_Premultiplied);
        full.fill(Qt::white);
        blurImage(full, radius);
        EXPECT_GE(qAlpha(full.pixel(40, 30)), 254) << radius;
        EXPECT_LT(qAlpha(full.pixel(0, 30)), 200) << radius;
        EXPECT_LT(qAlpha(full.pixel(0, 0)), qAlpha(full.pixel(0, 30))) << radius;
        EXPECT_EQ(qAlpha(full.pixel(0, 30)), qAlpha(full.pixel(80, 30))) << radius;
    }
}

// The blur against a plain one: three passes each way of a box of
// half-width r, transparent beyond the edges, each sum divided with the
// remainder dropped, r from the radius as the header gives it.
QImage plainlyBlurred(QImage image, double radius)
{
    const double sigma = radius / 2.0;
    const int r = std::max(1, int(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
    const int window = 2 * r + 1;
    for (int pass = 0; pass < 6; ++pass) {
        const bool vertical = pass % 2 == 1;
        const QImage in = image;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                int sum[4] = { 0, 0, 0, 0 };
                for (int d = -r; d <= r; ++d) {
                    const int u = vertical ? x : x + d;
                    const int v = vertical ? y + d : y;
                    if (u < 0 || v < 0 || u >= image.width() || v >= image.height())
                        continue;
                    const QRgb p = in.pixel(u, v);
                    sum[0] += qAlpha(p);
                    sum[1] += qRed(p);
                    sum[2] += qGreen(p);
                    sum[3] += qBlue(p);
                }
                image.setPixel(x, y, qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window));
            }
        }
    }
    return image;
}

TEST(Blur, givesWhatAPlainBoxBlurGivesForEveryRadiusAndSize)
{
    std::mt19937 random(7);
    const struct {
        int width, height;
        double radius;
    } cases[] = { { 37, 23, 0.5 }, { 64, 48, 3 }, { 50, 71, 8.4 }, { 90, 40, 20 }, { 5, 3, 20 }, { 1, 60, 6 },
        { 200, 9, 45 } };
    for (const auto& one : cases) {
        QImage image(one.width, one.height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < one.height; ++y) {
            for (int x = 0; x < one.width; ++x) {
                const int a = int(random() % 256);
                // Mostly opaque or clear, as shapes are; a few of every value.
                const int alpha = random() % 4 == 0 ? a : (a < 128 ? 0 : 255);
                const auto channel = [&] { return alpha == 0 ? 0 : int(random() % unsigned(alpha + 1)); };
                image.setPixel(x, y, qRgba(channel(), channel(), channel(), alpha));
            }
        }
        const QImage expected = plainlyBlurred(image, one.radius);
        blurImage(image, one.radius);
        EXPECT_EQ(image, expected) << one.width << "x" << one.height << " radius " << one.radius;
    }
}

// Round dots are drawn from kept copies once they have been seen before; a
// copy must lay the pixels the painter's own circle lays: at fractions of a
// pixel, scaled, faded, in a faded group, clipped and overlapping.
TEST(Renderer, drawsARoundDotSeenBeforeAsThePainterDrawsIt)
{
    const auto top = Layer::make();
    top->setFrame({ 0, 0, 120, 90 });
    const auto clipped = box({ 60, 0, 40, 40 }, Qt::transparent);
    clipped->setMasksToBounds(true);
    clipped->setCornerRadius(9);
    const auto faded = box({ 0, 50, 120, 40 }, Qt::transparent);
    faded->setOpacity(0.7);
    faded->addSublayer(box({ 0, 0, 4, 4 }, Qt::white)); // makes it a group
    top->addSublayer(clipped);
    top->addSublayer(faded);
    for (int i = 0; i < 60; ++i) {
        const double side = 1.5 + (i % 7) * 0.9;
        auto dot = box({ 3.3 + (i % 12) * 7.77, 2.1 + (i / 12) * 7.31, side, side },
            QColor::fromRgbF(float(i % 3) / 2, 0.3f, float(i % 5) / 4, i % 4 == 0 ? 0.5f : 1.0f));
        dot->setCornerRadius(side / 2);
        if (i % 3 == 0)
            dot->setOpacity(0.35 + 0.1 * (i % 5));
        if (i % 4 == 1)
            dot->setTransform(LayerTransform::scaled(0.6 + 0.2 * (i % 3)));
        (i % 5 == 2 ? clipped : i % 5 == 4 ? faded : top)->addSublayer(dot);
    }
    const QImage first = LayerRenderer::render(*top, 0, { 120, 90 }, 2.0);
    for (int frame = 0; frame < 2; ++frame)
        EXPECT_EQ(LayerRenderer::render(*top, 0, { 120, 90 }, 2.0), first) << frame;
    // The copies were drawn: a dot moved by a whole pixel is a new dot, and
    // still the painter's.
    top->setPosition(top->position() + QPointF(0.5, 0.5));
    const QImage moved = LayerRenderer::render(*top, 0, { 120, 90 }, 2.0);
    EXPECT_EQ(LayerRenderer::render(*top, 0, { 120, 90 }, 2.0), moved);
    EXPECT_EQ(moved.copy(1, 1, 239, 179), first.copy(0, 0, 239, 179));
}

// A frame makes only so many copies: when hundreds of dots come to rest at
// once, some frames draw a mix of copies and circles, and every one of them
// shows what the first showed.
// 600 round dots of many colours on a 160 × 120 layer, faded by `opacity`.
std::shared_ptr<Layer> sixHundredDots(const std::function<double(int)>& opacity)
{
    const auto top = Layer::make();
    top->setFrame({ 0, 0, 160, 120 });
    for (int i = 0; i < 600; ++i) {
        auto dot = box({ 1.37 + (i % 30) * 5.21, 1.11 + (i / 30) * 5.83, 2, 2 }, QColor(20 + i % 200, 40, 90));
        dot->setCornerRadius(1);
        dot->setOpacity(opacity(i));
        top->addSublayer(dot);
    }
    return top;
}

TEST(Renderer, dotsComingToRestByTheHundredKeepTheirPixelsWhileTheirCopiesAreMade)
{
    const auto top = sixHundredDots([](int i) { return 0.4 + 0.1 * (i % 6); });
    const QImage first = LayerRenderer::render(*top, 0, { 160, 120 }, 2.0);
    for (int frame = 0; frame < 7; ++frame)
        ASSERT_EQ(LayerRenderer::render(*top, 0, { 160, 120 }, 2.0), first) << frame;
}

// Dots that stop being drawn by the hundred (their scene fades out) have
// their copies freed over several frames; dots seen again meanwhile still
// show the painter's pixels.
TEST(Renderer, dotsLeftByTheHundredComeBackTheSameWhileTheirCopiesAreFreed)
{
    const auto top = sixHundredDots([](int) { return 1.0; });
    const auto empty = Layer::make();
    empty->setFrame({ 0, 0, 160, 120 });
    const QImage first = LayerRenderer::render(*top, 0, { 160, 120 }, 2.0);
    for (int frame = 0; frame < 7; ++frame)
        (void)LayerRenderer::render(*top, 0, { 160, 120 }, 2.0); // every copy made
    for (int gap = 9; gap < 14; ++gap) {
        for (int frame = 0; frame < gap; ++frame)
            (void)LayerRenderer::render(*empty, 0, { 160, 120 }, 2.0);
        ASSERT_EQ(LayerRenderer::render(*top, 0, { 160, 120 }, 2.0), first) << gap;
    }
}

BasicAnimation fromOneSecond(const QString& keyPath, double from, double to, double duration)
{
    BasicAnimation animation;
    animation.keyPath = keyPath;
    animation.from = from;
    animation.to = to;
    animation.duration = duration;
    animation.beginTime = 1.0;
    return animation;
}

// A scene at rest fading out: red and blue boxes and a few dots under a
// layer whose opacity goes from 1 to 0 over a second from t = 1.
std::shared_ptr<Layer> sceneFadingOut()
{
    const auto top = Layer::make();
    top->setFrame({ 0, 0, 100, 80 });
    const auto scene = box({ 10, 0, 80, 80 }, Qt::transparent);
    scene->addSublayer(box({ 0, 10, 50, 40 }, Qt::red));
    scene->addSublayer(box({ 30, 30, 40, 40 }, QColor(0, 0, 255, 160)));
    for (int i = 0; i < 8; ++i) {
        auto dot = box({ 3.3 + i * 9.1, 60.7, 3, 3 }, Qt::darkGreen);
        dot->setCornerRadius(1.5);
        scene->addSublayer(dot);
    }
    scene->addAnimation(fromOneSecond(QStringLiteral("opacity"), 1.0, 0.0, 1.0), QStringLiteral("fade"));
    top->addSublayer(scene);
    return top;
}

// The drawing of a group that stands still is kept from frame to frame;
// each frame still shows what a tree drawn for the first time shows, and
// any change under the group (or to its place) shows on the next frame.
TEST(Renderer, aFadingGroupAtRestIsDrawnOnceAndRedrawnWhenItsTreeChanges)
{
    const auto fresh = [](double t, const std::function<void(Layer&)>& change) {
        const auto tree = sceneFadingOut();
        change(*tree->sublayers().front());
        return LayerRenderer::render(*tree, t, { 100, 80 }, 2.0);
    };
    const struct {
        const char* name;
        std::function<void(Layer&)> change;
    } cases[] = {
        { "nothing", [](Layer&) {} },
        { "a sublayer's colour", [](Layer& scene) { scene.sublayers()[0]->setBackgroundColor(Qt::yellow); } },
        { "a sublayer added",
            [](Layer& scene) {
                scene.addSublayer(box({ 60, 0, 20, 20 }, Qt::magenta));
            } },
        { "a sublayer removed", [](Layer& scene) { scene.sublayers()[1]->removeFromSuperlayer(); } },
        { "a sublayer's animation",
            [](Layer& scene) {
                scene.sublayers()[0]->addAnimation(
                    fromOneSecond(QStringLiteral("position.x"), 0.0, 40.0, 2.0), QStringLiteral("slide"));
            } },
        { "the group moved", [](Layer& scene) { scene.setPosition(scene.position() + QPointF(3.5, 0)); } },
    };
    for (const auto& c : cases) {
        const auto tree = sceneFadingOut();
        Layer& scene = *tree->sublayers().front();
        for (const double t : { 1.0, 1.2, 1.4 }) // the first frame of the fade, then two that lay it down
            ASSERT_EQ(LayerRenderer::render(*tree, t, { 100, 80 }, 2.0), fresh(t, [](Layer&) {})) << c.name << t;
        c.change(scene);
        for (const double t : { 1.6, 1.8 })
            EXPECT_EQ(LayerRenderer::render(*tree, t, { 100, 80 }, 2.0), fresh(t, c.change)) << c.name << t;
    }
}

TEST(Renderer, borderLiesAboveSublayers)
{
    const auto top = box({ 0, 0, 100, 100 }, Qt::white);
    top->setBorderWidth(10);
    top->setBorderColor(Qt::black);
    top->addSublayer(box({ 0, 0, 100, 100 }, Qt::red));
    const QImage image = LayerRenderer::render(*top, 0, { 100, 100 }, 1.0);
    EXPECT_EQ(at(image, 5, 50), QColor(Qt::black));
    EXPECT_EQ(at(image, 50, 50), QColor(Qt::red));
}

TEST(Renderer, maskShowsTheLayerWhereItsAlphaIs)
{
    const auto top = box({ 0, 0, 100, 100 }, Qt::red);
    top->addSublayer(box({ 0, 0, 100, 50 }, Qt::blue));
    top->setMask(box({ 0, 0, 50, 100 }, QColor(0, 0, 0, 128)));
    const QImage image = LayerRenderer::render(*top, 0, { 100, 100 }, 1.0);
    EXPECT_NEAR(at(image, 25, 75).alphaF(), 0.5, 0.01);
    EXPECT_EQ(at(image, 25, 75).red(), 255);
    EXPECT_EQ(at(image, 25, 25).blue(), 255);
    EXPECT_EQ(at(image, 75, 75).alpha(), 0);
}

TEST(Renderer, masksToBoundsClipsToTheRoundedCorners)
{
    const auto top = box({ 0, 0, 100, 100 }, Qt::transparent);
    top->setCornerRadius(30);
    top->setMasksToBounds(true);
    top->addSublayer(box({ 0, 0, 100, 100 }, Qt::green));
    const QImage image = LayerRenderer::render(*top, 0, { 100, 100 }, 1.0);
    EXPECT_EQ(at(image, 2, 2).alpha(), 0);
    EXPECT_EQ(at(image, 50, 50), QColor(Qt::green));
}

TEST(Renderer, contentsRectPicksPartOfTheImage)
{
    QImage contents(20, 10, QImage::Format_ARGB32_Premultiplied);
    contents.fill(Qt::red);
    for (int y = 0; y < 10; ++y)
        for (int x = 10; x < 20; ++x)
            contents.setPixelColor(x, y, Qt::blue);
    const auto top = Layer::make();
    top->setFrame({ 0, 0, 40, 40 });
    top->setContents(contents);
    top->setContentsRect({ 0.5, 0, 0.5, 1 });
    const QImage image = LayerRenderer::render(*top, 0, { 40, 40 }, 1.0);
    EXPECT_EQ(at(image, 2, 20), QColor(Qt::blue));
    EXPECT_EQ(at(image, 38, 20), QColor(Qt::blue));
}

TEST(Renderer, strokeEndTrimsThePath)
{
    const auto shape = ShapeLayer::make();
    shape->setFrame({ 0, 0, 100, 100 });
    QPainterPath line;
    line.moveTo(0, 50);
    line.lineTo(100, 50);
    shape->setPath(line);
    shape->setFillColor(Qt::transparent);
    shape->setStrokeColor(Qt::black);
    shape->setLineWidth(4);
    shape->setStrokeEnd(0.5);
    const QImage image = LayerRenderer::render(*shape, 0, { 100, 100 }, 1.0);
    EXPECT_EQ(at(image, 25, 50).alpha(), 255);
    EXPECT_EQ(at(image, 75, 50).alpha(), 0);
    EXPECT_EQ(at(image, 0, 50).alpha(), 255); // butt cap: nothing before the start
}

TEST(Renderer, dashLengthsAreInPoints)
{
    const auto shape = ShapeLayer::make();
    shape->setFrame({ 0, 0, 100, 20 });
    QPainterPath line;
    line.moveTo(0, 10);
    line.lineTo(100, 10);
    shape->setPath(line);
    shape->setStrokeColor(Qt::black);
    shape->setLineWidth(4);
    shape->setLineDashPattern({ 10, 10 });
    const QImage image = LayerRenderer::render(*shape, 0, { 100, 20 }, 1.0);
    EXPECT_EQ(at(image, 5, 10).alpha(), 255);
    EXPECT_EQ(at(image, 15, 10).alpha(), 0);
    EXPECT_EQ(at(image, 25, 10).alpha(), 255);
}

TEST(Renderer, gradientRunsFromStartToEnd)
{
    const auto g = GradientLayer::make();
    g->setFrame({ 0, 0, 100, 10 });
    g->setColors({ Qt::black, Qt::white });
    g->setStartPoint({ 0, 0.5 });
    g->setEndPoint({ 1, 0.5 });
    const QImage image = LayerRenderer::render(*g, 0, { 100, 10 }, 1.0);
    EXPECT_LT(at(image, 2, 5).red(), 20);
    EXPECT_GT(at(image, 97, 5).red(), 235);
    EXPECT_NEAR(at(image, 50, 5).red(), 128, 6);
}

// A white card at (20, 20, 40, 40) casting a hard black shadow 30 points right.
auto shadowedCard()
{
    auto card = box({ 20, 20, 40, 40 }, Qt::white);
    card->setShadowOpacity(1.0);
    card->setShadowRadius(0.0);
    card->setShadowOffset({ 30, 0 });
    return card;
}

TEST(Renderer, shadowFallsAtTheOffset)
{
    const auto top = Layer::make();
    top->setFrame({ 0, 0, 100, 100 });
    top->addSublayer(shadowedCard());
    const QImage image = LayerRenderer::render(*top, 0, { 100, 100 }, 1.0);
    EXPECT_EQ(at(image, 80, 40), QColor(Qt::black));
    EXPECT_EQ(at(image, 40, 40), QColor(Qt::white));
    EXPECT_EQ(at(image, 95, 40).alpha(), 0);
}

TEST(Renderer, aLayersOpacityFadesItsShadowToo)
{
    for (const bool withSublayer : { false, true }) {
        const auto top = Layer::make();
        top->setFrame({ 0, 0, 100, 100 });
        const auto card = shadowedCard();
        card->setOpacity(0.5);
        if (withSublayer)
            card->addSublayer(box({ 0, 0, 10, 10 }, Qt::red)); // makes the card a group
        top->addSublayer(card);
        const QImage image = LayerRenderer::render(*top, 0, { 100, 100 }, 1.0);
        EXPECT_NEAR(at(image, 80, 40).alphaF(), 0.5, 0.01) << withSublayer;
        EXPECT_NEAR(at(image, 40, 40).alphaF(), 0.5, 0.01) << withSublayer;
    }
}

// A soft shadow and a masked layer are drawn only over the part of the
// frame they reach: the same tree placed elsewhere in a larger frame gives
// the same pixels, the blur's soft edge included.
TEST(Renderer, drawsSoftShadowsAndMasksTheSameWhereverTheyLie)
{
    auto tree = [](QPointF origin) {
        const auto top = Layer::make();
        top->setFrame({ 0, 0, 400, 300 });
        const auto card = box({ origin.x(), origin.y(), 40, 30 }, Qt::white);
        card->setShadowOpacity(0.8);
        card->setShadowRadius(6);
        card->setShadowOffset({ 3, 5 });
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(0, 0, 40, 30), 8, 8);
        card->setShadowPath(rounded);
        const auto masked = box({ origin.x() + 60, origin.y(), 30, 30 }, Qt::red);
        QImage disc(30, 30, QImage::Format_ARGB32_Premultiplied);
        disc.fill(Qt::transparent);
        {
            QPainter p(&disc);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(Qt::black);
            p.drawEllipse(QRectF(0, 0, 30, 30));
        }
        const auto mask = Layer::make();
        mask->setFrame({ 0, 0, 30, 30 });
        mask->setContents(disc);
        masked->setMask(mask);
        top->addSublayer(card);
        top->addSublayer(masked);
        return top;
    };
    const QImage near = LayerRenderer::render(*tree({ 30, 30 }), 0, { 400, 300 }, 2.0);
    const QImage far = LayerRenderer::render(*tree({ 230, 180 }), 0, { 400, 300 }, 2.0);
    EXPECT_EQ(near.copy(0, 0, 300, 200), far.copy(400, 300, 300, 200));
    // The shadow's soft edge is there, beyond the card, and fades out.
    EXPECT_GT(at(near, 2 * 75, 2 * 45).alpha(), 0);
    EXPECT_EQ(at(near, 2 * 100, 2 * 100).alpha(), 0);
    // The mask cuts the red square to its disc.
    EXPECT_EQ(at(near, 2 * 105, 2 * 45), QColor(Qt::red));
    EXPECT_EQ(at(near, 2 * 91, 2 * 31).alpha(), 0);
}

// Blurred shadows are kept between frames; whatever they depend on changing
// draws them anew.
TEST(Renderer, redrawsAKeptShadowWhenItsColourPathOrPlaceChanges)
{
    const auto top = Layer::make();
    top->setFrame({ 0, 0, 100, 100 });
    const auto card = box({ 10, 10, 20, 20 }, Qt::transparent);
    card->setShadowOpacity(1);
    card->setShadowRadius(2);
    card->setShadowOffset({ 0, 0 });
    QPainterPath square;
    square.addRect(QRectF(0, 0, 20, 20));
    card->setShadowPath(square);
    card->setShadowColor(Qt::red);
    top->addSublayer(card);
    const auto render = [&] { return LayerRenderer::render(*top, 0, { 100, 100 }, 1.0); };
    EXPECT_EQ(at(render(), 20, 20), QColor(Qt::red));
    EXPECT_EQ(at(render(), 20, 20), QColor(Qt::red));
    card->setShadowColor(Qt::blue);
    EXPECT_EQ(at(render(), 20, 20), QColor(Qt::blue));
    card->setPosition({ 70, 70 });
    EXPECT_EQ(at(render(), 20, 20).alpha(), 0);
    EXPECT_EQ(at(render(), 70, 70), QColor(Qt::blue));
    QPainterPath wide;
    wide.addRect(QRectF(-20, 0, 40, 20));
    card->setShadowPath(wide);
    EXPECT_EQ(at(render(), 45, 70), QColor(Qt::blue));
}

TEST(Renderer, drawsPresentationValues)
{
    ManualMediaClock clock(10.0);
    const auto top = box({ 0, 0, 100, 100 }, Qt::red);
    BasicAnimation move;
    move.keyPath = QStringLiteral("position.x");
    move.from = 150.0;
    move.to = 250.0;
    move.duration = 1.0;
    top->addAnimation(move);
    EXPECT_EQ(at(LayerRenderer::render(*top, 10.0, { 100, 100 }, 1.0), 50, 50).alpha(), 0);
    EXPECT_EQ(at(LayerRenderer::render(*top, 12.0, { 100, 100 }, 1.0), 50, 50), QColor(Qt::red));
}

TEST(LayerView, drivesTheTreeOnFramesAndPausesWhenNothingMoves)
{
    ManualMediaClock clock(10.0);
    QQuickWindow window;
    window.resize(100, 100);
    auto* view = new LayerView(window.contentItem());
    view->setSize({ 100, 100 });
    const auto top = box({ 0, 0, 100, 100 }, Qt::red);
    BasicAnimation fade;
    fade.keyPath = QStringLiteral("opacity");
    fade.from = 0.0;
    fade.to = 1.0;
    fade.duration = 1.0;
    top->addAnimation(fade, QStringLiteral("fade"));
    view->setRoot(top);
    window.show();
    EXPECT_TRUE(view->isRunning());
    clock.advance(2.0);
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return !view->isRunning(); }));
    EXPECT_EQ(top->animationCount(), 0);
    top->addAnimation(fade, QStringLiteral("fade"));
    EXPECT_TRUE(view->isRunning()); // a change wakes it
    EXPECT_GT(window.grabWindow().pixelColor(50, 50).green(), 245); // opacity 0 over the white window
    clock.advance(0.5);
    EXPECT_NEAR(window.grabWindow().pixelColor(50, 50).green(), 128, 8); // half-faded red
}

// The view shows the tree as the renderer draws it, over what is beneath.
TEST(LayerView, showsThePixelsTheRendererDraws)
{
    QQuickWindow window;
    window.setColor(Qt::white);
    window.resize(120, 90);
    auto* view = new LayerView(window.contentItem());
    view->setSize({ 120, 90 });
    const auto top = Layer::make();
    top->setFrame({ 0, 0, 120, 90 });
    const auto card = box({ 14.5, 10.25, 50, 40 }, QColor(20, 120, 220, 200));
    card->setCornerRadius(9);
    card->setShadowOpacity(0.6);
    card->setShadowRadius(4);
    card->setShadowOffset({ 2, 3 });
    const auto faded = box({ 70, 20, 40, 50 }, Qt::red);
    faded->setOpacity(0.5);
    faded->addSublayer(box({ 5, 5, 10, 10 }, Qt::green));
    top->addSublayer(card);
    top->addSublayer(faded);
    view->setRoot(top);
    window.show();
    QImage expected(120, 90, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::white);
    {
        QPainter painter(&expected);
        painter.drawImage(0, 0, LayerRenderer::render(*top, 0, { 120, 90 }, 1.0));
    }
    EXPECT_EQ(window.grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
}

} // namespace
