#pragma once
// A small layer tree that makes a flat card behave like a physical one under
// the pointer: it tilts toward the pointer in 3-D, a sheen and an optional
// glossy streak slide over its face, its shadow deepens and moves away, and
// the `lifted` layers grow by 3 %; leaning to the rest lean springs it all
// back. Motion comes from additive springs (push), so a new lean can come
// at any moment and the card flows on from where it is.
//
// Tree (sublayers bottom to top): root: cast, lens; lens: tiltX;
// tiltX (a TransformLayer): tiltY; tiltY: face, gloss (when glossy), sheen.
// The owner adds `root` to its tree, frames it with place(), puts its
// content into `face`, and turns pointer positions into Lean::at() targets
// paced by a Retarget. Main thread only.

#include "platform/layers/GradientLayer.hpp"
#include "platform/layers/Layer.hpp"
#include "ui/Lean.hpp"

#include <QImage>
#include <QRectF>

#include <functional>
#include <memory>
#include <vector>

namespace veltrin {

class LeanRig {
public:
    // A layer property that follows the lean, and how.
    struct Move {
        std::shared_ptr<platform::Layer> layer;
        QString keyPath;
        std::function<QVariant(const Lean&)> value;
    };

    struct Options {
        double reach = 8; // degrees, the largest tilt
        double damping = 17; // of every spring of the rig
        double corner = 12; // points
        bool clips = false; // the face clips its content to the corners
        bool glossy = false; // with a glossy streak
        std::vector<Move> moves; // extra moves, fixed at creation
    };

    explicit LeanRig(Options options);
    LeanRig()
        : LeanRig(Options {})
    {
    }

    void place(const QRectF& rect);
    void lean(const Lean& target);
    // Shapes the gloss by `image`'s alpha over `rect` (face coordinates);
    // glossy rigs only.
    void gloss(const QImage& image, const QRectF& rect, double scale);

    [[nodiscard]] static std::shared_ptr<platform::GradientLayer> makeGloss();
    // The three moves of a gloss layer, for owners with a gloss of their own.
    [[nodiscard]] static std::vector<Move> sweeping(const std::shared_ptr<platform::GradientLayer>& gloss);

    [[nodiscard]] const std::shared_ptr<platform::Layer>& root() const { return m_root; }
    [[nodiscard]] const std::shared_ptr<platform::Layer>& face() const { return m_face; }
    std::vector<std::shared_ptr<platform::Layer>> lifted; // grow to 1.03 while hovering

    [[nodiscard]] const std::shared_ptr<platform::Layer>& cast() const { return m_cast; }
    [[nodiscard]] const std::shared_ptr<platform::Layer>& lens() const { return m_lens; }
    [[nodiscard]] const std::shared_ptr<platform::Layer>& tiltX() const { return m_tiltX; }
    [[nodiscard]] const std::shared_ptr<platform::Layer>& tiltY() const { return m_tiltY; }
    [[nodiscard]] const std::shared_ptr<platform::GradientLayer>& sheen() const { return m_sheen; }
    [[nodiscard]] const std::shared_ptr<platform::GradientLayer>& glossLayer() const { return m_gloss; }
    // Built on the first lean, then kept.
    [[nodiscard]] const std::vector<Move>& moves();

private:
    std::shared_ptr<platform::Layer> m_root, m_face, m_cast, m_lens, m_tiltX, m_tiltY;
    std::shared_ptr<platform::GradientLayer> m_sheen, m_gloss;
    double m_reach, m_damping, m_corner;
    std::vector<Move> m_also;
    Lean m_lean;
    std::vector<Move> m_moves;
    bool m_built = false;
};

} // namespace veltrin
