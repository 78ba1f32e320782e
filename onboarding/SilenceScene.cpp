/*
 * Turns a story time into a picture of a dotted mouth with typed words below it. build() creates
 * the layers and has to run first, because apply() then sets them by position; loops() supplies
 * the caret's blinking as an animation. opening() and wobble() give the mouth's state at a time,
 * Lip turns these two numbers into curves, and lipDots() samples the curves in the order of the
 * layers in m_lips. Mouth and word timing are computed from the time alone, with no running state.
 */
#include "onboarding/SilenceScene.hpp"

#include "onboarding/SceneLine.hpp"
#include "platform/layers/ShapeLayer.hpp"
#include "ui/Ease.hpp"

#include <QFontMetricsF>

#include <cmath>
#include <limits>
#include <numbers>

namespace veltrin {

using ease::clamp;
using ease::lerp;
using platform::Layer;
using platform::ShapeLayer;

namespace {

constexpr double pi = std::numbers::pi;

// The sign is split off because pow of a negative base with a fractional exponent is not a number.
// Samples lie closer together toward the ends: with power 0.8 the steps 0, 0.2 and 0.4 become 0,
// 0.28 and 0.48.
double signedPower(double t, double power)
{
    return (t < 0 ? -1.0 : t > 0 ? 1.0 : 0.0) * std::pow(std::abs(t), power);
}

const std::array<double, 11>& outerSamples()
{
    static const auto samples = [] {
        std::array<double, 11> s;
        for (int i = 0; i <= 10; ++i)
            s[std::size_t(i)] = signedPower(2.0 * i / 10 - 1, 0.8);
        return s;
    }();
    return samples;
}

const std::array<double, 9>& innerSamples()
{
    static const auto samples = [] {
        std::array<double, 9> s;
        for (int i = 0; i <= 8; ++i)
            s[std::size_t(i)] = 0.88 * signedPower(2.0 * i / 8 - 1, 0.85);
        return s;
    }();
    return samples;
}

struct SurfaceEntry {
    // u is the position across the mouth, v the share of the way from the inner lip line (0) to
    // the outer one (1).
    double u, v;
    bool upper;
};

// Five rows of 23, odd rows offset by half a step.
const std::vector<SurfaceEntry>& surfaceEntries()
{
    static const auto entries = [] {
        const std::pair<bool, double> rows[]
            = { { true, 0.3 }, { true, 0.68 }, { false, 0.2 }, { false, 0.45 }, { false, 0.72 } };
        std::vector<SurfaceEntry> out;
        for (int r = 0; r < 5; ++r)
            for (int k = 0; k <= 22; ++k) {
                // The step is 1.9 / 22.5, about 0.084: even rows run from -0.95 to 0.908, odd rows
                // from -0.908 to 0.95. lipCount relies on all 5 × 23 = 115 entries.
                const double u = ((r % 2) * 0.5 + k) * 1.9 / 22.5 - 0.95;
                if (std::abs(u) <= 0.95)
                    out.push_back({ u, rows[r].second, rows[r].first });
            }
        return out;
    }();
    return entries;
}

// The mouth's curves for one opening and one wobble. s runs from -1 to 1 between the corners,
// where both outer curves come to y -0.66; larger y is higher.
struct Lip {
    double open, wob;

