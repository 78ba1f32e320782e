/*
 * Plays a layer scene whose whole look is a function of time: apply(t) sets the layers for second
 * t, and settle() is the time at which it comes to rest. make() comes first, as it builds the
 * sublayers afresh. play() then either replays keyframe animations that prepare() sampled from
 * apply(), or, when there are none, calls apply() live from a display link. m_link is set only
 * during live playback, m_sampled holds the recording, and m_shown holds the still time last asked
 * for through show().
 */
#include "scenes/FeatureScene.hpp"

#include "platform/layers/MediaClock.hpp"
#include "scenes/Quietly.hpp"

#include <algorithm>
#include <cmath>

namespace veltrin {

using platform::Layer;

namespace {

// Collects depth first, each parent before its children, and leaves out the starting layer. The
// pointers are borrowed, so they last only as long as the tree keeps those layers.
void descendants(const Layer& layer, std::vector<Layer*>& out)
{
    for (const auto& sub : layer.sublayers()) {
        out.push_back(sub.get());
        descendants(*sub, out);
    }
}

} // namespace

FeatureScene::FeatureScene(const SceneTokens& tokens)
    : m_tokens(tokens)
{
    setBounds(QRectF(QPointF(0, 0), size));
    setPosition(QPointF(size.width() / 2, size.height() / 2));
    setMasksToBounds(true);
}

FeatureScene::~FeatureScene()
{
    if (m_link)
        m_link->invalidate();
}

void FeatureScene::build()
{
}

void FeatureScene::apply(double)
{
}

std::vector<FeatureScene::Placed> FeatureScene::loops() const
{
    return {};
}

void FeatureScene::track(const std::shared_ptr<Layer>& layer, std::initializer_list<QString> keyPaths)
{
    for (const auto& keyPath : keyPaths)
        m_tracked.emplace_back(layer, keyPath);
}

void FeatureScene::make()
{
    // The link goes first, so no frame can call apply() on layers that are being torn down.
    if (m_link) {
        m_link->invalidate();
        m_link.reset();
    }
    removeAllAnimations();
    while (!sublayers().empty())
        sublayers().back()->removeFromSuperlayer();
    // Both lists refer to the old layers, so they are emptied before build() puts new ones in
    // place.
    m_tracked.clear();
    m_sampled.reset();
    m_shown.reset();
    quietly([this] {
        build();
        apply(settle());
    });
}

void FeatureScene::rebuild()
{
    make();
}

void FeatureScene::restyle(const SceneTokens& tokens)
{
    // Equal tokens leave the layers and any running playback untouched.
    if (tokens == m_tokens)
        return;
    m_tokens = tokens;
    make();
}

void FeatureScene::stopAll()
{
    if (m_link) {
        m_link->invalidate();
        m_link.reset();
    }
    std::vector<Layer*> all;
    // Only layers below the scene are covered; animations on the scene itself are removed in
    // make().
    descendants(*this, all);
    for (Layer* layer : all)
        layer->removeAllAnimations();
}

void FeatureScene::show(double t)
{
    stopAll();
    quietly([&] { apply(t); });
    m_shown = t;
}

void FeatureScene::play()
{
    play(platform::MediaClock::shared().now());
}

void FeatureScene::play(double start)
{
    stopAll();
    // Without a recording the scene is driven live from the same start time.
    if (!m_sampled) {
        drive(start);
        return;
    }
    m_shown.reset();
    quietly([&] {
        // The layers themselves get the settled look, which is what remains once the animations on
        // top have ended.
        apply(settle());
        for (std::size_t i = 0; i < m_sampled->size(); ++i) {
            const auto& [layer, animation] = (*m_sampled)[i];
            // The stored beginTime is relative to the start, so a copy is shifted and the
            // recording can be replayed: with start 100, a stored 0.5 becomes 100.5 each time.
            auto copy = animation->clone();
            copy->beginTime = start + animation->beginTime;
            layer->addAnimation(*copy, QStringLiteral("scene.%1").arg(i));
        }
    });
}

void FeatureScene::drive(double start)
{
    m_began = start;
    quietly([&] {
        // A start already past joins midway (start 10 at clock 10.4 applies 0.4), and a start
        // still ahead shows time 0.
        const double elapsed = std::max(0.0, platform::MediaClock::shared().now() - start);
        apply(std::min(elapsed, settle()));
        const auto endless = loops();
        for (std::size_t i = 0; i < endless.size(); ++i) {
            const auto& [layer, animation] = endless[i];
            auto copy = animation->clone();
            copy->beginTime = start + animation->beginTime;
            layer->addAnimation(*copy, QStringLiteral("loop.%1").arg(i));
        }
    });
    m_shown.reset();
    const auto host = m_host.lock();
    // A host that is unset or already destroyed gives way to the screen's own link source.
    DisplayLinkSource* source = host ? host.get() : DisplayLinkSource::screen();
    if (source)
        m_link = source->link([this](double target) { frame(target); });
    // With no link there would be no frames to advance the story, so it jumps straight to the end.
    if (!m_link)
        quietly([this] { apply(settle()); });
}

void FeatureScene::frame(double target)
{
    // With m_began 10 and settle() 2, a target of 12.5 gives 2, so the exact end is applied before
    // the link is dropped. A target before m_began gives a negative value, shown as 0, and the
    // link keeps running.
    const double e = std::min(target - m_began, settle());
    quietly([&] { apply(std::max(0.0, e)); });
    if (e >= settle() && m_link) {
        m_link->invalidate();
        m_link.reset();
    }
}

void FeatureScene::prepare()
{
    // Sampling moves the live layers through the whole story, so it must not run while a link is
    // driving them.
    if (m_sampled || m_link)
        return;
    m_sampled = sample();
}

std::vector<FeatureScene::Placed> FeatureScene::sample()
{
    const double story = settle();
    const double perSecond = rate();
    // Rounding up makes the samples reach the end: a story of 1.01 s at 60 per second gives 61
    // steps and 62 samples, the last cut from 61/60 to 1.01. An empty story still gets one step.
    const int n = std::max(1, int(std::ceil(story * perSecond)));
    std::vector<QList<QVariant>> values(m_tracked.size());
    for (auto& list : values)
        list.reserve(n + 1);
    QList<double> keyTimes;
    quietly([&] {
        for (int i = 0; i <= n; ++i) {
            const double t = std::min(story, i / perSecond);
            apply(t);
            // Key times are fractions of the story; a story of length zero would divide by zero,
            // so it uses 1.
            keyTimes.append(story > 0 ? t / story : 1.0);
            for (std::size_t k = 0; k < m_tracked.size(); ++k)
                values[k].append(m_tracked[k].first->value(m_tracked[k].second));
        }
        // Puts the layers back to the still time on show, or to the settled look if there is none.
        apply(m_shown.value_or(story));
    });
    std::vector<Placed> result;
    for (std::size_t k = 0; k < m_tracked.size(); ++k) {
        const auto& list = values[k];
        // A property that never changes needs no animation, as the layer already holds its value.
        if (list.isEmpty()
            || std::all_of(list.begin(), list.end(), [&](const QVariant& v) { return v == list.front(); }))
            continue;
        auto animation = std::make_shared<platform::KeyframeAnimation>();
        animation->keyPath = m_tracked[k].second;
        animation->values = list;
        animation->keyTimes = keyTimes;
        animation->duration = story;
        animation->calculationMode = platform::CalculationMode::linear;
        // Before beginTime the first sample has to show, since play() has already set the layers
        // to their settled look.
        animation->fillMode = platform::FillMode::backwards;
        result.emplace_back(m_tracked[k].first, std::move(animation));
    }
    for (auto& loop : loops())
        result.push_back(std::move(loop));
    return result;
}

} // namespace veltrin
