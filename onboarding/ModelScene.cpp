/*
 * Builds a tree of vector layers in build(), then in apply(t) works out heights, colours and
 * opacities from the time alone and writes them to those layers. Points in world units pass
 * through project() to become flat scene paths, and both boxes and the plates draw their faces
 * through IsoBox. apply() keeps nothing from the frame before, so times may come in any order, but
 * it reads the optionals and vectors that build() fills and so needs build() first. Each property
 * it writes is also named in a track() call in build(), and the two have to stay in step.
 */
#include "onboarding/ModelScene.hpp"

#include "onboarding/SceneLine.hpp"
#include "ui/Ease.hpp"

#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>

#include <cmath>
#include <numbers>

namespace veltrin {

using ease::clamp;
using platform::Layer;
using platform::ShapeLayer;

namespace {

constexpr double cos30 = 0.8660254037844386;

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

QPainterPath polygon(std::initializer_list<std::array<double, 3>> points, bool closed)
{
    QPainterPath path;
    bool firstPoint = true;
    for (const auto& p : points) {
        const QPointF s = ModelScene::project(p[0], p[1], p[2]);
        if (firstPoint)
            path.moveTo(s);
        else
            path.lineTo(s);
        firstPoint = false;
    }
    if (closed)
        path.closeSubpath();
    return path;
}

// The silhouette of a box in this projection: six corners, without the three edges that meet at
// the near corner (x1, y1, z1).
QPainterPath plateEdge(double x0, double x1, double y0, double y1, double z0, double z1)
{
    return polygon(
        { { x0, y0, z1 }, { x1, y0, z1 }, { x1, y0, z0 }, { x1, y1, z0 }, { x0, y1, z0 }, { x0, y1, z1 } }, true);
}

// One row per plate and one column per bar, so more takes need more rows, and n in waveform() has
// to match the nine columns.
const int waveHeights[3][9]
    = { { 4, 7, 11, 6, 9, 12, 5, 8, 4 }, { 6, 10, 5, 12, 8, 6, 11, 7, 5 }, { 5, 9, 12, 7, 10, 5, 9, 11, 6 } };

// Plate k's printed waveform, laid flat on the ground under the personal box.
QPainterPath waveform(int k)
{
    constexpr int n = 9;
    QPainterPath bars;
    for (int j = 0; j < n; ++j) {
        // Bars stand 3 points apart from 5 to 29, centred on 17, the middle of a footprint 34
        // points wide.
        const double x = 5 + 24.0 * j / (n - 1);
        // Half the bar's length, tapered toward both ends by the sine. The middle bar of plate 0
        // has height 9 and sine 1, so it reaches 9 × 1.25 × 0.5 = 5.625 either side of 17.
        const double a = waveHeights[k][j] * 1.25 * std::sqrt(std::sin((j + 1.0) / (n + 1) * std::numbers::pi)) * 0.5;
        bars.moveTo(x, 17 - a);
        bars.lineTo(x, 17 + a);
    }
    // The bars are widened into outlines before the mapping, so that their thickness and round
    // caps are foreshortened with the ground.
    QPainterPathStroker stroker;
    stroker.setWidth(1.7);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(4);
    // The matrix repeats project() for lengths in points, and its offset is project(gap, 0, 0):
    // 136 + 5.2 × 8.66 = 181.03 and 172 + 5.2 × 5 = 198. A change to gap or to the projection has
    // to be made here too.
    const QTransform flat(cos30, 0.5, -cos30, 0.5, 181.0333209967908, 198);
    return flat.map(stroker.createStroke(bars).simplified());
}

} // namespace

// One unit along x goes 8.66 points right and 5 down, one along y 8.66 left and 5 down, one along
// z 10 up. The corner with the largest x and y is therefore the nearest; project(0, 0, 12) gives
// (136, 52).
QPointF ModelScene::project(double x, double y, double z)
{
    return { 136 + (x - y) * cos30 * 10, 172 + (x + y) * 0.5 * 10 - z * 10 };
}

ModelScene::IsoBox::IsoBox(Layer& parent, const QColor& rimColour)
    : layer(Layer::make())
    , left(ShapeLayer::make())
    , right(ShapeLayer::make())
    , top(ShapeLayer::make())
    , rim(ShapeLayer::make())
{
    layer->setFrame(parent.bounds());
    for (const auto& face : { left, right, top }) {
        face->setFrame(layer->bounds());
        face->setLineWidth(0.5);
        face->setLineJoin(QStringLiteral("round"));
        layer->addSublayer(face);
    }
    // Added after the faces so that the highlight lies over their strokes.
    rim->setFrame(layer->bounds());
    rim->setFillColor(Qt::transparent);
    rim->setStrokeColor(rimColour);
    rim->setLineWidth(0.8);
    rim->setLineJoin(QStringLiteral("round"));
    layer->addSublayer(rim);
    parent.addSublayer(layer);
}

void ModelScene::IsoBox::paint(const std::array<OKLab, 3>& colours)
{
    // Colours come in the order top, left, right, as in m_stone, m_tone and m_plateTone, which is
    // not the order the faces are stacked in.
    const std::shared_ptr<ShapeLayer> faces[] = { top, left, right };
    for (int i = 0; i < 3; ++i) {
        const QColor c = colours[std::size_t(i)].color();
        faces[i]->setFillColor(c);
        // A stroke in the fill's own colour covers the thin seam that antialiasing leaves where
        // two faces meet.
        faces[i]->setStrokeColor(c);
    }
}

// Only the faces turned to the viewer exist: left is the side at y1, right the side at x1, top the
// lid at z1. The rim is left open and follows just the two near edges of the lid.
void ModelScene::IsoBox::shape(double x0, double x1, double y0, double y1, double z0, double z1)
{
    left->setPath(polygon({ { x0, y1, z0 }, { x1, y1, z0 }, { x1, y1, z1 }, { x0, y1, z1 } }, true));
    right->setPath(polygon({ { x1, y0, z0 }, { x1, y1, z0 }, { x1, y1, z1 }, { x1, y0, z1 } }, true));
    top->setPath(polygon({ { x0, y0, z1 }, { x1, y0, z1 }, { x1, y1, z1 }, { x0, y1, z1 } }, true));
    rim->setPath(polygon({ { x0, y1, z1 }, { x1, y1, z1 }, { x1, y0, z1 } }, false));
}

// Draws the polygon as a white mask at 2 pixels per point, blurs it along rows, then along
// columns, and tints the result. The two passes of 45 taps equal one Gaussian pass of 45 × 45.
ModelScene::Blurred ModelScene::blurred(const QPolygonF& points, const QColor& color)
{
    // The blur reaches 22 pixels, or 11 points, so a margin of 13 points keeps its tail from being
    // cut off at the image edge.
    const QRect r = points.boundingRect().adjusted(-13, -13, 13, 13).toAlignedRect();
    const int w = 2 * r.width(), h = 2 * r.height();
    QImage mask(w, h, QImage::Format_Grayscale8);
    mask.fill(0);
    {
        // The painter has its own scope so that it has finished with the mask before the pixels
        // are read.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(2, 2);
        p.translate(-r.topLeft());
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPolygon(points);
    }
    std::array<double, 45> kernel;
    double sum = 0;
    // The divisor is 2σ², so σ is √51.84 = 7.2 pixels, or 3.6 points. Dividing by the sum
    // afterwards keeps full coverage at 1.
    for (int i = -22; i <= 22; ++i)
        sum += kernel[std::size_t(i + 22)] = std::exp(-double(i * i) / 103.68);
    for (double& k : kernel)
        k /= sum;
    std::vector<double> values(std::size_t(w * h)), rows(std::size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            values[std::size_t(y * w + x)] = mask.constScanLine(y)[x] / 255.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = 0;
            for (int i = -22; i <= 22; ++i)
                if (x + i >= 0 && x + i < w)
                    v += kernel[std::size_t(i + 22)] * values[std::size_t(y * w + x + i)];
            rows[std::size_t(y * w + x)] = v;
        }
    const QColor c = color.isValid() ? color.toRgb() : QColor(Qt::black);
    QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < h; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            double v = 0;
            for (int i = -22; i <= 22; ++i)
                if (y + i >= 0 && y + i < h)
                    v += kernel[std::size_t(i + 22)] * rows[std::size_t((y + i) * w + x)];
            v = clamp(v, 0, 1) * c.alphaF();
            // The format is premultiplied, so the colour bytes carry the coverage too: v 0.4 with
            // red 0.5 gives alpha 102 and red 51.
            line[4 * x] = uchar(std::lround(255 * v * c.redF()));
            line[4 * x + 1] = uchar(std::lround(255 * v * c.greenF()));
            line[4 * x + 2] = uchar(std::lround(255 * v * c.blueF()));
            line[4 * x + 3] = uchar(std::lround(255 * v));
        }
    }
    return { image.convertToFormat(QImage::Format_ARGB32_Premultiplied), QRectF(r) };
}

