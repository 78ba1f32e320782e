#pragma once
// The second feature scene, local speed: in 2.0 s the user's own dictation
// shortcut, a row of 3-D keycaps at the bottom, is pressed; a comet races
// around a chip at the top while five level bars pulse inside it; the
// keycaps then collapse into a text caret, "Runs locally," / "so it’s
// instant." open out from the centre and the caret blinks at the end of the
// second line. The caption "Runs on your computer" stands above the chip.
// Shadows, textures and text are drawn into images once per build; the story
// changes only geometry, paths, opacities and transforms. Main thread only.

#include "onboarding/FeatureScene.hpp"
#include "onboarding/SceneKey.hpp"
#include "onboarding/SceneLine.hpp"
#include "platform/layers/GradientLayer.hpp"
#include "platform/layers/ShapeLayer.hpp"

#include <QFont>
#include <QImage>
#include <QPainterPath>

#include <map>
#include <memory>
#include <vector>

namespace veltrin {

class SpeedScene final : public FeatureScene, public ShowsShortcut {
public:
    [[nodiscard]] double settle() const override { return 2.0; }

    // An equal list does nothing; another one rebuilds the scene.
    [[nodiscard]] QList<SceneKey> keys() const override { return m_keys; }
    void setKeys(const QList<SceneKey>& keys) override;

    struct Mark {
        std::shared_ptr<platform::Layer> layer;
        int tone; // 0 ink, 1 accent ink
        QPointF corner; // unit point of the face
        QPointF offset; // points from that corner to the layer's origin
    };
    struct Keycap {
        QRectF rest; // the resting face, scene points
        std::shared_ptr<platform::Layer> sideRing, side, ring, onSide, onRing;
        std::shared_ptr<platform::GradientLayer> face, onFace;
        std::shared_ptr<platform::Layer> solid;
        std::vector<Mark> marks;
    };
    // A run of text rendered at 2×.
    struct Word {
        QImage image;
        QSizeF size; // points
        double pad = 2; // empty margin left of the text
        double advance = 0; // typographic width
        double baseline = 0; // from the image's top edge
        double xHeight = 0;
        QRectF ink; // the glyphs' ink bounds in the image, top-left origin
    };
    struct Bar {
        std::shared_ptr<platform::Layer> rest;
        std::shared_ptr<platform::GradientLayer> level;
    };
    struct Line {
        std::shared_ptr<platform::Layer> layer;
        double x; // left edge inside `out`
        double width; // the image's width in points
    };

    [[nodiscard]] static Word word(const QString& text, const QFont& font, const QColor& color);
    // A 2× image of `size` points on which QPainter draws in points, y down.
    [[nodiscard]] static QImage canvas(QSizeF size);
    // The keycap row's soft shadow for a press step 0…48, cached.
    [[nodiscard]] QImage dropImage(int step);

    [[nodiscard]] const std::vector<Keycap>& caps() const { return m_caps; }
    [[nodiscard]] double scale() const { return m_scale; }
    [[nodiscard]] const platform::Layer& keyGroup() const { return *m_keyGroup; }
    [[nodiscard]] const platform::Layer& drop() const { return *m_drop; }
    [[nodiscard]] const platform::Layer& comet() const { return *m_comet; }
    [[nodiscard]] const std::vector<std::shared_ptr<platform::ShapeLayer>>& segments() const { return m_segments; }
    [[nodiscard]] const std::vector<Bar>& bars() const { return m_bars; }
    [[nodiscard]] const platform::Layer& glint() const { return *m_glint; }
    [[nodiscard]] const platform::Layer& out() const { return *m_out; }
    [[nodiscard]] const std::vector<Line>& lines() const { return m_lines; }
    [[nodiscard]] const platform::Layer& caret() const { return *m_caret; }
    [[nodiscard]] double half() const { return m_half; }
    [[nodiscard]] double half2() const { return m_half2; }
    [[nodiscard]] int builds() const { return m_builds; }

protected:
    friend class FeatureScene;
    explicit SpeedScene(const SceneTokens& tokens);

    void build() override;
    void apply(double t) override;
    [[nodiscard]] std::vector<Placed> loops() const override;

private:
    void buildChip();
    void buildKeycaps();

    QList<SceneKey> m_keys;
    std::shared_ptr<platform::Layer> m_keyGroup, m_drop;
    QColor m_dropColor = Qt::black;
    std::map<int, QImage> m_drops;
    std::vector<Keycap> m_caps;
    double m_scale = 1;
    std::shared_ptr<platform::ShapeLayer> m_spec, m_onSpec;
    std::vector<Bar> m_bars;
    std::shared_ptr<platform::Layer> m_comet;
    std::vector<std::shared_ptr<platform::ShapeLayer>> m_segments;
    std::shared_ptr<platform::GradientLayer> m_glint;
    std::shared_ptr<platform::Layer> m_out;
    std::vector<Line> m_lines;
    double m_half = 90, m_half2 = 90;
    std::shared_ptr<platform::Layer> m_caret;
    int m_builds = 0;
};

} // namespace veltrin