    [[nodiscard]] double halfWidth() const { return 0.29 * (1 - 0.08 * wob); }
    [[nodiscard]] double outerTop(double s) const
    {
        const double q = std::max(1 - std::pow(std::abs(s), 1.7), 0.0);
        // The first exponential raises a peak at |s| = 0.24 on either side, the second presses a
        // notch into the middle: with open and wob 0 the line is at about -0.599 on the peaks and
        // -0.623 in the notch.
        return -0.66 + 0.01 * open * q + (0.05 + 0.008 * wob) * std::pow(q, 0.9)
            + q
            * (0.016 * std::exp(-std::pow((std::abs(s) - 0.24) / 0.13, 2)) - 0.014 * std::exp(-std::pow(s / 0.09, 2)));
    }
    [[nodiscard]] double outerBottom(double s) const
    {
        const double m = std::max(1 - s * s, 0.0);
        // The lower line takes most of the opening, 0.12 × open at the middle, the same distance
        // by which apply() lowers a skin dot whose jaw is 1.
        return -0.66 - (0.088 + 0.012 * wob) * std::pow(m, 0.55) - 0.12 * open * std::pow(m, 0.7);
    }
    // Clamped at 0 because surface entries reach u 0.95, beyond 0.88, and the curves raise this to
    // a fractional power.
    [[nodiscard]] static double c(double s) { return std::max(1 - std::pow(s / 0.88, 2), 0.0); }
    [[nodiscard]] double innerTop(double s) const
    {
        return -0.66 + 0.004 * c(s) - 0.004 * std::exp(-std::pow(s / 0.12, 2)) + 0.02 * open * std::pow(c(s), 0.8)
            + 0.01 * wob * open * c(s);
    }
    [[nodiscard]] double innerBottom(double s) const
    {
        return -0.66 - 0.004 * c(s) - 0.114 * open * std::pow(c(s), 0.8) - 0.01 * wob * open * c(s);
    }
    [[nodiscard]] Vec3 at(double s, double y, double depth) const
    {
        const double x = halfWidth() * s;
        return { x, y, Head::z(x, y) + depth };
    }
};

double envelope(double tau)
{
    return ease::span(tau, 0.32, 0.44) * (1 - ease::span(tau, 1.34, 1.52));
}

} // namespace

SilenceScene::SilenceScene(const SceneTokens& tokens)
    : FeatureScene(tokens)
    , m_bracket(Layer::make())
{
}

double SilenceScene::opening(double tau)
{
    // The cosine term shuts the mouth 3.1 times a second, and the sine term varies the height of
    // the openings between 0.24 and 1. At τ 0.481 both are about 1, so the opening is 0.8 times
    // the envelope.
    const double s = tau - 0.32;
    return 0.8 * envelope(tau) * std::pow(0.5 - 0.5 * std::cos(2 * pi * 3.1 * s), 0.9)
        * (0.62 + 0.38 * std::sin(5.3 * s + 0.6));
}

double SilenceScene::wobble(double tau)
{
    return envelope(tau) * std::sin(7.1 * (tau - 0.32) + 1.2);
}

void SilenceScene::lipDots(double open, double wob, std::vector<LipDot>& into)
{
    into.clear();
    const Lip lip { open, wob };
    const auto& outer = outerSamples();
    const auto& inner = innerSamples();
    for (double s : outer)
        into.push_back({ lip.at(s, lip.outerTop(s), 0.014), 2, s });
    // The corners are skipped, since the upper line has already put dots there.
    for (std::size_t i = 1; i + 1 < outer.size(); ++i)
        into.push_back({ lip.at(outer[i], lip.outerBottom(outer[i]), 0.014), 2, outer[i] });
    for (double s : inner)
        into.push_back({ lip.at(s, lip.innerTop(s), 0.004), 1, s });
    for (std::size_t i = 1; i + 1 < inner.size(); ++i)
        into.push_back({ lip.at(inner[i], lip.innerBottom(inner[i]), 0.004), 1, inner[i] });
    for (const auto& e : surfaceEntries()) {
        const double y = e.upper ? lerp(lip.innerTop(e.u), lip.outerTop(e.u), e.v)
                                 : lerp(lip.innerBottom(e.u), lip.outerBottom(e.u), e.v);
        // Adds most depth halfway between the two lines and at the middle of the mouth: u 0 and v
        // 0.45 give about 0.032, against 0.012 at the rim.
        into.push_back({ lip.at(e.u, y, 0.02 * std::sin(pi * e.v) * (1 - e.u * e.u) + 0.012), 0, e.u });
    }
}

void SilenceScene::build()
{
    const SceneTokens& t = tokens();
    const LowerFace& face = LowerFace::shared();
    m_colours = { rgb(t.ink), rgb(t.accentInk), rgb(t.accent2) };
    m_shown = face.shown;

    m_skin.clear();
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        auto dot = DotLayer::make(t.ink);
        addSublayer(dot);
        track(dot, { QStringLiteral("transform"), QStringLiteral("opacity") });
        m_skin.push_back(std::move(dot));
    }
    m_nose.clear();
    for (std::size_t i = 0; i + 1 < LowerFace::nose().size(); ++i) {
        auto line = ShapeLayer::make();
        line->setFillColor(Qt::transparent);
        line->setStrokeColor(t.ink);
        line->setLineWidth(0.6);
        line->setLineCap(QStringLiteral("round"));
        addSublayer(line);
        track(line, { QStringLiteral("path"), QStringLiteral("opacity") });
        m_nose.push_back(std::move(line));
    }
    m_lips.clear();
    for (int i = 0; i < lipCount; ++i) {
        auto dot = DotLayer::make(t.ink);
        addSublayer(dot);
        track(dot, { QStringLiteral("transform"), QStringLiteral("opacity"), QStringLiteral("backgroundColor") });
        m_lips.push_back(std::move(dot));
    }
    // -1 is no colour component, so no entry equals a real colour before the first paint.
    m_lipSteps.assign(std::size_t(lipCount), Rgb { -1, -1, -1 });