ModelScene::ModelScene(const SceneTokens& tokens)
    : FeatureScene(tokens)
{
}

void ModelScene::build()
{
    const SceneTokens& t = tokens();
    const bool dark = t.dark;
    const OKLab ink(t.ink), accent(t.accent), white(srgb(0xFFFFFF));
    const auto [inkShade, second] = SceneTokens::shades(t.accent, dark);
    // The number given to mix() is the share of the colour it is called on, as the end cases in
    // apply() show: accent.mix(base, 0.05) is mostly base.
    const OKLab base = dark ? OKLab(t.object2).mix(ink, 0.84) : OKLab(t.object).mix(OKLab(t.object2), 0.5);
    m_stone = dark ? std::array { base, base.shift(-0.07), base.shift(-0.12) }
                   : std::array { base, base.shift(-0.06), base.shift(-0.115) };
    m_tone = { second.mix(white, dark ? 0.8 : 0.65), inkShade, inkShade.shift(-0.07) };
    m_plateTone = dark
        ? std::array { accent.mix(ink.mix(base, 0.34), 0.1), accent.mix(ink.mix(m_stone[1], 0.22), 0.18),
              accent.mix(ink.mix(m_stone[2], 0.14), 0.24) }
        : std::array { accent.mix(base, 0.05), accent.mix(m_stone[1], 0.16), accent.mix(m_stone[2], 0.22) };
    const QColor rim = dark ? withAlpha(t.ink, 0.22) : withAlpha(t.object, 0.85);
    // Three times the token's alpha, but at most 0.6: 0.1 becomes 0.3, while 0.25 stops at 0.6.
    const QColor shadowColour = withAlpha(t.shadow, std::min(t.shadow.alphaF() * 3, 0.6f));

    // Measured as a whole to centre the three coloured runs below, so a change of wording has to
    // be made in both places.
    const QString caption = QStringLiteral("Up to 30% fewer errors");
    SceneLine({ { QStringLiteral("Up to"), SceneLine::Solid { t.ink } },
                  { QStringLiteral("30% fewer"), SceneLine::Gradient { t.accentGradient() } },
                  { QStringLiteral("errors"), SceneLine::Solid { t.ink } } },
        SceneLine::Style::display, 2)
        .layer(*this, QPointF((size.width() - SceneLine::advance(caption, SceneLine::Style::display)) / 2, 18));

    const QPolygonF footprint { project(0, 0, 0), project(width, 0, 0), project(width, width, 0),
        project(0, width, 0) };
    const Blurred shadow = blurred(footprint, shadowColour);
    // Subtracting the projected origin leaves a pure displacement, without the 136 and 172 that
    // project() adds.
    const auto offset = [](double dx, double dy) { return project(dx, dy, 0) - project(0, 0, 0); };
    m_shadows.clear();
    // Both boxes have the same footprint, so one image serves twice, each time 0.5 and 0.8 units
    // off its box. apply() relies on the order, Default first, and adding them before the boxes
    // puts them underneath.
    for (const QPointF& moved : { offset(0.5, gap + 0.8), offset(gap + 0.5, 0.8) }) {
        auto layer = Layer::make();
        layer->setContents(shadow.image);
        layer->setContentsScale(2);
        layer->setFrame(shadow.rect.translated(moved));
        addSublayer(layer);
        track(layer, { QStringLiteral("opacity") });
        m_shadows.push_back(std::move(layer));
    }

    // Colours are tracked only where apply() repaints them; the Default box keeps the stone tones
    // it gets once below.
    const auto trackBox = [&](const IsoBox& box, bool colours) {
        track(box.layer, { QStringLiteral("opacity") });
        for (const auto& face : { box.left, box.right, box.top }) {
            track(face, { QStringLiteral("path") });
            if (colours)
                track(face, { QStringLiteral("fillColor"), QStringLiteral("strokeColor") });
        }
        track(box.rim, { QStringLiteral("path") });
    };
    m_standard.emplace(*this, rim);
    m_standard->paint(m_stone);
    trackBox(*m_standard, false);
    m_mine.emplace(*this, rim);
    trackBox(*m_mine, true);

    m_ghost = ShapeLayer::make();
    m_ghost->setFrame(bounds());
    addSublayer(m_ghost);
    track(m_ghost, { QStringLiteral("opacity") });
    m_ghost->setFillColor(Qt::transparent);
    m_ghost->setStrokeColor(withAlpha(t.accentInk, 0.55));
    m_ghost->setLineWidth(1);
    m_ghost->setLineDashPattern({ 3, 2.5 });
    m_ghost->setLineJoin(QStringLiteral("round"));
    // The outline spans 12 × 0.7 = 8.4 up to 12, the part pressed away. Its lower ends stay open
    // because the top of the finished box lies there.
    const double low = height * end;
    QPainterPath ghost = polygon({ { gap, width, low }, { gap, width, height }, { gap + width, width, height },
                                     { gap + width, 0, height }, { gap + width, 0, low } },
        false);
    ghost.addPath(polygon({ { gap, width, height }, { gap, 0, height }, { gap + width, 0, height } }, false));
    m_ghost->setPath(ghost);

    m_plates.clear();
    for (int k = 0; k < takes; ++k) {
        Plate plate;
        plate.layer = Layer::make();
        plate.layer->setFrame(bounds());
        addSublayer(plate.layer);
        plate.box.emplace(*plate.layer, rim);
        // The edge and the waveform share a parent so that one opacity fades both as the plate
        // sinks in, while the box under them stays opaque.
        plate.marks = Layer::make();
        plate.marks->setFrame(plate.layer->bounds());
        plate.layer->addSublayer(plate.marks);
        plate.edge = ShapeLayer::make();
        plate.edge->setFrame(plate.layer->bounds());
        plate.edge->setFillColor(Qt::transparent);
        plate.edge->setStrokeColor(withAlpha(t.accent, 0.28));
        plate.edge->setLineWidth(0.7);
        plate.edge->setLineJoin(QStringLiteral("round"));
        plate.marks->addSublayer(plate.edge);
        plate.wave = ShapeLayer::make();
        plate.wave->setFrame(plate.layer->bounds());
        plate.wave->setFillColor(t.accentInk);
        plate.wave->setPath(waveform(k));
        plate.marks->addSublayer(plate.wave);
        track(plate.layer, { QStringLiteral("opacity") });
        track(plate.marks, { QStringLiteral("opacity") });
        for (const auto& face : { plate.box->left, plate.box->right, plate.box->top })
            track(face, { QStringLiteral("path"), QStringLiteral("fillColor"), QStringLiteral("strokeColor") });
        track(plate.box->rim, { QStringLiteral("path") });
        track(plate.edge, { QStringLiteral("path") });
        track(plate.wave, { QStringLiteral("position") });
        m_plates.push_back(std::move(plate));
    }

    const QString standardLabel = QStringLiteral("Default");
    // 136 ∓ gap × 8.66 is the x of each box's centre line, about 91 here and 181 for the other
    // label.
    SceneLine({ { standardLabel, SceneLine::Solid { t.gray } } }, SceneLine::Style::label, 2)
        .layer(
            *this, QPointF(136 - gap * 8.660254 - SceneLine::advance(standardLabel, SceneLine::Style::label) / 2, 245));
    const QString yours = QStringLiteral("Your model");
    m_yours.clear();
    // Four copies of the label lie on top of each other, from grey (i = 0) to the accent shade (i
    // = 3); apply() cross-fades between neighbours instead of recolouring text.
    for (int i = 0; i < 4; ++i) {
        const QColor colour = inkShade.mix(OKLab(t.gray), i / 3.0).color();
        auto layer
            = SceneLine({ { yours, SceneLine::Solid { colour } } }, SceneLine::Style::label, 2)
                  .layer(*this,
                      QPointF(136 + gap * 8.660254 - SceneLine::advance(yours, SceneLine::Style::label) / 2, 245));
        track(layer, { QStringLiteral("opacity") });
        m_yours.push_back(std::move(layer));
    }
}

