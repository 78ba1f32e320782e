/*
 * Builds the layers of one animated scene, laid out on 272 by 280 points, and then poses them for
 * a time t in seconds. build() draws the images and fixes the values that later poses depend on:
 * m_scale, the resting keycap frames, the half widths of the text lines and the frame of the
 * shadow. apply() turns t into positions, paths and opacities from those values, so build() has to
 * run first. Apart from the shadow images cached by dropImage(), apply() carries nothing from one
 * call to the next, so a pose depends only on t and the built scene.
 */
#include "onboarding/SpeedScene.hpp"

#include "platform/layers/GradientLayer.hpp"
#include "platform/layers/ImageBlur.hpp"
#include "platform/layers/ShapeLayer.hpp"
#include "platform/ui/TypeScale.hpp"
#include "ui/Ease.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <limits>
#include <numbers>
#include <variant>

namespace veltrin {

using ease::clamp;
using ease::lerp;
using ease::quintic;
using ease::span;
using platform::GradientLayer;
using platform::Layer;
using platform::LayerTransform;
using platform::ShapeLayer;

namespace {

constexpr double pi = std::numbers::pi;
// The small slack lets a t that should be 1.4 but lands just below it through rounding still count
// as typed.
constexpr double typedFrom = 1.4 - 1e-6; // keys gone, caret and text shown

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    return SceneTokens::mix(a, b, t);
}

QColor shift(const QColor& c, double lightness, double chroma = 1)
{
    return SceneTokens::shift(c, lightness, chroma);
}

// Start and end points of a gradient at θ degrees (0 up, clockwise).
std::pair<QPointF, QPointF> angled(double degrees, double w, double h)
{
    const double s = std::sin(degrees * pi / 180), c = std::cos(degrees * pi / 180);
    // l is half the box's extent along the gradient direction, so the end colours fall on the
    // corners. At 90 degrees l is w / 2 and the points are (0, 0.5) and (1, 0.5); at oblique
    // angles they can lie outside the unit square. Both w and h must be non-zero.
    const double l = (std::abs(w * s) + std::abs(h * c)) / 2;
    return { QPointF(0.5 - l * s / w, 0.5 + l * c / h), QPointF(0.5 + l * s / w, 0.5 - l * c / h) };
}

std::shared_ptr<GradientLayer> gradient(
    const QRectF& frame, const QList<QColor>& colors, const QList<double>& locations, double degrees)
{
    auto layer = GradientLayer::make();
    layer->setFrame(frame);
    layer->setColors(colors);
    layer->setLocations(locations);
    const auto [start, end] = angled(degrees, frame.width(), frame.height());
    layer->setStartPoint(start);
    layer->setEndPoint(end);
    return layer;
}

QPainterPath roundedRect(const QRectF& r, double radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// The shadow a shape casts (offset down by `dy`, blurred by `blur`
// points, in `color`) drawn without the shape, on a 2× canvas.
void shadowOnly(
    QImage& canvas, const QPointF& origin, const QPainterPath& shape, double dy, double blur, const QColor& color)
{
    // The shadow is drawn on its own image first, because blurring the canvas itself would also
    // smear whatever was painted there before.
    QImage layer(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before blurImage() works on the pixels.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(2, 2);
        p.translate(origin + QPointF(0, dy));
        p.fillPath(shape, color);
    }
    // The blur is given in points and the image has two pixels per point, hence the factor 2.
    platform::blurImage(layer, 2 * blur);
    QPainter p(&canvas);
    p.drawImage(0, 0, layer);
}

// One shadow in points: spread grows the rectangle on each side, or shrinks it when negative,
// before the offset and blur are applied.
struct ShadowEntry {
    double dy, blur, spread;
    QColor color;
};

std::shared_ptr<Layer> stackedShadows(const QRectF& rect, double radius, const std::vector<ShadowEntry>& entries)
{
    QImage image = SpeedScene::canvas(QSizeF(180, 180));
    // The origin leaves room for blur to the left and above, and the layer's frame starts at (-30,
    // -20) to cancel it, so `rect` stays in the parent's coordinates.
    const QPointF origin(30, 20);
    // Painting in reverse puts the first entry of the list on top.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const QRectF grown = rect.adjusted(-entry->spread, -entry->spread, entry->spread, entry->spread);
        // The corner radius follows the spread so the outlines stay parallel: radius 22 with
        // spread -8 gives 14. It is held at 0 for a spread that would turn it negative.
        const QPainterPath shape = roundedRect(grown, std::max(radius + entry->spread, 0.0));
        // An entry with neither offset nor blur is a crisp outline and skips the extra image. A
        // spread of 0.75, for example, leaves a thin ring showing around the shape that covers its
        // middle.
        if (entry->dy != 0 || entry->blur != 0) {
            shadowOnly(image, origin, shape, entry->dy, entry->blur, entry->color);
        } else {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(2, 2);
            p.translate(origin);
            p.fillPath(shape, entry->color);
        }
    }
    auto layer = Layer::make();
    layer->setFrame(QRectF(-30, -20, 180, 180));
    layer->setContents(image);
    layer->setContentsScale(2);
    return layer;
}

// Fine horizontal lines: one pixel column, each period one crisp line.
std::shared_ptr<Layer> streaks(const std::vector<std::pair<double, QColor>>& list, double width, double height)
{
    const int rows = int(2 * height);
    // This format fixes the byte order as red, green, blue, alpha on every platform, which the
    // byte writes below rely on.
    QImage image(1, rows, QImage::Format_RGBA8888_Premultiplied);
    for (int i = 0; i < rows; ++i) {
        // The centre of the pixel row in points, measured up from the bottom edge: the last row
        // gives 0.25, the one above it 0.75.
        const double y = (2 * height - i - 0.5) / 2;
        double r = 0, g = 0, b = 0, a = 0;
        for (const auto& [period, colour] : list) {
            // Rows are 0.5 points apart, so a window of 0.5 catches one row in each period. With
            // period 2.9 the rows at 0.25 and 3.25 are coloured and those between them are
            // skipped.
            if (std::fmod(y, period) >= 0.5)
                continue;
            const QColor c = colour.toRgb();
            const double ca = c.alphaF();
            // Source-over blending on premultiplied sums, so a later list entry lies over an
            // earlier one and no channel exceeds the alpha, as the image format demands.
            r = c.redF() * ca + r * (1 - ca);
            g = c.greenF() * ca + g * (1 - ca);
            b = c.blueF() * ca + b * (1 - ca);
            a = ca + a * (1 - ca);
        }
        uchar* px = image.scanLine(i);
        px[0] = uchar(std::lround(255 * r));
        px[1] = uchar(std::lround(255 * g));
        px[2] = uchar(std::lround(255 * b));
        px[3] = uchar(std::lround(255 * a));
    }
    auto layer = Layer::make();
    layer->setFrame(QRectF(0, 0, width, height));
    layer->setContents(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    layer->setContentsScale(2);
    return layer;
}

// Even-odd filling of a rounded square and its shifted copy keeps only what they do not share.
// With (0, 1) that is a sliver along the inside of the top edge and another just below the bottom;
// buildChip() puts the layer in the masked die, which cuts off the outer one.
std::shared_ptr<ShapeLayer> bevel(double dx, double dy, const QColor& color)
{
    auto layer = ShapeLayer::make();
    layer->setFrame(QRectF(0, 0, 96, 96));
    QPainterPath path = roundedRect(QRectF(0, 0, 96, 96), 22);
    path.addPath(roundedRect(QRectF(dx, dy, 96, 96), 22));
    path.setFillRule(Qt::OddEvenFill);
    layer->setPath(path);
    // The rule is set on the layer as well as on the path, so the overlap stays empty when the
    // layer does the filling.
    layer->setValue(u"fillRule", QStringLiteral("even-odd"));
    layer->setFillColor(color);
    return layer;
}

// One keycap's units and legends.
struct Legend {
    enum class Kind { name, character } kind;
    QString text;
};

// A keycap's width in key units and the legends printed on it. buildKeycaps() counts 62 points per
// unit and adds the gaps a wide key spans, so 2.5 units become 155 + 15 = 170 points.
struct KeyLook {
    double units;
    std::vector<Legend> legends;
};

KeyLook lookOf(const SceneKey& key)
{
    using K = SceneKey::Kind;
    using L = Legend::Kind;
    switch (key.kind) {
    // The caps print the names of a PC keyboard; the function modifier is
    // the right Control key.
    case K::function:
    case K::control:
        return { 1, { { L::name, QStringLiteral("ctrl") } } };
    case K::option:
        return { 1, { { L::name, QStringLiteral("alt") } } };
    case K::shift:
        return { 1.5, { { L::name, QStringLiteral("shift") } } };
    case K::command:
        return { 1.25, { { L::name, QStringLiteral("super") } } };
    // Character keys leave the switch and are sized by their text below: the space bar is widest,
    // three named keys get 1.5 units and any other text gets one.
    case K::character:
        break;
    }
    if (key.character == u"Space")
        return { 2.5, { { L::character, QStringLiteral("space") } } };
    if (key.character == u"Return" || key.character == u"Tab" || key.character == u"Backspace")
        return { 1.5, { { L::character, key.character } } };
    return { 1, { { L::character, key.character } } };
}

// The comet's path: three clockwise laps around a square from 12 to 108 with corner radius 22,
// starting at the middle of the top edge. Repeating the lap lets the head pass the starting point
// without the stroke range having to wrap. apply() counts 100 units per lap and divides by 300, so
// the number of laps and that divisor must change together.
QPainterPath cometTrack()
{
    QPainterPath path(QPointF(60, 12));
    for (int lap = 0; lap < 3; ++lap) {
        path.lineTo(86, 12);
        path.arcTo(QRectF(64, 12, 44, 44), 90, -90);
        path.lineTo(108, 86);
        path.arcTo(QRectF(64, 64, 44, 44), 0, -90);
        path.lineTo(34, 108);
        path.arcTo(QRectF(12, 64, 44, 44), -90, -90);
        path.lineTo(12, 34);
        path.arcTo(QRectF(12, 12, 44, 44), 180, -90);
        path.lineTo(60, 12);
    }
    return path;
}

// Writes exactly the three properties that buildKeycaps() tracks as geometry. The position is the
// rectangle's centre, so this suits layers whose anchor point is in the middle, not the legend
// marks, which are anchored at their top-left corner.
void setRect(Layer& layer, const QRectF& r, double radius)
{
    layer.setBounds(QRectF(0, 0, r.width(), r.height()));
    layer.setPosition(r.center());
    layer.setCornerRadius(radius);
}

} // namespace

SpeedScene::SpeedScene(const SceneTokens& tokens)
    : FeatureScene(tokens)
{
}

void SpeedScene::setKeys(const QList<SceneKey>& keys)
{
    if (keys == m_keys)
        return;
    // The new list is stored before the rebuild because buildKeycaps() reads m_keys.
    m_keys = keys;
    rebuild();
}

QImage SpeedScene::canvas(QSizeF size)
{
    // Sizes round up to whole pixels, so a fractional size never cuts off the last row or column:
    // 30.3 points become 61 pixels.
    QImage image(
        int(std::ceil(2 * size.width())), int(std::ceil(2 * size.height())), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Measures and draws a text in one go, so that callers can align it by baseline or by ink. The
// literal 2 for the left margin here has to agree with the default of Word::pad, which
// buildKeycaps() subtracts when it places a name.
SpeedScene::Word SpeedScene::word(const QString& text, const QFont& font, const QColor& color)
{
    const QFontMetricsF metrics(font);
    Word w;
    w.advance = metrics.horizontalAdvance(text);
    // A QFont sized in points reports -1 as its pixel size, so the point size serves as the
    // fallback.
    const double pointSize = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
    w.size = QSizeF(std::ceil(w.advance) + 2 + 4, std::ceil(pointSize) + 4);
    // Centres ascent and descent in a line box as tall as the font size, then lifts the text by
    // 0.6. With size 20, ascent 19 and descent 5, c is 16.4 and the baseline lies 18.4 points from
    // the top.
    const double c = (pointSize + metrics.ascent() - metrics.descent()) / 2 - 0.6;
    w.baseline = c + 2;
    w.xHeight = metrics.xHeight();
    // The outline is laid out with its baseline at y = 0, so its top is negative; adding the
    // margin and the baseline moves the bounds to where drawText() puts the glyphs below.
    QPainterPath glyphs;
    glyphs.addText(QPointF(0, 0), font, text);
    const QRectF bounds = glyphs.boundingRect();
    w.ink = QRectF(bounds.x() + 2, w.baseline + bounds.top(), bounds.width(), bounds.height());
    w.image = canvas(w.size);
    QPainter p(&w.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(2, 2);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QPointF(2, w.baseline), text);
    return w;
}

// The press is cut into steps so that the costly blur runs once per step and later frames reuse
// the image. The result depends on the caps, m_scale, m_dropColor and the frame of m_drop, so all
// four must be set before the first call, and build() empties the cache.
QImage SpeedScene::dropImage(int step)
{
    if (const auto found = m_drops.find(step); found != m_drops.end())
        return found->second;
    const double s = m_scale;
    const double b = 1 - step / 48.0;
    // The height that drives the shadow: step 0 gives e = 4.5, thus an offset of 7.75 and a blur
    // of 15 points at scale 1, while step 48 gives e = 0, an offset of 1 and a blur of 1.5.
    const double e = b * (4 * b + 0.5);
    const double dy = (1.5 * e + 1) * s;
    const double blur = (3 * e + 1.5) * s;
    const QRectF frame = m_drop->frame();
    QImage image = canvas(frame.size());
    QPainterPath shape;
    for (const Keycap& cap : m_caps)
        shape.addPath(roundedRect(cap.rest, std::max(12 * s, 0.0)));
    shape.setFillRule(Qt::WindingFill);
    // The caps are in scene points, so subtracting the frame's corner moves them into the image.
    shadowOnly(image, -frame.topLeft(), shape, dy, blur, m_dropColor);
    m_drops[step] = image;
    return image;
}

// Starts from fresh layers and empty lists each time, since a change of keys builds the scene
// again. The order in which sublayers are added is the stacking order: the caret comes last so
// that it can take over from the collapsed keycaps.
void SpeedScene::build()
{
    ++m_builds;
    const SceneTokens& t = tokens();
    m_keyGroup = Layer::make();
    m_drop = Layer::make();
    m_spec = ShapeLayer::make();
    m_onSpec = ShapeLayer::make();
    m_comet = Layer::make();
    m_out = Layer::make();
    m_caret = Layer::make();
    // Cached shadows belong to the previous row of caps and would have the wrong shape and size
    // for a new one.
    m_drops.clear();
    m_caps.clear();
    m_bars.clear();
    m_segments.clear();
    m_lines.clear();

    buildChip();

    const QString caption = QStringLiteral("Runs on your computer");
    SceneLine({ { caption, SceneLine::Solid { t.gray } } }, SceneLine::Style::label, 2)
        .layer(*this, QPointF(136 - SceneLine::advance(caption, SceneLine::Style::label) / 2, 18));

    // Two lines of 24 points each, centred at y = 228, so the block covers y 204 to 252.
    m_out->setBounds(QRectF(0, 0, 272, 48));
    m_out->setPosition(QPointF(136, 280 - 28 - 24));
    addSublayer(m_out);
    // The names handed to track() are the properties apply() sets on the same layer, here and
    // throughout the build; a property newly animated there needs its name added here too.
    track(m_out, { QStringLiteral("transform"), QStringLiteral("opacity") });
    const std::pair<QString, SceneLine::Fill> texts[] = {
        { QStringLiteral("Runs locally,"), SceneLine::Solid { t.ink } },
        { QStringLiteral("so it’s instant."), SceneLine::Gradient { t.accentGradient() } },
    };
    for (const auto& [text, fill] : texts) {
        const SceneLine line({ { text, fill } }, SceneLine::Style::display, 2);
        auto layer = Layer::make();
        layer->setContents(line.image());
        layer->setContentsScale(2);
        m_out->addSublayer(layer);
        track(layer, { QStringLiteral("position"), QStringLiteral("bounds"), QStringLiteral("contentsRect") });
        // The left edge is centred by typographic width, whereas the stored width is the image's,
        // because apply() needs that one to turn points into fractions of the image.
        m_lines.push_back(
            { layer, 136 - SceneLine::advance(text, SceneLine::Style::display) / 2, line.size().width() });
    }
    // The second line alone decides where the caret ends up; the wider of the two decides how far
    // the reveal must open.
    m_half2 = SceneLine::advance(texts[1].first, SceneLine::Style::display) / 2;
    m_half = std::max(m_half2, SceneLine::advance(texts[0].first, SceneLine::Style::display) / 2);

    // The group covers the whole scene, so everything inside it can be placed in scene
    // coordinates.
    m_keyGroup->setFrame(QRectF(QPointF(0, 0), size));
    addSublayer(m_keyGroup);
    track(m_keyGroup, { QStringLiteral("position"), QStringLiteral("opacity") });
    buildKeycaps();

    m_caret->setBackgroundColor(t.accentInk);
    m_caret->setCornerRadius(1);
    addSublayer(m_caret);
    track(m_caret, { QStringLiteral("position"), QStringLiteral("bounds"), QStringLiteral("opacity") });
}

void SpeedScene::buildChip()
{
    const SceneTokens& t = tokens();
    const QColor chipBase = mix(t.object2, t.faint, 0.55);
    const QColor chipLight = shift(chipBase, 0.15);
    // Doubles the shadow's alpha but caps it: 0.25 becomes 0.5, while 0.4 stops at 0.6.
    const QColor deep = withAlpha(t.shadow, std::min(t.shadow.alphaF() * 2, 0.6f));

    auto chip = Layer::make();
    chip->setFrame(QRectF(76, 44, 120, 120));
    addSublayer(chip);

    auto pins = ShapeLayer::make();
    pins->setFrame(QRectF(0, 0, 120, 120));
    QPainterPath pinPath;
    // Five pins on each of the four sides. They run from 4.5 to 13.5 while the die starts at 12,
    // so their inner ends vanish beneath it and no gap shows.
    for (double h : { 36.0, 48.0, 60.0, 72.0, 84.0 }) {
        for (const auto& [a, b] : { std::pair { QPointF(h, 4.5), QPointF(h, 13.5) },
                 std::pair { QPointF(4.5, h), QPointF(13.5, h) }, std::pair { QPointF(h, 106.5), QPointF(h, 115.5) },
                 std::pair { QPointF(106.5, h), QPointF(115.5, h) } }) {
            pinPath.moveTo(a);
            pinPath.lineTo(b);
        }
    }
    pins->setPath(pinPath);
    pins->setFillColor(Qt::transparent);
    pins->setStrokeColor(mix(t.dim, t.gray, 0.8));
    pins->setLineWidth(3);
    pins->setLineCap(QStringLiteral("round"));
    chip->addSublayer(pins);

    chip->addSublayer(stackedShadows(QRectF(12, 12, 96, 96), 22,
        { { 0, 0, 0.75, withAlpha(t.dim, 0.7) }, { 1, 1, 0, deep }, { 3, 5, -1, t.shadow }, { 12, 22, -8, deep } }));

    auto die = Layer::make();
    die->setFrame(QRectF(12, 12, 96, 96));
    die->setCornerRadius(22);
    // The mask cuts the outer bevel slivers and the moving glint to the rounded outline.
    die->setMasksToBounds(true);
    chip->addSublayer(die);
    die->addSublayer(gradient(QRectF(0, 0, 96, 96),
        { shift(chipBase, 0.05), shift(chipBase, 0.005), shift(chipBase, -0.05) }, { 0, 0.48, 1 }, 160));
    die->addSublayer(gradient(QRectF(0, 0, 96, 96),
        { withAlpha(chipLight, 0), withAlpha(chipLight, 0.35), withAlpha(chipLight, 0) }, { 0, 0.58, 1 }, 90));
    die->addSublayer(streaks(
        { { 2.9, withAlpha(shift(chipBase, 0.07), 0.4) }, { 1.7, withAlpha(shift(chipBase, -0.1), 0.07) } }, 96, 96));
    die->addSublayer(bevel(0, -1, deep));
    die->addSublayer(bevel(1, 0, withAlpha(chipLight, 0.6)));
    die->addSublayer(bevel(0, 1, chipLight));
    // The same shape as the recess but one point lower, so only a thin light lip stays visible
    // along the recess's bottom edge.
    auto rim = Layer::make();
    rim->setFrame(QRectF(13, 14, 70, 70));
    rim->setCornerRadius(13);
    rim->setBackgroundColor(withAlpha(chipLight, 0.8));
    die->addSublayer(rim);
    auto recess = Layer::make();
    recess->setFrame(QRectF(13, 13, 70, 70));
    recess->setCornerRadius(13);
    recess->setMasksToBounds(true);
    die->addSublayer(recess);
    recess->addSublayer(gradient(QRectF(0, 0, 70, 70),
        { shift(chipBase, -0.035), shift(chipBase, 0.005), shift(chipBase, 0.03) }, { 0, 0.55, 1 }, 160));
    recess->addSublayer(streaks({ { 1.9, withAlpha(shift(chipBase, -0.1), 0.07) } }, 70, 70));
    auto border = Layer::make();
    border->setFrame(QRectF(0, 0, 70, 70));
    border->setCornerRadius(13);
    border->setBorderWidth(0.5);
    border->setBorderColor(t.hair);
    recess->addSublayer(border);
    {
        // The inner shadow: the frame around the recess, 1 point down and
        // blurred, seen only inside it.
        QImage image = canvas(QSizeF(70, 70));
        const QPainterPath inside = roundedRect(QRectF(0, 0, 70, 70), 13);
        QPainterPath frame;
        // The outer edge lies 20 points beyond the recess so that its own blur does not reach the
        // visible area; only the edge of the hole casts a shadow inwards.
        frame.addRect(QRectF(-20, -20, 110, 110));
        frame.addPath(inside);
        frame.setFillRule(Qt::OddEvenFill);
        shadowOnly(image, QPointF(0, 0), frame, 1, 1.5, deep);
        QImage clip = canvas(QSizeF(70, 70));
        {
            QPainter p(&clip);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(2, 2);
            p.fillPath(inside, Qt::black);
        }
        QPainter p(&image);
        // Keeps the blurred shadow only where the clip image is opaque, with the clip's
        // antialiased edge carried over.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, clip);
        // Painting has to be finished before the image is handed to a layer.
        p.end();
        auto inner = Layer::make();
        inner->setFrame(QRectF(0, 0, 70, 70));
        inner->setContents(image);
        inner->setContentsScale(2);
        recess->addSublayer(inner);
    }

    m_glint = gradient(QRectF(-60, -60, 60, 220),
        { withAlpha(chipLight, 0), withAlpha(chipLight, 0.3), withAlpha(chipLight, 1), withAlpha(chipLight, 0.3),
            withAlpha(chipLight, 0) },
        { 0, 0.3, 0.5, 0.7, 1 }, 90);
    // The angle is 28 degrees in radians. At 220 points the band is long enough to cross the whole
    // die even when tilted.
    m_glint->setTransform(LayerTransform::rotatedZ(0.4886921905584123));
    die->addSublayer(m_glint);
    track(m_glint, { QStringLiteral("position"), QStringLiteral("opacity") });

    // Bars stand at x 40, 50, 60, 70 and 80, symmetric about the chip's centre at 60. The grey and
    // the coloured bar share one position, so apply() can resize both about the same centre.
    for (int k = 0; k < 5; ++k) {
        Bar bar { Layer::make(), GradientLayer::make() };
        bar.rest->setBackgroundColor(mix(t.dim, t.faint, 0.75));
        bar.rest->setCornerRadius(2);
        bar.rest->setPosition(QPointF(40 + 10 * k, 60));
        bar.level->setColors({ t.accent2, t.accentInk });
        bar.level->setCornerRadius(2);
        bar.level->setMasksToBounds(true);
        bar.level->setPosition(QPointF(40 + 10 * k, 60));
        chip->addSublayer(bar.rest);
        chip->addSublayer(bar.level);
        track(bar.rest, { QStringLiteral("bounds") });
        track(bar.level, { QStringLiteral("bounds"), QStringLiteral("transform") });
        m_bars.push_back(std::move(bar));
    }

    m_comet->setFrame(QRectF(0, 0, 120, 120));
    chip->addSublayer(m_comet);
    track(m_comet, { QStringLiteral("opacity") });
    const QPainterPath track3 = cometTrack();
    // The comet is one path stroked 28 times, each layer showing a short slice. Slice 1 is the
    // thin, faint end of the tail and slice 28 the head with width 3 and opacity 1; halfway, at
    // 14, the width is about 1.8 and the opacity about 0.47.
    for (int l = 1; l <= 28; ++l) {
        const double f = l / 28.0;
        auto segment = ShapeLayer::make();
        segment->setFrame(QRectF(0, 0, 120, 120));
        segment->setPath(track3);
        segment->setFillColor(Qt::transparent);
        // Butt ends keep the translucent slices from running into each other by more than the
        // small overlap apply() adds.
        segment->setLineCap(QStringLiteral("butt"));
        segment->setLineWidth(lerp(0.8, 3, std::pow(f, 1.1)));
        segment->setStrokeColor(mix(t.accent2, t.accent, std::pow(f, 1.2)));
        segment->setOpacity(lerp(0.1, 1, std::pow(f, 1.3)));
        m_comet->addSublayer(segment);
        track(segment, { QStringLiteral("strokeStart"), QStringLiteral("strokeEnd") });
        m_segments.push_back(std::move(segment));
    }
}

void SpeedScene::buildKeycaps()
{
    const SceneTokens& t = tokens();
    const bool dark = t.dark;
    const QColor keyAccent = dark ? shift(mix(t.accent, t.object, 0.26), 0.05, 1.15) : mix(t.accent, t.object, 0.16);
    const QColor accentInk = dark ? shift(t.accentInk, 0.06) : t.accentInk;
    const QColor deep = withAlpha(t.shadow, std::min(t.shadow.alphaF() * 2, 0.6f));

    // An empty list shows a single function key. There must be at least one cap, because apply()
    // reads the first and the last one.
    QList<SceneKey> keys = m_keys.isEmpty() ? QList<SceneKey> { SceneKey::of(SceneKey::Kind::function) } : m_keys;
    std::vector<KeyLook> looks;
    std::vector<double> widths;
    double total = 0;
    for (const auto& key : keys) {
        looks.push_back(lookOf(key));
        widths.push_back(62 * looks.back().units + 10 * (looks.back().units - 1));
        total += widths.back();
    }
    total += 10.0 * double(keys.size() - 1);
    // Shrinks a long row to 240 points but never enlarges a short one. Four one-unit keys need 4 *
    // 62 + 3 * 10 = 278 points and get a scale of about 0.86; three need 206 and stay at 1.
    m_scale = std::min((272.0 - 32) / total, 1.0);
    const double s = m_scale;
    double x = 136 - total * s / 2;
    for (double w : widths) {
        Keycap cap;
        cap.rest = QRectF(x, 220 - 31 * s, s * w, 62 * s);
        cap.sideRing = Layer::make();
        cap.side = Layer::make();
        cap.ring = Layer::make();
        cap.onSide = Layer::make();
        cap.onRing = Layer::make();
        cap.face = GradientLayer::make();
        cap.onFace = GradientLayer::make();
        cap.solid = Layer::make();
        m_caps.push_back(std::move(cap));
        x += s * (w + 10);
    }

    QRectF all;
    for (const auto& cap : m_caps)
        all = all.isNull() ? cap.rest : all.united(cap.rest);
    // Leaves 20 points above and 28 below the caps, since the shadow falls downwards. dropImage()
    // takes both its size and its origin from this frame.
    m_drop->setFrame(all.adjusted(-24, -24, 24, 24).translated(0, 4));
    m_drop->setContentsScale(2);
    m_dropColor = deep;
    m_keyGroup->addSublayer(m_drop);
    track(m_drop, { QStringLiteral("contents"), QStringLiteral("opacity") });

    const QStringList geometry { QStringLiteral("position"), QStringLiteral("bounds"), QStringLiteral("cornerRadius") };
    const auto add = [&](const std::shared_ptr<Layer>& layer, bool opacity) {
        m_keyGroup->addSublayer(layer);
        for (const auto& key : geometry)
            track(layer, { key });
        if (opacity)
            track(layer, { QStringLiteral("opacity") });
    };
    // One loop per kind of layer, not per cap, puts all layers of a kind at one level. The
    // highlights m_spec and m_onSpec are single paths across the whole row, so every face must lie
    // below m_spec and every pressed face above it.
    for (auto& cap : m_caps) {
        cap.sideRing->setBackgroundColor(t.hair);
        add(cap.sideRing, false);
    }
    for (auto& cap : m_caps) {
        cap.side->setBackgroundColor(mix(t.object2, t.dim, 0.45));
        add(cap.side, false);
    }
    for (auto& cap : m_caps) {
        cap.ring->setBackgroundColor(t.hair);
        add(cap.ring, false);
    }
    for (auto& cap : m_caps) {
        cap.onSide->setBackgroundColor(shift(keyAccent, -0.12));
        add(cap.onSide, true);
    }
    for (auto& cap : m_caps) {
        cap.onRing->setBackgroundColor(t.accentLine());
        add(cap.onRing, true);
    }

    const QColor chipLight = shift(mix(t.object2, t.faint, 0.55), 0.15);
    m_spec->setFrame(QRectF(QPointF(0, 0), size));
    m_spec->setFillColor(chipLight);
    m_onSpec->setFrame(QRectF(QPointF(0, 0), size));
    m_onSpec->setFillColor(withAlpha(t.accent2, 0.35));
    track(m_spec, { QStringLiteral("path") });
    track(m_onSpec, { QStringLiteral("path"), QStringLiteral("opacity") });

    for (auto& cap : m_caps) {
        cap.face->setColors({ shift(t.object, 0.02), shift(t.object, -0.025) });
        cap.face->setMasksToBounds(true);
        cap.onFace->setColors({ shift(keyAccent, 0.03), keyAccent });
        cap.onFace->setMasksToBounds(true);
        // The caret's colour, so the collapsed row and the caret look alike at the moment one
        // replaces the other.
        cap.solid->setBackgroundColor(t.accentInk);
    }
    for (auto& cap : m_caps)
        add(cap.face, false);
    m_keyGroup->addSublayer(m_spec);
    for (auto& cap : m_caps)
        add(cap.onFace, true);
    m_keyGroup->addSublayer(m_onSpec);
    for (auto& cap : m_caps)
        add(cap.solid, true);

    // Each legend is made twice, in ink and in accent ink, and apply() cross-fades the two. looks
    // and m_caps share their index.
    for (int tone = 0; tone < 2; ++tone) {
        const QColor colour = tone == 0 ? t.ink : accentInk;
        for (std::size_t i = 0; i < m_caps.size(); ++i) {
            for (const Legend& legend : looks[i].legends) {
                Mark mark { {}, tone, {}, {} };
                const auto wordLayer = [&](const Word& w) {
                    auto layer = Layer::make();
                    layer->setContents(w.image);
                    layer->setContentsScale(2);
                    layer->setBounds(QRectF(QPointF(0, 0), w.size));
                    return layer;
                };
                switch (legend.kind) {
                case Legend::Kind::character: {
                    const bool single = legend.text.size() == 1;
                    const Word w
                        = word(legend.text, platform::TypeScale::font((single ? 20 : 14) * s, QFont::Medium), colour);
                    mark.layer = wordLayer(w);
                    mark.corner = QPointF(0.5, 0.5);
                    // A single character is centred on its ink. A longer text is centred
                    // vertically on half the x-height instead, so that its baseline does not shift
                    // with the ascenders or descenders it happens to contain.
                    mark.offset = single ? QPointF(-w.ink.center().x(), -w.ink.center().y())
                                         : QPointF(-w.ink.center().x(), -(w.baseline - w.xHeight / 2));
                    break;
                }
                case Legend::Kind::name: {
                    const Word w = word(legend.text, platform::TypeScale::font(10.5 * s, QFont::Medium), colour);
                    mark.layer = wordLayer(w);
                    mark.corner = QPointF(0, 1);
                    // Measured from the face's bottom-left corner: the text begins 10 points in
                    // and its baseline stands 10 points up, both scaled. Subtracting the pad keeps
                    // the image's empty margin out of the distance.
                    mark.offset = QPointF(10 * s - w.pad, -10 * s - w.baseline);
                    break;
                }
                }
                // With this anchor the position is the image's top-left corner, which the offsets
                // above assume.
                mark.layer->setAnchorPoint(QPointF(0, 0));
                m_keyGroup->addSublayer(mark.layer);
                track(mark.layer, { QStringLiteral("position"), QStringLiteral("opacity") });
                m_caps[i].marks.push_back(std::move(mark));
            }
        }
    }
}

void SpeedScene::apply(double t)
{
    const double s = m_scale;
    // p is the press, r the collapse into the caret, and h what is left of the keycap's depth; the
    // row's geometry below follows from these three.
    const double p = span(t, 0.22, 0.4);
    const double r = quintic((t - 1.3) / (1.4 - 1.3));
    const double h = 1 - r;
    const bool typed = t >= typedFrom;

    const QRectF bounds(QPointF(0, 0), size);
    // The press moves the group 3.5 scaled points down, from -1.75 to 1.75, while the side below
    // the face shortens from 4.5 to 0.5. The bottom of the side therefore hardly moves, which
    // reads as a cap sinking into its base.
    m_keyGroup->setPosition(QPointF(bounds.center().x(), bounds.center().y() + s * h * (3.5 * p - 1.75)));
    m_keyGroup->setOpacity(typed ? 0 : 1);
    m_drop->setContents(dropImage(int(std::round(48 * p))));
    m_drop->setOpacity((1 - p) * h);

    const double rowWidth = m_caps.back().rest.right() - m_caps.front().rest.left();
    // Brings the whole row, gaps included, down to 2 points at r = 1, the width of the caret.
    const double squeeze = 1 - r * (1 - 2 / rowWidth);
    QPainterPath band;
    // Stays at 1 while the legends show and falls to 0 by 1.35, before the collapse is complete,
    // so they are gone before the caps become too narrow for them.
    const double legendsGone = 1 - span(t, 1.3, 1.35);
    // The two fades overlap between 0.292 and 0.328, so a legend does not disappear midway through
    // the change of colour.
    const double tones[2] = { legendsGone * (1 - span(t, 0.292, 0.4)), legendsGone * span(t, 0.22, 0.328) };
    for (Keycap& cap : m_caps) {
        // The face height runs from 62 scaled points to 28, the caret's first height: at scale 1
        // and r = 0.5 it is 45. Both stay centred at y = 220.
        const double u = 62 * s - (62 * s - 28) * r;
        const double w = squeeze * cap.rest.width();
        const double fx = 136 + squeeze * (cap.rest.center().x() - 136) - w / 2;
        const double fy = 220 - u / 2;
        const QRectF face(fx, fy, w, u);
        // The radius may not exceed half the width, or the corners would overlap as the cap
        // narrows.
        const double rho = std::min(w / 2, 12 * s);
        const double d = s * h * (4 * (1 - p) + 0.5);
        const QRectF sideRect = face.translated(0, d);
        const double g = 0.5 * h;
        setRect(*cap.sideRing, sideRect.adjusted(-g, -g, g, g), rho + g);
        setRect(*cap.side, sideRect, rho);
        setRect(*cap.onSide, sideRect, rho);
        setRect(*cap.ring, face.adjusted(-g, -g, g, g), rho + g);
        setRect(*cap.onRing, face.adjusted(-g, -g, g, g), rho + g);
        setRect(*cap.face, face, rho);
        setRect(*cap.onFace, face, rho);
        setRect(*cap.solid, face, rho);
        cap.onSide->setOpacity(p);
        cap.onRing->setOpacity(p);
        cap.onFace->setOpacity(p);
        cap.solid->setOpacity(r);

        const double x0 = face.left(), x1 = face.right(), y0 = face.top();
        // 0.5523 times the radius is the usual handle length for drawing a quarter circle as a
        // cubic curve.
        const double k = 0.5523 * rho;
        // Traces the face's top edge and rounded corners, then returns along the same curve h
        // lower. The highlight is thus one point thick and thins to nothing as h reaches 0; each
        // cap adds a closed subpath of its own.
        band.moveTo(x0, y0 + rho + h);
        band.lineTo(x0, y0 + rho);
        band.cubicTo(x0, y0 + rho - k, x0 + rho - k, y0, x0 + rho, y0);
        band.lineTo(x1 - rho, y0);
        band.cubicTo(x1 - rho + k, y0, x1, y0 + rho - k, x1, y0 + rho);
        band.lineTo(x1, y0 + rho + h);
        band.cubicTo(x1, y0 + h + rho - k, x1 - rho + k, y0 + h, x1 - rho, y0 + h);
        band.lineTo(x0 + rho, y0 + h);
        band.cubicTo(x0 + rho - k, y0 + h, x0, y0 + h + rho - k, x0, y0 + h + rho);
        band.closeSubpath();

        for (Mark& mark : cap.marks) {
            mark.layer->setPosition(mark.offset + QPointF(fx + mark.corner.x() * w, fy + mark.corner.y() * u));
            mark.layer->setOpacity(tones[mark.tone]);
        }
    }
    m_spec->setPath(band);
    m_onSpec->setPath(band);
    m_onSpec->setOpacity(p);

    const double level = span(t, 0.38, 0.5) * (1 - span(t, 1.3, 1.4));
    static constexpr double phases[5] = { 0, 0.17, 0.31, 0.09, 0.24 };
    static constexpr double amplitudes[5] = { 0.6, 0.85, 1.0, 0.8, 0.55 };
    for (std::size_t i = 0; i < m_bars.size(); ++i) {
        // Each bar has its own phase and amplitude, so they do not move in step. At level 0 the
        // height rests at 4 points and the coloured bar is scaled away, leaving the grey one.
        const double height = 24 * level * ease::speaking(1.3 * t + 0.14 + phases[i]) * amplitudes[i] + 4;
        m_bars[i].rest->setBounds(QRectF(0, 0, 4, height));
        m_bars[i].level->setBounds(QRectF(0, 0, 4, height));
        m_bars[i].level->setTransform(LayerTransform::scaled(level, level));
    }

    const double v = ease::out((t - 0.4) / 0.22, 3);
    double tail = 36 * v;
    // Distances are in units of 100 per lap. The tail's end travels 70 units a second from t =
    // 0.4, which makes 63 at t = 1.3, so the two branches meet without a jump.
    double head = (t > 1.3 ? 63 : std::max(t - 0.4, 0.0) * 70) + tail;
    if (t > 1.3) {
        const double c = clamp((t - 1.3) / 0.3, 0, 1);
        // Stops at the top middle of the track, at least 45 units ahead to leave room for braking.
        // With a full tail the head is at 63 + 36 = 99, so the target is 200, still within the
        // three laps.
        const double target = std::ceil((head + 45) / 100) * 100;
        // A cubic from the current head to the target that ends at rest. The factor 21 is 70 units
        // a second times the 0.3 s it lasts, so braking begins at the speed the comet already has.
        head = head + (target - head) * (3 * c * c - 2 * c * c * c) + 21 * (c * c * c - 2 * c * c + c);
        tail = 36 * v * (1 - quintic(c));
    }
    const double fading = 1 - span(t, 1.32, 1.46);
    // A tail shorter than 8 units is dimmed in proportion, so the comet does not pop in at full
    // strength.
    m_comet->setOpacity(t > 0.4 && fading > 0 && tail > 0.5 ? fading * clamp(tail * 0.125, 0, 1) : 0);
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        // Slices follow each other from the tail's end to the head, each a 28th of the tail. The
        // extra 0.15 below makes neighbours overlap slightly, which hides the seams.
        const double from = head - tail + (tail / 28) * double(i);
        m_segments[i]->setStrokeStart(clamp(from / 300, 0, 1));
        m_segments[i]->setStrokeEnd(clamp((from + tail / 28 + 0.15) / 300, 0, 1));
    }

    const double y = span(t, 1.4, 1.85);
    // The sine makes the glint brightest, at 0.8, halfway through its sweep and brings it back to
    // 0 at both ends.
    m_glint->setOpacity(y > 0 && y < 1 ? 0.8 * std::sin(pi * y) : 0);
    m_glint->setPosition(QPointF(230 * y - 30, 50));

    const double g = (t - 1.4) / 0.12;
    // A fast opening with a soft end: halfway through the 0.12 s, m is already about 0.98. The
    // explicit bounds hold it at 0 and 1 outside that time.
    const double m = g <= 0 ? 0 : g >= 1 ? 1 : 1 - (1 - g) * std::pow(2, -10 * g);
    const double e = typed ? 1.035 - 0.035 * quintic((t - 1.4) / 0.45) : 1;
    m_out->setOpacity(typed ? 1 : 0);
    m_out->setTransform(LayerTransform::scaled(e, e));
    // Left edge of a window that opens symmetrically from x = 136; its right edge is 272 - edge.
    const double edge = 136 - m * (m_half + 3);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        // Cuts each line to the window and shows the matching part of its image, so the letters
        // stay in place as the window grows. With x = 60, width = 150 and edge = 100, the part
        // from 100 to 172 shows, and the contents start at 40 / 150 of the image. Before the
        // window opens, the width is held at 0.
        const double a = std::max(line.x, edge);
        const double b = std::min(272 - edge, line.x + line.width);
        const double visible = std::max(b - a, 0.0);
        line.layer->setBounds(QRectF(0, 0, visible, 24));
        line.layer->setPosition(QPointF(a + visible / 2, 24.0 * double(i) + 12));
        line.layer->setContentsRect(QRectF((a - line.x) / line.width, 0, visible / line.width, 1));
    }

    // Shown and hidden for 0.53 s in turn from t = 2, the same rhythm as the animation in loops():
    // 2.6 is hidden, 3.1 is shown again.
    const bool hidden = t >= 2 && int(std::floor((t - 2) / 0.53)) % 2 == 1;
    m_caret->setBounds(QRectF(0, 0, 2, 28 - 7 * m));
    // At m = 0 the caret stands at (136, 220), the centre of the collapsed row. At m = 1 it is 3
    // points past the end of the second line, and multiplying by e makes it follow the scaling of
    // m_out about its centre.
    m_caret->setPosition(QPointF(136 + e * m * (m_half2 + 3), 280 - 28 - lerp(32, 24 - 12.5 * e, m)));
    m_caret->setOpacity(!hidden && typed ? 1 : 0);
}

std::vector<FeatureScene::Placed> SpeedScene::loops() const
{
    auto blink = std::make_shared<platform::KeyframeAnimation>();
    blink->keyPath = QStringLiteral("opacity");
    // Discrete keyframes take one more time than values: 1 holds for the first half of the 1.06 s
    // and 0 for the second.
    blink->values = { 1.0, 0.0 };
    blink->keyTimes = { 0.0, 0.5, 1.0 };
    blink->calculationMode = platform::CalculationMode::discrete;
    blink->duration = 1.06;
    blink->repeatCount = std::numeric_limits<double>::infinity();
    // Begins at the time settle() returns, when the story has ended and only the caret still
    // changes.
    blink->beginTime = 2;
    return { { m_caret, std::move(blink) } };
}

} // namespace veltrin