    m_bracket = Layer::make();
    m_bracket->setFrame(QRectF(QPointF(0, 0), size));
    addSublayer(m_bracket);
    track(m_bracket, { QStringLiteral("opacity") });
    m_corners.clear();
    for (int i = 0; i < 4; ++i) {
        auto corner = ShapeLayer::make();
        corner->setFillColor(Qt::transparent);
        corner->setStrokeColor(t.accentInk);
        corner->setLineWidth(2);
        corner->setLineCap(QStringLiteral("round"));
        corner->setLineJoin(QStringLiteral("round"));
        m_bracket->addSublayer(corner);
        track(corner, { QStringLiteral("path") });
        m_corners.push_back(std::move(corner));
    }

    m_words.clear();
    m_carets.clear();
    const QFontMetricsF metrics(SceneLine::font(SceneLine::Style::display));
    // Puts the caret from 16 points above the baseline to 4 below: ascent 19 and descent 5 give a
    // baseline at 19 and a caret from 3 to 23.
    const double caretTop = (metrics.ascent() + 24 - metrics.descent()) / 2 - 16;
    const std::pair<QString, SceneLine::Fill> lines[] = {
        { QStringLiteral("Typed this"), SceneLine::Solid { t.ink } },
        { QStringLiteral("without a sound."), SceneLine::Gradient { t.accentGradient() } },
    };
    std::vector<QRectF> caretFrames;
    for (int i = 0; i < 2; ++i) {
        const auto& [text, fill] = lines[i];
        const SceneLine line({ { text, fill } }, SceneLine::Style::display, 2);
        const double w = SceneLine::advance(text, SceneLine::Style::display);
        const double x0 = 136 - w / 2;
        const double y = 204 + 24.0 * i;
        for (auto& word : line.layers(*this, QPointF(x0, y)))
            m_words.push_back(std::move(word));
        // The index just past each word: 5 and 10 in the first line, 7, 9 and 16 in the second.
        // apply() pairs words and carets by position, so the texts need single spaces between
        // words.
        QList<qsizetype> ends;
        qsizetype end = 0;
        for (const auto& piece : text.split(u' ')) {
            end += piece.size();
            ends.append(end);
            end += 1;
        }
        QList<double> offsets = SceneLine::offsets(text, SceneLine::Style::display, ends);
        offsets.back() = w;
        for (double o : offsets)
            caretFrames.emplace_back(x0 + o, y + caretTop, 2, 20);
    }
    for (const QRectF& frame : caretFrames) {
        auto caret = Layer::make();
        caret->setFrame(frame);
        caret->setCornerRadius(1);
        caret->setBackgroundColor(t.accentInk);
        addSublayer(caret);
        m_carets.push_back(std::move(caret));
    }
    for (const auto& word : m_words)
        track(word, { QStringLiteral("opacity") });
    for (const auto& caret : m_carets)
        track(caret, { QStringLiteral("opacity") });
    m_maps.reset();
}

