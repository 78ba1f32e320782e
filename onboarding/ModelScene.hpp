#pragma once
// The third feature scene, the personal model: in 1.45 s two isometric
// boxes stand for the number of recognition errors. "Default" rises to full
// height; "Your model" rises with it, then three thin plates printed with
// small waveforms drop onto it one after the other and press it down by a
// tenth of the full height each, to 70 % of the default box, while it takes
// on the accent; at the end a dashed outline shows the removed 30 % and its
// label turns from grey to the accent. Main thread only.

#include "onboarding/FeatureScene.hpp"
#include "platform/layers/ShapeLayer.hpp"
#include "ui/OKLab.hpp"

#include <QImage>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace veltrin {

class ModelScene final : public FeatureScene {
public:
    [[nodiscard]] double settle() const override { return 1.45; }

    // Lengths in world units of 10 points.
    static constexpr double width = 3.4, gap = 5.2, height = 12, end = 0.7;
    static constexpr double rise = 0.38, first = 0.28, each = 0.24, fall = 0.2, press = 0.22;
    static constexpr int takes = 3;
    static constexpr double thick = 0.5, drop = 3.2, fadeIn = 0.035;
    static constexpr double done = first + (takes - 1) * each + fall + press; // 1.18 s
    static constexpr double step = height * (1 - end) / takes; // 1.2

    // The isometric projection of a world point to the scene.
    [[nodiscard]] static QPointF project(double x, double y, double z);

    // Three faces and a rim over one footprint.
    struct IsoBox {
        std::shared_ptr<platform::Layer> layer;
        std::shared_ptr<platform::ShapeLayer> left, right, top, rim;
        IsoBox(platform::Layer& parent, const QColor& rim);
        void paint(const std::array<OKLab, 3>& colours);
        void shape(double x0, double x1, double y0, double y1, double z0, double z1);
    };
    struct Plate {
        std::shared_ptr<platform::Layer> layer;
        std::optional<IsoBox> box;
        std::shared_ptr<platform::Layer> marks;
        std::shared_ptr<platform::ShapeLayer> edge, wave;
    };

    // A soft shadow of a polygon: the image (2×) and the scene rectangle it covers.
    struct Blurred {
        QImage image;
        QRectF rect;
    };
    [[nodiscard]] static Blurred blurred(const QPolygonF& polygon, const QColor& color);

    [[nodiscard]] const std::array<OKLab, 3>& stone() const { return m_stone; }
    [[nodiscard]] const std::array<OKLab, 3>& tone() const { return m_tone; }
    [[nodiscard]] const IsoBox& standard() const { return *m_standard; }
    [[nodiscard]] const IsoBox& mine() const { return *m_mine; }
    [[nodiscard]] const std::vector<Plate>& plates() const { return m_plates; }
    [[nodiscard]] const std::vector<std::shared_ptr<platform::Layer>>& shadows() const { return m_shadows; }
    [[nodiscard]] const platform::ShapeLayer& ghost() const { return *m_ghost; }
    [[nodiscard]] const std::vector<std::shared_ptr<platform::Layer>>& yours() const { return m_yours; }

protected:
    friend class FeatureScene;
    explicit ModelScene(const SceneTokens& tokens);

    void build() override;
    void apply(double t) override;

private:
    std::array<OKLab, 3> m_stone, m_tone, m_plateTone;
    std::optional<IsoBox> m_standard, m_mine;
    std::vector<Plate> m_plates;
    std::vector<std::shared_ptr<platform::Layer>> m_shadows;
    std::shared_ptr<platform::ShapeLayer> m_ghost;
    std::vector<std::shared_ptr<platform::Layer>> m_yours;
};

} // namespace veltrin
