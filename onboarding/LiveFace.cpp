/*
 * Draws the lower face with a mouth that follows a given pose, and fades the face-found look in
 * and out. LiveFaceScene::build() makes the layers and draws the fixed ones once; draw() then
 * updates only the skin dots near the mouth, the lip dots and the corner brackets, from a
 * LiveMouth made for the current pose. LiveFacePicture keeps the pose and the found level itself,
 * so a scene made later starts from them. setSees() starts a frame link, and step() moves the
 * level on each frame until it rests.
 */
#include "onboarding/LiveFace.hpp"

#include "platform/layers/MediaClock.hpp"
#include "platform/layers/ShapeLayer.hpp"
#include "platform/layers/VectorState.hpp"
#include "ui/Ease.hpp"
#include "ui/LayerChanges.hpp"

#include <QGuiApplication>
#include <QPalette>

#include <cmath>
#include <limits>

namespace veltrin {

using ease::clamp;
using platform::Layer;
using platform::ShapeLayer;

// ---- The scene

LiveFaceScene::LiveFaceScene(const SceneTokens& tokens)
    : FeatureScene(tokens)
    , m_bracket(Layer::make())
{
}

// The view never changes, so the maps are made on first use and kept when the scene is built
// again.
const Maps& LiveFaceScene::maps()
{
    if (!m_maps)
        m_maps = std::make_unique<Maps>(pose(), LowerFace::shared());
    return *m_maps;
}

// Draws at once, indexing the lip dots and corners that build() makes, so build() must have run
// before a new value is set. The same holds for setFound().
void LiveFaceScene::setMouth(const MouthPose& mouth)
{
    if (mouth == m_mouth)
        return;
    m_mouth = mouth;
    changeLayers([this] { draw(); });
}

void LiveFaceScene::setFound(double found)
{
    if (found == m_found)
        return;
    m_found = found;
    changeLayers([this] { draw(); });
}

void LiveFaceScene::build()
{
    const SceneTokens& t = tokens();
    const bool dark = t.dark;
    const LowerFace& face = LowerFace::shared();
    const Maps& view = maps();
    m_colours = { rgb(t.ink), rgb(t.accentInk), rgb(t.accent2) };

    m_moving.clear();
    for (int index : face.shown) {
        const LowerFace::Dot& d = face.skin[std::size_t(index)];
        auto dot = DotLayer::make(t.ink);
        addSublayer(dot);
        // A dot moves if the jaw carries it, or if it is unmarked and lies in the region the lips
        // pull on. Every other dot is drawn here once and draw() never touches it again.
        if (d.jaw > 0 || (!d.mark && LiveMouth::moves(d.p))) {
            m_moving.push_back({ dot, index });
            continue;
        }
        const Maps::Look look = view.look(d.p, d.n, dark);
        drawSkinDot(*dot, look, d.fade * look.seen, d.mark, dark);
    }
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN equals nothing and fails every "less than" test, so the first draw() places each moving
    // dot.
    m_drawnFrom.assign(m_moving.size(), { nan, nan, nan, nan });

    const auto& nose = LowerFace::nose();
    // One look per nose point, so the nose may have at most nine points.
    std::array<Maps::Look, 9> looks;
    for (std::size_t i = 0; i < nose.size(); ++i)
        looks[i] = view.look(nose[i], Head::normalAt(nose[i].x, nose[i].y), dark);
    for (std::size_t i = 0; i + 1 < nose.size(); ++i) {
        auto line = ShapeLayer::make();
        QPainterPath path(QPointF(looks[i].sx, looks[i].sy));
        path.lineTo(looks[i + 1].sx, looks[i + 1].sy);
        line->setPath(path);
        line->setFillColor(Qt::transparent);
        line->setStrokeColor(t.ink);
        line->setLineWidth(0.6);
        line->setLineCap(QStringLiteral("round"));
        line->setLineJoin(QStringLiteral("round"));
        // Each segment is as faint as its weaker end. In the dark look, ends of 0.5 and 0.02 give
        // 0.3 * 0.02 = 0.006, which is below 0.01 and is set to 0.
        const double opacity = (dark ? 0.3 : 0.38)
            * std::min(looks[i].seen * Head::top(nose[i].y, nose[i].x),
                looks[i + 1].seen * Head::top(nose[i + 1].y, nose[i + 1].x));
        line->setOpacity(opacity < 0.01 ? 0 : opacity);
        addSublayer(line);
    }

    m_lips.clear();
    // LiveMouth::count must equal the number of dots points() yields, because draw() pairs dot i
    // with lip layer i.
    for (int i = 0; i < LiveMouth::count; ++i) {
        auto dot = DotLayer::make(t.ink);
        addSublayer(dot);
        m_lips.push_back(std::move(dot));
    }
    m_lipSteps.assign(std::size_t(LiveMouth::count), Rgb { -1, -1, -1 });

    m_bracket = Layer::make();
    m_bracket->setFrame(QRectF(QPointF(0, 0), size));
    addSublayer(m_bracket);
    m_corners.clear();
    for (int i = 0; i < 4; ++i) {
        auto corner = ShapeLayer::make();
        corner->setFillColor(Qt::transparent);
        corner->setStrokeColor(t.accentInk);
        corner->setLineWidth(2);
        corner->setLineCap(QStringLiteral("round"));
        corner->setLineJoin(QStringLiteral("round"));
        m_bracket->addSublayer(corner);
        m_corners.push_back(std::move(corner));
    }
    draw();
}

void LiveFaceScene::draw()
{
    platform::clearUpperVectorState(); // a frame's paint may come just before
    ++m_draws;
    const bool dark = tokens().dark;
    const LowerFace& face = LowerFace::shared();
    const Maps& view = maps();
    const LiveMouth mouth(m_mouth);

    for (std::size_t i = 0; i < m_moving.size(); ++i) {
        const LowerFace::Dot& d = face.skin[std::size_t(m_moving[i].index)];
        const LiveMouth::Skin placed = mouth.skin(d.p, d.jaw);
        const std::array<double, 4> now { placed.q.x, placed.q.y, placed.q.z, placed.a };
        auto& before = m_drawnFrom[i];
        if (now == before)
            continue;
        // A dot back at its exact resting place is drawn even after a tiny step, so it doesn't
        // stay slightly off.
        const bool home = placed.q == d.p && placed.a == 1;
        // The comparison is with the values last drawn, not those of the last pose, so slow drift
        // adds up. A dot creeping 2e-5 a pose is skipped at 2e-5 and 4e-5 and drawn at 6e-5.
        const bool still = std::abs(now[0] - before[0]) < 5e-5 && std::abs(now[1] - before[1]) < 5e-5
            && std::abs(now[2] - before[2]) < 5e-5 && std::abs(now[3] - before[3]) < 0.001;
        if (still && !home)
            continue;
        before = now;
        Layer& layer = *m_moving[i].layer;
        if (placed.a >= 0.01) {
            const Maps::Look look = view.look(placed.q, d.n, dark);
            drawSkinDot(layer, look, d.fade * placed.a * look.seen, d.mark, dark);
        } else if (layer.opacity() != 0) {
            layer.setOpacity(0);
        }
    }

    mouth.points(m_dots);
    const double f = ease::span(m_found, 0.2, 0.44);
    Box box;
    for (std::size_t i = 0; i < m_dots.size(); ++i) {
        const LiveMouth::Dot& dot = m_dots[i];
        drawLipDot(*m_lips[i], view, dot.p, dot.kind, dot.u, dot.ny, f, m_colours, dark, m_lipSteps[i]);
        // Kind 2 is the outer lip outline, which alone sets the box the brackets frame. The
        // translations are read after the dot is drawn, so the box fits this pose.
        if (dot.kind == 2) {
            const auto& t = m_lips[i]->transform();
            box.add(QPointF(t.translationX, t.translationY));
        }
    }
    // The argument runs from 0 at level 0.02 to 1 at 0.5; level 0.26 gives 0.5. The brackets are
    // fully opaque from 0.05 on, so most of their closing is seen.
    const auto paths = cornerBrackets(box, ease::out((m_found - 0.02) / 0.48, 4));
    for (std::size_t i = 0; i < 4; ++i)
        m_corners[i]->setPath(paths[i]);
    const double opacity = clamp(m_found / 0.05, 0, 1);
    m_bracket->setOpacity(opacity > 0.005 ? opacity : 0);
}

// ---- The picture

LiveFacePicture::LiveFacePicture(QQuickItem* parent)
    : LiveFacePicture(nullptr, parent)
{
}

LiveFacePicture::LiveFacePicture(platform::Appearance& appearance, QQuickItem* parent)
    : LiveFacePicture(&appearance, parent)
{
}

LiveFacePicture::LiveFacePicture(platform::Appearance* appearance, QQuickItem* parent)
    : OnboardingSceneView(appearance, parent)
    , m_accent(QGuiApplication::palette().color(QPalette::Highlight))
{
    setSize(sceneSize);
    tint(m_accent);
}

// The link's callback holds a bare pointer to this item, so it must be ended before the item goes.
LiveFacePicture::~LiveFacePicture()
{
    if (m_link)
        m_link->invalidate();
}

void LiveFacePicture::setAccent(const QColor& accent)
{
    m_accent = accent;
    if (tint(accent))
        Q_EMIT accentChanged();
}

// The pose goes first, so a handler of seesChanged already finds the scene with the new mouth.
void LiveFacePicture::read(const MouthPose& pose, bool sees)
{
    setMouth(pose);
    setSees(sees);
}

void LiveFacePicture::setMouth(const MouthPose& mouth)
{
    m_mouth = mouth;
    if (m_scene)
        m_scene->setMouth(mouth);
}

void LiveFacePicture::setSees(bool sees)
{
    if (sees == m_sees)
        return;
    m_sees = sees;
    const double now = platform::MediaClock::shared().now();
    if (sees)
        m_lost.reset();
    else
        m_lost = now;
    if (!m_link) {
        // A new link starts counting from now; otherwise its first step would add all the idle
        // time since the last fade.
        m_last = now;
        if (const auto source = links().lock())
            m_link = source->link([this](double target) { step(target); });
    }
    Q_EMIT seesChanged();
}

void LiveFacePicture::step(double now)
{
    const double dt = now - m_last;
    m_last = now;
    const bool grace = m_lost && now - *m_lost < 0.4;
    const double target = m_sees || grace ? 0.5 : 0.0;
    if (m_found < target)
        m_found = std::min(target, m_found + dt);
    else if (m_found > target)
        m_found = std::max(target, m_found - dt);
    if (m_scene)
        m_scene->setFound(m_found);
    // min and max land on the target itself, so the exact comparison holds. The link stays through
    // the grace even at rest, because only its frames can notice that the grace has ended.
    if (m_found == target && !grace && m_link) {
        m_link->invalidate();
        m_link.reset();
    }
}

void LiveFacePicture::restyle(const SceneTokens& tokens)
{
    if (m_scene) {
        m_scene->restyle(tokens);
        return;
    }
    m_scene = FeatureScene::create<LiveFaceScene>(tokens);
    m_scene->setMouth(m_mouth);
    // A scene starts at level 0.5, with its brackets shown, so it must be given the picture's own
    // level.
    m_scene->setFound(m_found);
    changeLayers([&] {
        m_scene->setTransform(platform::LayerTransform::scaled(1.15));
        canvas().addSublayer(m_scene);
    });
    centre();
}

void LiveFacePicture::centre()
{
    if (m_scene)
        changeLayers([&] { m_scene->setPosition(canvas().bounds().center()); });
}

void LiveFacePicture::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    OnboardingSceneView::geometryChange(newGeometry, oldGeometry);
    centre();
}

void LiveFacePicture::itemChange(ItemChange change, const ItemChangeData& data)
{
    OnboardingSceneView::itemChange(change, data);
    if (change == ItemSceneChange && !data.window && m_link) {
        m_link->invalidate();
        m_link.reset();
    }
}

} // namespace veltrin
