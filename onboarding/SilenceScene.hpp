#pragma once
// The first feature scene, dictation in silence: in 1.62 s a dotted lower
// face turns a little toward the viewer, its lips move as if speaking
// without a sound and take the accent colours, four corner brackets close in
// around the mouth, and underneath "Typed this" / "without a sound." are
// typed word by word with a caret after the newest word; afterwards the last
// caret blinks. The story repeats every FeatureScene::dwell seconds.
// Sampled at 30 per second. Main thread only.

#include "onboarding/FeatureScene.hpp"
#include "onboarding/LowerFace.hpp"

#include <array>
#include <memory>
#include <vector>

namespace veltrin {

namespace platform {
class ShapeLayer;
}

class SilenceScene final : public FeatureScene {
public:
    [[nodiscard]] double settle() const override { return 1.62; }
    [[nodiscard]] double rate() const override { return 30.0; }

    // The lip dots: 11 outer and 9 inner samples, 115 surface entries.
    struct LipDot {
        Vec3 p; // x, y, depth
        int kind; // 2 outer line, 1 inner line, 0 surface
        double u;
    };
    static constexpr int lipCount = (2 * 11 - 2) + (2 * 9 - 2) + 115;
    // The mouth's lip dots for an opening and a wobble.
    static void lipDots(double open, double wobble, std::vector<LipDot>& into);
    // The mouthing at story time τ: opening and wobble.
    [[nodiscard]] static double opening(double tau);
    [[nodiscard]] static double wobble(double tau);

    [[nodiscard]] const std::vector<std::shared_ptr<platform::Layer>>& skin() const { return m_skin; }
    [[nodiscard]] const std::vector<std::shared_ptr<platform::Layer>>& lips() const { return m_lips; }
    [[nodiscard]] const std::vector<std::shared_ptr<platform::ShapeLayer>>& nose() const { return m_nose; }
    [[nodiscard]] const platform::Layer& bracket() const { return *m_bracket; }
    [[nodiscard]] const std::vector<std::shared_ptr<platform::ShapeLayer>>& corners() const { return m_corners; }
    [[nodiscard]] const std::vector<std::shared_ptr<platform::Layer>>& words() const { return m_words; }
    [[nodiscard]] const std::vector<std::shared_ptr<platform::Layer>>& carets() const { return m_carets; }
    [[nodiscard]] const Maps* maps() const { return m_maps.get(); }

protected:
    friend class FeatureScene;
    explicit SilenceScene(const SceneTokens& tokens);

    void build() override;
    void apply(double t) override;
    [[nodiscard]] std::vector<Placed> loops() const override;

private:
    std::vector<std::shared_ptr<platform::Layer>> m_skin;
    std::vector<std::shared_ptr<platform::ShapeLayer>> m_nose;
    std::vector<std::shared_ptr<platform::Layer>> m_lips;
    std::shared_ptr<platform::Layer> m_bracket;
    std::vector<std::shared_ptr<platform::ShapeLayer>> m_corners;
    std::vector<std::shared_ptr<platform::Layer>> m_words;
    std::vector<std::shared_ptr<platform::Layer>> m_carets;
    std::vector<int> m_shown;
    LipColours m_colours {};
    std::unique_ptr<Maps> m_maps; // of the last painted pose
    std::vector<Rgb> m_lipSteps;
    std::vector<LipDot> m_dots; // storage reused by every paint
};

} // namespace veltrin
