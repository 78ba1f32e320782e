// Painting a tree of 2,000 dot layers, each with three running animations
// (position, opacity, background colour), at scale 2 on one core: one
// iteration is one frame. The figure that matters is frames per second; the
// notch and the scenes need 60. The reference, from the same run, is QPainter
// alone drawing the same 2,000 rounded dots with the same changing colour and
// opacity into an image of the same size.

#include "platform/layers/ImageBlur.hpp"
#include "platform/layers/Layer.hpp"
#include "platform/layers/LayerRenderer.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace veltrin::platform;

std::shared_ptr<Layer> dots(int count)
{
    auto top = Layer::make();
    top->setFrame({ 0, 0, 400, 300 });
    for (int i = 0; i < count; ++i) {
        auto dot = Layer::make();
        const double x = 5.0 + (i % 50) * 8.0;
        const double y = 5.0 + (i / 50) * 7.0;
        dot->setFrame({ x, y, 5, 5 });
        dot->setCornerRadius(2.5);
        dot->setBackgroundColor(Qt::black);
        const double endless = std::numeric_limits<double>::infinity();
        BasicAnimation move;
        move.keyPath = QStringLiteral("position.y");
        move.from = y;
        move.to = y + 3.0;
        move.duration = 1.0 + (i % 7) * 0.1;
        move.repeatCount = endless;
        move.beginTime = 1.0;
        dot->addAnimation(move, QStringLiteral("move"));
        BasicAnimation fade;
        fade.keyPath = QStringLiteral("opacity");
        fade.from = 0.3;
        fade.to = 1.0;
        fade.duration = 0.8;
        fade.repeatCount = endless;
        fade.beginTime = 1.0;
        dot->addAnimation(fade, QStringLiteral("fade"));
        BasicAnimation tint;
        tint.keyPath = QStringLiteral("backgroundColor");
        tint.from = QColor(Qt::black);
        tint.to = QColor(255, 0, 128);
        tint.duration = 1.3;
        tint.repeatCount = endless;
        tint.beginTime = 1.0;
        dot->addAnimation(tint, QStringLiteral("tint"));
        top->addSublayer(dot);
    }
    return top;
}

void PaintTwoThousandAnimatedDotsAtScale2(benchmark::State& state)
{
    const auto top = dots(2000);
    double t = 2.0;
    for (auto _ : state) {
        const QImage frame = LayerRenderer::render(*top, t, { 400, 300 }, 2.0);
        benchmark::DoNotOptimize(frame.constBits());
        t += 1.0 / 60.0;
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The reference: the frames' dots painted straight with QPainter.
void PaintTwoThousandDotsWithQPainterAlone(benchmark::State& state)
{
    double t = 2.0;
    for (auto _ : state) {
        QImage frame(800, 600, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(2.0, 2.0);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 2000; ++i) {
            const double phase = std::fmod(t - 1.0, 1.3) / 1.3;
            painter.setOpacity(0.3 + 0.7 * std::fmod(t - 1.0, 0.8) / 0.8);
            painter.setBrush(QColor::fromRgbF(float(phase), 0.0f, float(phase * 0.5)));
            const double y
                = 5.0 + (i / 50) * 7.0 + 3.0 * std::fmod(t - 1.0, 1.0 + (i % 7) * 0.1) / (1.0 + (i % 7) * 0.1);
            painter.drawRoundedRect(QRectF(5.0 + (i % 50) * 8.0, y, 5, 5), 2.5, 2.5);
        }
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
        t += 1.0 / 60.0;
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// A tilting card's shadow at scale 2: a rounded rectangle of 200 × 268
// pixels with the room its blur of 20 pixels reaches, blurred. The
// reference is the machine's rate for the same six passes over the pixels:
// each pass one read and one write of every pixel (a copy).
QImage cardShadow()
{
    QImage shape(288, 356, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    QPainter painter(&shape);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 30));
    painter.drawRoundedRect(QRectF(44, 44, 200, 268), 24, 24);
    return shape;
}

void BlurACardsShadow(benchmark::State& state)
{
    const QImage shape = cardShadow();
    QImage image = shape.copy();
    for (auto _ : state) {
        std::memcpy(image.bits(), shape.constBits(), std::size_t(shape.sizeInBytes()));
        blurImage(image, 20);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BlurACardsShadow)->Unit(benchmark::kMicrosecond);

void ReferenceSixCopiesOfTheShadowsPixels(benchmark::State& state)
{
    const QImage shape = cardShadow();
    QImage image = shape.copy();
    QImage other = shape.copy();
    for (auto _ : state) {
        std::memcpy(image.bits(), shape.constBits(), std::size_t(shape.sizeInBytes()));
        for (int pass = 0; pass < 6; ++pass) {
            std::memcpy(other.bits(), image.constBits(), std::size_t(shape.sizeInBytes()));
            std::swap(image, other);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(ReferenceSixCopiesOfTheShadowsPixels)->Unit(benchmark::kMicrosecond);

BENCHMARK(PaintTwoThousandAnimatedDotsAtScale2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PaintTwoThousandDotsWithQPainterAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