void SilenceScene::apply(double t)
{
    const double tau = std::fmod(t, dwell);
    const LowerFace& face = LowerFace::shared();
    const bool dark = tokens().dark;

    const Pose pose(tau);
    // The maps are recomputed only when the pose differs from the last one painted; while the face
    // holds still they are reused.
    if (!m_maps)
        m_maps = std::make_unique<Maps>(pose, face);
    else if (!(m_maps->pose() == pose))
        m_maps->reset(pose, face);
    const Maps& maps = *m_maps;
    const double open = opening(tau);
    const double wob = wobble(tau);
    const double f = ease::span(tau, 0.2, 0.44);

    for (std::size_t i = 0; i < m_skin.size(); ++i) {
        const LowerFace::Dot& d = face.skin[std::size_t(m_shown[i])];
        const Maps::Look look = maps.look({ d.p.x, d.p.y - 0.12 * open * d.jaw, d.p.z }, d.n, dark);
        drawSkinDot(*m_skin[i], look, d.fade * look.seen, d.mark, dark);
    }

    const auto& nose = LowerFace::nose();
    std::array<Maps::Look, 9> noseLooks;
    for (std::size_t i = 0; i < nose.size(); ++i)
        noseLooks[i] = maps.look(nose[i], Head::normalAt(nose[i].x, nose[i].y), dark);
    for (std::size_t i = 0; i < m_nose.size(); ++i) {
        const auto& a = noseLooks[i];
        const auto& b = noseLooks[i + 1];
        QPainterPath path(QPointF(a.sx, a.sy));
        path.lineTo(b.sx, b.sy);
        m_nose[i]->setPath(path);
        double opacity = (dark ? 0.3 : 0.38)
            * std::min(a.seen * Head::top(nose[i].y, nose[i].x), b.seen * Head::top(nose[i + 1].y, nose[i + 1].x));
        m_nose[i]->setOpacity(opacity < 0.01 ? 0 : opacity);
    }

    lipDots(open, wob, m_dots);
    for (std::size_t i = 0; i < m_dots.size(); ++i) {
        const LipDot& dot = m_dots[i];
        drawLipDot(*m_lips[i], maps, dot.p, dot.kind, dot.u, dot.p.y, f, m_colours, dark, m_lipSteps[i]);
    }

    Box box;
    box.minX = box.maxX = box.minY = box.maxY = 0;
    // Averages the mouth's outline now, 0.05 s and 0.1 s ago, so the brackets follow the lips
    // softly. Times before the start count as 0, which keeps the three thirds adding up to a
    // whole; the present view of the head serves all three.
    for (double lag : { 0.0, 0.05, 0.1 }) {
        const double at = std::max(tau - lag, 0.0);
        const Lip lip { opening(at), wobble(at) };
        Box one;
        for (double s : outerSamples()) {
            one.add(maps.view().place(maps.view().rotate(lip.at(s, lip.outerTop(s), 0.014))));
            one.add(maps.view().place(maps.view().rotate(lip.at(s, lip.outerBottom(s), 0.014))));
        }
        box.minX += one.minX / 3;
        box.maxX += one.maxX / 3;
        box.minY += one.minY / 3;
        box.maxY += one.maxY / 3;
    }
    const auto paths = cornerBrackets(box, ease::out((tau - 0.02) / 0.48, 4));
    for (std::size_t i = 0; i < 4; ++i)
        m_corners[i]->setPath(paths[i]);
    m_bracket->setOpacity(clamp(tau / 0.05, 0, 1));

    int current = -1;
    for (std::size_t i = 0; i < m_words.size(); ++i) {
        // The five words start at 0.62, 0.79, 0.96, 1.13 and 1.30 s, so the last is opaque at
        // 1.37, before settle(). The caret moves on 0.02 s after a word starts; before 0.64 s
        // current stays -1 and no caret shows.
        const double since = tau - (0.62 + 0.17 * double(i));
        m_words[i]->setOpacity(clamp(since / 0.07, 0, 1));
        if (since >= 0.02)
            current = int(i);
    }
    // Half-second turns from 2.2 s: shown until 2.7, hidden until 3.2, and so on. The animation in
    // loops() has to keep the same rhythm.
    const bool blinkOff = tau >= 2.2 && int(std::floor((tau - 2.2) * 2)) % 2 == 1;
    for (std::size_t j = 0; j < m_carets.size(); ++j)
        m_carets[j]->setOpacity(int(j) == current && !blinkOff ? 1 : 0);
}

std::vector<FeatureScene::Placed> SilenceScene::loops() const
{
    // The carets are made by build(); until then there is nothing to blink.
    if (m_carets.empty())
        return {};
    auto blink = std::make_shared<platform::KeyframeAnimation>();
    blink->keyPath = QStringLiteral("opacity");
    blink->values = { 1.0, 0.0 };
    blink->keyTimes = { 0.0, 0.5 };
    blink->calculationMode = platform::CalculationMode::discrete;
    blink->duration = 1;
    blink->repeatCount = std::numeric_limits<double>::infinity();
    blink->beginTime = 2.2;
    return { { m_carets.back(), std::move(blink) } };
}

} // namespace veltrin
