// Writes the celebration package: one JSON object from each celebration
// emoji's raw value to its Lottie animation, a loop of 1 to 2 seconds in
// which the emoji (drawn from the colour emoji font into an embedded PNG)
// bounces, turns and breathes. The same font gives the same bytes.
//
//     make-celebration <emoji font file> <output file>

#include "achievements/CelebrationEmoji.hpp"
#include "platform/json/Writer.hpp"

#include <QBuffer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QTextOption>

#include <cstdio>

namespace {

using namespace veltrin;
using platform::json::Array;
using platform::json::Object;
using platform::json::Value;

constexpr int canvas = 200; // points, the animation's own size
constexpr int picture = 160; // pixels, the side of each emoji's image
constexpr int framesPerSecond = 60;

Value string(const char* text)
{
    return QString::fromLatin1(text);
}

Array numbers(std::initializer_list<double> values)
{
    Array array;
    for (const double value : values)
        array.emplace_back(value);
    return array;
}

// A still value.
Object still(Value value)
{
    return { { QStringLiteral("a"), 0 }, { QStringLiteral("k"), std::move(value) } };
}

// Keyframes at `times` (frames) through `values`, eased in and out; the last
// value equals the first, so the loop is seamless.
Object keyframed(const std::vector<int>& times, const std::vector<Array>& values)
{
    Array frames;
    for (std::size_t i = 0; i + 1 < times.size(); ++i) {
        frames.emplace_back(Object {
            { QStringLiteral("t"), times[i] },
            { QStringLiteral("s"), values[i] },
            { QStringLiteral("e"), values[i + 1] },
            { QStringLiteral("o"),
                Object { { QStringLiteral("x"), numbers({ 0.42 }) }, { QStringLiteral("y"), numbers({ 0.0 }) } } },
            { QStringLiteral("i"),
                Object { { QStringLiteral("x"), numbers({ 0.58 }) }, { QStringLiteral("y"), numbers({ 1.0 }) } } },
        });
    }
    frames.emplace_back(Object { { QStringLiteral("t"), times.back() }, { QStringLiteral("s"), values.back() } });
    return { { QStringLiteral("a"), 1 }, { QStringLiteral("k"), std::move(frames) } };
}

// The emoji drawn centred into a square image, as PNG bytes.
QByteArray drawn(const QString& family, CelebrationEmoji emoji)
{
    QImage image(picture, picture, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font(family);
    font.setPixelSize(picture * 3 / 4);
    // One font for the whole sequence, so joined emoji (heart on fire) are
    // shaped into their one glyph.
    font.setStyleStrategy(QFont::NoFontMerging);
    painter.setFont(font);
    painter.drawText(QRectF(0, 0, picture, picture), celebration::symbol(emoji), QTextOption(Qt::AlignCenter));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

Value animation(const QString& family, CelebrationEmoji emoji)
{
    const int index = int(emoji);
    // 1, 1.25, 1.5, 1.75 or 2 seconds, so the burst's emoji do not move in step.
    const int frames = framesPerSecond + (index % 5) * framesPerSecond / 4;
    const double turn = 6 + index % 4 * 2; // degrees either way
    const double bounce = 10 + index % 3 * 4; // points up
    const double centre = canvas / 2.0;

    Object transform {
        { QStringLiteral("o"), still(100) },
        { QStringLiteral("a"), still(numbers({ picture / 2.0, picture / 2.0, 0 })) },
        { QStringLiteral("p"),
            keyframed({ 0, frames / 2, frames },
                { numbers({ centre, centre + 6, 0 }), numbers({ centre, centre + 6 - bounce, 0 }),
                    numbers({ centre, centre + 6, 0 }) }) },
        { QStringLiteral("r"),
            keyframed({ 0, frames / 4, frames * 3 / 4, frames },
                { numbers({ 0 }), numbers({ -turn }), numbers({ turn }), numbers({ 0 }) }) },
        { QStringLiteral("s"),
            keyframed({ 0, frames / 2, frames },
                { numbers({ 100, 100, 100 }), numbers({ 108, 94, 100 }), numbers({ 100, 100, 100 }) }) },
    };
    Object layer {
        { QStringLiteral("ddd"), 0 },
        { QStringLiteral("ind"), 1 },
        { QStringLiteral("ty"), 2 },
        { QStringLiteral("nm"), celebration::rawValue(emoji) },
        { QStringLiteral("refId"), string("emoji") },
        { QStringLiteral("sr"), 1 },
        { QStringLiteral("ks"), std::move(transform) },
        { QStringLiteral("ao"), 0 },
        { QStringLiteral("ip"), 0 },
        { QStringLiteral("op"), frames },
        { QStringLiteral("st"), 0 },
        { QStringLiteral("bm"), 0 },
    };
    Object asset {
        { QStringLiteral("id"), string("emoji") },
        { QStringLiteral("w"), picture },
        { QStringLiteral("h"), picture },
        { QStringLiteral("u"), QString() },
        { QStringLiteral("p"),
            QStringLiteral("data:image/png;base64,") + QString::fromLatin1(drawn(family, emoji).toBase64()) },
        { QStringLiteral("e"), 1 },
    };
    return Object {
        { QStringLiteral("v"), string("5.5.2") },
        { QStringLiteral("nm"), celebration::rawValue(emoji) },
        { QStringLiteral("fr"), framesPerSecond },
        { QStringLiteral("ip"), 0 },
        { QStringLiteral("op"), frames },
        { QStringLiteral("w"), canvas },
        { QStringLiteral("h"), canvas },
        { QStringLiteral("ddd"), 0 },
        { QStringLiteral("assets"), Array { std::move(asset) } },
        { QStringLiteral("layers"), Array { std::move(layer) } },
    };
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-celebration <emoji font file> <output file>\n");
        return 2;
    }
    const int font = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[1]));
    const QStringList families = QFontDatabase::applicationFontFamilies(font);
    if (families.isEmpty()) {
        std::fprintf(stderr, "make-celebration: cannot load the font %s\n", argv[1]);
        return 1;
    }
    Object package;
    for (const CelebrationEmoji emoji : celebration::allCases)
        package.emplace(celebration::rawValue(emoji), animation(families.first(), emoji));

    QSaveFile out(QString::fromLocal8Bit(argv[2]));
    const QByteArray bytes = platform::json::write(package) + '\n';
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        std::fprintf(stderr, "make-celebration: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
