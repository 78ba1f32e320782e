#pragma once
// The base layer of every animated scene: a 272 × 280 layer that builds its
// own sublayers once and paints any moment t of a story that runs from 0 to
// settle(). It plays that story either driven frame by frame by a display
// link, or pre-sampled once (prepare) into linear keyframe animations that
// the layer engine then plays with no work per frame.
//
// States (`sampled` is an independent flag):
//   resting  – after create(), rebuild(), a restyle that changed colours,
//              the end of driving or of the sampled animations: the final
//              picture, apply(settle()); copies of loops() may run.
//   still    – show(t): the picture at t, `shown` = t.
//   sampled  – play(s) with samples: the "scene.<i>" copies play.
//   driven   – play(s) without samples: frame() paints each display frame
//              until settle(); the "loop.<i>" copies run.
// Transitions: show → still; play → sampled or driven; rebuild/restyle →
// resting (clears samples, `shown` and the link); prepare() samples only
// when neither sampled nor driven. prepare(paints) spreads the sampling over
// several calls: it takes at most that many moments of the story per call
// (leaving the picture as it was) and the scene counts as sampled once the
// last one is taken.
//
// Subclasses override build() (make the sublayers, register with track()
// every property apply() changes), apply(t) (set every tracked property as
// a function of t alone), loops(), settle() and rate(), and make their
// constructor reachable from create() (friend class FeatureScene), which
// builds the scene once it is fully made. Main thread only.

#include "platform/layers/Layer.hpp"
#include "ui/FrameTicker.hpp"
#include "ui/SceneTokens.hpp"

#include <QSizeF>

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace veltrin {

class FeatureScene : public platform::Layer {
public:
    using Tracked = std::pair<std::shared_ptr<platform::Layer>, QString>;
    using Placed = std::pair<std::shared_ptr<platform::Layer>, std::shared_ptr<const platform::Animation>>;

    static constexpr QSizeF size { 272, 280 }; // points, the bounds of every scene
    static constexpr double dwell = 3.0; // seconds one feature stays on show

    ~FeatureScene() override;

    // Makes a scene and builds it, so it shows its final picture.
    template <typename Scene, typename... Args>
    [[nodiscard]] static std::shared_ptr<Scene> create(const SceneTokens& tokens, Args&&... args)
    {
        auto scene = std::shared_ptr<Scene>(new Scene(tokens, std::forward<Args>(args)...));
        scene->make();
        return scene;
    }

    [[nodiscard]] virtual double settle() const { return 2.4; } // seconds, the story's length
    [[nodiscard]] virtual double rate() const { return 60.0; } // samples per second of story

    [[nodiscard]] const SceneTokens& tokens() const { return m_tokens; }
    void setTokens(const SceneTokens& tokens) { m_tokens = tokens; } // stores only; restyle() rebuilds
    void setHost(std::weak_ptr<FrameTickerSource> host) { m_host = std::move(host); }

    void show(double t);
    // Plays the story from its start at media time `start`.
    void play(double start);
    void play();
    void prepare();
    void prepare(int paints);
    [[nodiscard]] bool isSampled() const { return m_sampled.has_value(); }
    [[nodiscard]] bool isDriven() const { return m_link != nullptr; }
    void restyle(const SceneTokens& tokens);
    void rebuild();

    [[nodiscard]] const std::vector<Tracked>& tracked() const { return m_tracked; }
    [[nodiscard]] const std::optional<std::vector<Placed>>& sampled() const { return m_sampled; }
    [[nodiscard]] std::optional<double> shown() const { return m_shown; }

protected:
    explicit FeatureScene(const SceneTokens& tokens);

    virtual void build();
    virtual void apply(double t);
    // Endless animations, begin times relative to the story's start.
    [[nodiscard]] virtual std::vector<Placed> loops() const;
    void track(const std::shared_ptr<platform::Layer>& layer, std::initializer_list<QString> keyPaths);

private:
    void make();
    void stopAll();
    void drive(double start);
    void frame(double target);
    void sample(int paints);

    SceneTokens m_tokens;
    std::vector<Tracked> m_tracked;
    std::optional<std::vector<Placed>> m_sampled;
    struct Sampling {
        std::vector<QList<QVariant>> values; // per tracked pair
        QList<double> keyTimes;
        int next = 0; // the next sample's index, 0…n
    };
    std::optional<Sampling> m_sampling; // a sampling under way
    std::optional<double> m_shown;
    std::weak_ptr<FrameTickerSource> m_host;
    std::unique_ptr<FrameTicker> m_link;
    double m_began = 0; // media time the driven playback started
};

} // namespace veltrin
