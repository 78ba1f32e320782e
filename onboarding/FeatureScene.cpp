/*
 * Plays one scene's story by painting apply(t) at chosen moments. make() builds the layers and
 * leaves them on the final picture; play() then either adds clones of the animations in m_sampled
 * or, without them, follows a ticker that calls frame() until the story ends. sample() gets those
 * animations by running apply() through the story and reading back each tracked property. A live
 * m_link means driven playback, and sampling keeps out of its way.
 */
#include "onboarding/FeatureScene.hpp"

#include "platform/layers/MediaClock.hpp"
#include "ui/LayerChanges.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrin {

using platform::Layer;

namespace {

// Collects the layers below the given one, parents before children, and leaves out the layer
// itself. The raw pointers hold only while the tree stays as it is.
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
    // The ticker's callback captures this, so it must stop before the scene is gone.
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

// A pair's place in m_tracked is also the place of its value list while sampling, so register
// pairs in build(), before any sampling starts.
void FeatureScene::track(const std::shared_ptr<Layer>& layer, std::initializer_list<QString> keyPaths)
{
    for (const auto& keyPath : keyPaths)
        m_tracked.emplace_back(layer, keyPath);
}

// Calls the virtual build() and apply(), which a base constructor could not route to the subclass;
// create() therefore calls it afterwards.
void FeatureScene::make()
{
    if (m_link) {
        m_link->invalidate();
        m_link.reset();
    }
    removeAllAnimations();
    while (!sublayers().empty())
        sublayers().back()->removeFromSuperlayer();
    // These hold on to the old layers. Left in place, the old pairs would be sampled beside the
    // ones build() is about to register.
    m_tracked.clear();
    m_sampled.reset();
    m_sampling.reset();
    m_shown.reset();
    changeLayers([this] {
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
    if (tokens == m_tokens)
        return;
    m_tokens = tokens;
    make();
}

// Animations on the scene layer itself are kept, so a fade of the whole scene survives a change of
// playback.
void FeatureScene::stopAll()
{
    if (m_link) {
        m_link->invalidate();
        m_link.reset();
    }
    std::vector<Layer*> all;
    descendants(*this, all);
    for (Layer* layer : all)
        layer->removeAllAnimations();
}

void FeatureScene::show(double t)
{
    stopAll();
    changeLayers([&] { apply(t); });
    m_shown = t;
}

void FeatureScene::play()
{
    play(platform::MediaClock::shared().now());
}

void FeatureScene::play(double start)
{
    stopAll();
    if (!m_sampled) {
        drive(start);
        return;
    }
    m_shown.reset();
    changeLayers([&] {
        // The layers themselves hold the final picture beneath the animations, so that is what
        // remains when the copies end.
        apply(settle());
        for (std::size_t i = 0; i < m_sampled->size(); ++i) {
            const auto& [layer, animation] = (*m_sampled)[i];
            auto copy = animation->clone();
            // Samples are relative to the story's start and reused by each play, so a clone gets
            // the absolute time: start 100 and begin 0.5 give 100.5.
            copy->beginTime = start + animation->beginTime;
            layer->addAnimation(*copy, QStringLiteral("scene.%1").arg(i));
        }
    });
}

void FeatureScene::drive(double start)
{
    m_began = start;
    changeLayers([&] {
        // A start in the past joins the story midway: start 10 and now 10.5 paint moment 0.5. A
        // start in the future paints moment 0.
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
    FrameTickerSource* source = host ? host.get() : FrameTickerSource::screen();
    if (source)
        m_link = source->link([this](double target) { frame(target); });
    // With no ticker nobody would advance the story, so it goes straight to its end.
    if (!m_link)
        changeLayers([this] { apply(settle()); });
}

void FeatureScene::frame(double target)
{
    // With a start of 10 and a story of 2.4, target 12.5 gives 2.5, cut to 2.4. The last paint is
    // therefore exactly the final picture, and the link ends with it.
    const double e = std::min(target - m_began, settle());
    changeLayers([&] { apply(std::max(0.0, e)); });
    if (e >= settle() && m_link) {
        m_link->invalidate();
        m_link.reset();
    }
}

void FeatureScene::prepare()
{
    prepare(std::numeric_limits<int>::max());
}

void FeatureScene::prepare(int paints)
{
    if (m_sampled || m_link)
        return;
    // At least one moment per call, so repeated calls do reach the end.
    sample(std::max(paints, 1));
}

void FeatureScene::sample(int paints)
{
    const double story = settle();
    const double perSecond = rate();
    // A story of 2.4 seconds at 60 per second gives n = 144, thus 145 samples with both ends.
    const int n = std::max(1, int(std::ceil(story * perSecond)));
    if (!m_sampling) {
        m_sampling.emplace();
        m_sampling->values.resize(m_tracked.size());
        for (auto& list : m_sampling->values)
            list.reserve(n + 1);
    }
    Sampling& sampling = *m_sampling;
    changeLayers([&] {
        for (int taken = 0; taken < paints && sampling.next <= n; ++taken, ++sampling.next) {
            // Rounding n up can overshoot: 2.41 seconds gives n = 145, and 145 / 60 is about
            // 2.417, cut back to 2.41.
            const double t = std::min(story, sampling.next / perSecond);
            apply(t);
            sampling.keyTimes.append(story > 0 ? t / story : 1.0);
            for (std::size_t k = 0; k < m_tracked.size(); ++k)
                sampling.values[k].append(m_tracked[k].first->value(m_tracked[k].second));
        }
        // Puts back the picture from before this pass, either the moment set by show() or the
        // final one.
        apply(m_shown.value_or(story));
    });
    if (sampling.next <= n)
        return;
    std::vector<Placed> result;
    for (std::size_t k = 0; k < m_tracked.size(); ++k) {
        const auto& list = sampling.values[k];
        // A property that never changes already has its value on the layer and needs no animation.
        if (list.isEmpty()
            || std::all_of(list.begin(), list.end(), [&](const QVariant& v) { return v == list.front(); }))
            continue;
        auto animation = std::make_shared<platform::KeyframeAnimation>();
        animation->keyPath = m_tracked[k].second;
        animation->values = list;
        animation->keyTimes = sampling.keyTimes;
        animation->duration = story;
        animation->calculationMode = platform::CalculationMode::linear;
        // Until the begin time the first sample shows, instead of the final picture that play()
        // put on the layers.
        animation->fillMode = platform::FillMode::backwards;
        result.emplace_back(m_tracked[k].first, std::move(animation));
    }
    for (auto& loop : loops())
        result.push_back(std::move(loop));
    m_sampling.reset();
    m_sampled = std::move(result);
}

} // namespace veltrin