void ModelScene::apply(double t)
{
    const double x = ease::out(t / rise, 3);
    const double e = height * x;
    m_standard->shape(0, width, gap, gap + width, 0, e);
    // A box without height would still show its lid lying on the ground, so it is hidden until it
    // has risen.
    m_standard->layer->setOpacity(e > 0.001 ? 1 : 0);

    // top is the upper surface of the personal stack, c the thickness of the sinking plate that
    // still shows. Until the first landing they are e and 0, which makes this box rise together
    // with Default.
    double top = e, c = 0, progress = 0;
    int current = -1;
    for (int k = 0; k < takes; ++k) {
        // The plates land at 0.48, 0.72 and 0.96 s. A press takes 0.22 s, less than the 0.24 s
        // between landings, so the last plate landed can simply overwrite the values of those
        // before it.
        const double landing = first + each * k + fall;
        if (t < landing)
            continue;
        const double p = clamp((t - landing) / press, 0, 1);
        // Runs from 0 at p = 0 to 1 at p = 1, but overshoots to about 1.09 near p = 0.59, so the
        // box is pushed slightly too far and springs back.
        const double b = 1 + 2.6 * std::pow(p - 1, 3) + 1.6 * std::pow(p - 1, 2);
        // s is the plate's upper face on landing and s2 the box's resting top: 12.5 to 10.8, then
        // 11.3 to 9.6, then 10.1 to 8.4. Each s equals the previous rest plus thick, which keeps
        // the motion free of jumps.
        const double s = thick + height - step * k;
        const double s2 = height - step * (k + 1);
        top = s + b * (s2 - s);
        // The factor 1.15 makes the plate vanish once b passes about 0.87, before the press is
        // over.
        c = thick * (1 - clamp(1.15 * b, 0, 1));
        progress = (ease::ease(p) + k) / 3;
        current = k;
    }
    const double m = std::max(top - c, 0.0);

    const double q = std::sqrt(clamp(progress, 0, 1));
    std::array<OKLab, 3> mine;
    // The ends take the exact palettes, which also keeps q = 0 away from the negative power and
    // the division below.
    if (q <= 0.001 || q >= 0.999) {
        mine = q < 0.5 ? m_stone : m_tone;
    } else {
        for (std::size_t i = 0; i < 3; ++i)
            mine[i] = m_tone[i].mix(m_stone[i], q).shift(0, std::min(std::pow(q, -0.5), 1 / q));
    }
    m_mine->paint(mine);
    m_mine->shape(gap, gap + width, 0, width, 0, m);
    m_mine->layer->setOpacity(m > 0.001 ? 1 : 0);

    const QPointF middle = bounds().center();
    for (int k = 0; k < takes; ++k) {
        Plate& plate = m_plates[std::size_t(k)];
        const double d = t - (first + each * k);
        const double px0 = gap + 0.04, px1 = gap + width - 0.04, py0 = 0.04, py1 = width - 0.04;
        // Covers waiting as well as falling: before its start u is 0 and the opacity 0, so the
        // plate hangs unseen 3.2 units above the stack.
        if (d / fall < 1) {
            const double u = std::max(d / fall, 0.0);
            // The square makes the fall speed up: halfway through, the plate is still 0.75 × 3.2 =
            // 2.4 units up. It is measured from the moving top, which is at rest again by the time
            // the next plate lands.
            const double z0 = top + (1 - u * u) * drop;
            const double z1 = z0 + thick;
            plate.box->shape(px0, px1, py0, py1, z0, z1);
            plate.edge->setPath(plateEdge(px0, px1, py0, py1, z0, z1));
            // The waveform path lies at ground level; moving its layer up by 10 points per unit
            // puts it on the plate without building the path again.
            plate.wave->setPosition(middle - QPointF(0, (z1 + 0.01) * 10));
            plate.box->paint(m_plateTone);
            plate.marks->setOpacity(1);
            plate.layer->setOpacity(clamp(d / fadeIn, 0, 1));
        } else {
            // Only the plate landed last can still have thickness; earlier ones get 0 and are
            // hidden.
            const double o = k == current ? c : 0;
            const double z0 = m;
            const double z1 = z0 + o;
            plate.box->shape(px0, px1, py0, py1, z0, z1);
            plate.edge->setPath(plateEdge(px0, px1, py0, py1, z0, z1));
            plate.wave->setPosition(middle - QPointF(0, (top + 0.01) * 10));
            // Goes from 0 on landing to 1 when sunk, blending the plate into the box's current
            // colours. With o = 0.2, w is 0.6 and the marks are at 0.4.
            const double w = 1 - o / thick;
            std::array<OKLab, 3> colours;
            for (std::size_t i = 0; i < 3; ++i)
                colours[i] = w <= 0.001 ? m_plateTone[i] : w >= 0.999 ? mine[i] : mine[i].mix(m_plateTone[i], w);
            plate.box->paint(colours);
            plate.marks->setOpacity(o / thick);
            plate.layer->setOpacity(o > 0.001 ? 1 : 0);
        }
    }

    m_shadows[0]->setOpacity(0.35 + 0.65 * x);
    // The shadow weakens a little as the box gets lower: at the final m of 8.4 it rests near 0.97
    // instead of 1.
    m_shadows[1]->setOpacity(0.35 + 0.65 * x * (0.85 + 0.15 * m / 12));

    const double r = ease::span(t, done - 0.05, done + 0.25);
    m_ghost->setOpacity(r);
    const double v = 3 * r;
    // The cap at 2 keeps n + 1 a valid index when r reaches 1; f is then 1 and only the last copy
    // shows.
    const int n = std::min(2, int(std::floor(v)));
    const double f = v - n;
    // The fourth power keeps the outgoing copy nearly opaque while the next one covers it, so the
    // text does not turn pale midway: at r = 0.5 copy 1 has 0.94 and copy 2 has 0.5.
    for (int i = 0; i < int(m_yours.size()); ++i)
        m_yours[std::size_t(i)]->setOpacity(i == n ? 1 - std::pow(f, 4) : i == n + 1 ? f : 0);
}

} // namespace veltrin
