#pragma once
// The retained layer tree: a Layer has model values (what was set), a list
// of animations, sublayers (drawn in order, later ones above) and an optional
// mask; its presentation value of a key path at any media time t is the model
// value with every applying animation laid over it in the order they were
// added. Setting a value never animates by itself (no implicit animations).
//
// Geometry (y-down, points): `bounds` is the layer's own coordinate space;
// the point `anchorPoint` (unit coordinates of bounds) sits at `position` in
// the superlayer's space; `transform` applies about the anchor point, and the
// superlayer's `sublayerTransform` about its own anchor point. A plain layer
// flattens its sublayers into its plane; a TransformLayer does not, so 3-D
// rotations of nested layers share one space. Drawing order of one layer:
// shadow, background (rounded by `cornerRadius`), contents (the part
// `contentsRect` of the image, stretched over the bounds), the subclass's own
// drawing, sublayers (clipped to the rounded bounds when `masksToBounds`),
// border. `opacity` is group opacity; a mask shows the layer where the mask's
// alpha is.
//
// Keys and their types (LayerValue): "bounds" QRectF, "position" QPointF,
// "anchorPoint" QPointF (0.5, 0.5), "transform"/"sublayerTransform"
// LayerTransform, "opacity" double 1, "hidden" bool, "masksToBounds" bool,
// "backgroundColor" QColor (clear), "cornerRadius" double, "borderWidth"
// double, "borderColor" QColor (black), "contents" QImage, "contentsRect"
// QRectF (0, 0, 1, 1), "contentsScale" double 1, "rasterizationScale"
// double 1, "shadowColor" QColor (black), "shadowOpacity" double 0,
// "shadowOffset" QSizeF (0, −3), "shadowRadius" double 3, "shadowPath"
// QPainterPath (empty: the layer's own alpha), "compositingFilter" QString
// ("", or "softLightBlendMode", "overlayBlendMode", "multiplyBlendMode",
// "screenBlendMode"), "magnificationFilter" QString ("linear", or "nearest":
// contents drawn larger than they are keep hard pixel edges). Subclasses add
// theirs.
//
// Ownership: a layer is held by shared_ptr; a superlayer owns its sublayers
// and its mask. Main thread only. A value of an unknown key or of the wrong
// type is refused (setValue answers false, nothing changes).

#include "platform/layers/Animation.hpp"
#include "platform/layers/LayerTransform.hpp"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace veltrin::platform {

class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    [[nodiscard]] static std::shared_ptr<Layer> make() { return std::make_shared<Layer>(); }

    // Model values by key path.
    [[nodiscard]] QVariant value(QStringView keyPath) const;
    bool setValue(QStringView keyPath, const QVariant& value);
    // The presentation value at media time t; an invalid QVariant for an
    // unknown key path.
    [[nodiscard]] QVariant presentationValue(QStringView keyPath, double t) const;
    // The default of a key; invalid for keys this kind of layer lacks.
    // Subclasses add the defaults of their own keys; the keys every layer
    // has keep theirs.
    [[nodiscard]] virtual QVariant defaultValue(QStringView key) const;

    // Typed model values.
    [[nodiscard]] QRectF bounds() const { return value(u"bounds").toRectF(); }
    void setBounds(const QRectF& r) { setValue(u"bounds", r); }
    [[nodiscard]] QPointF position() const { return value(u"position").toPointF(); }
    void setPosition(const QPointF& p) { setValue(u"position", p); }
    [[nodiscard]] QPointF anchorPoint() const { return value(u"anchorPoint").toPointF(); }
    void setAnchorPoint(const QPointF& p) { setValue(u"anchorPoint", p); }
    [[nodiscard]] LayerTransform transform() const { return value(u"transform").value<LayerTransform>(); }
    void setTransform(const LayerTransform& t) { setValue(u"transform", QVariant::fromValue(t)); }
    [[nodiscard]] LayerTransform sublayerTransform() const
    {
        return value(u"sublayerTransform").value<LayerTransform>();
    }
    void setSublayerTransform(const LayerTransform& t) { setValue(u"sublayerTransform", QVariant::fromValue(t)); }
    [[nodiscard]] double opacity() const { return value(u"opacity").toDouble(); }
    void setOpacity(double o) { setValue(u"opacity", o); }
    void setHidden(bool hidden) { setValue(u"hidden", hidden); }
    void setMasksToBounds(bool masks) { setValue(u"masksToBounds", masks); }
    void setBackgroundColor(const QColor& c) { setValue(u"backgroundColor", c); }
    void setCornerRadius(double r) { setValue(u"cornerRadius", r); }
    void setBorderWidth(double w) { setValue(u"borderWidth", w); }
    void setBorderColor(const QColor& c) { setValue(u"borderColor", c); }
    void setContents(const QImage& image) { setValue(u"contents", image); }
    void setContentsRect(const QRectF& r) { setValue(u"contentsRect", r); }
    void setContentsScale(double s) { setValue(u"contentsScale", s); }
    void setShadowColor(const QColor& c) { setValue(u"shadowColor", c); }
    void setShadowOpacity(double o) { setValue(u"shadowOpacity", o); }
    void setShadowOffset(const QSizeF& s) { setValue(u"shadowOffset", s); }
    void setShadowRadius(double r) { setValue(u"shadowRadius", r); }
    void setShadowPath(const QPainterPath& p) { setValue(u"shadowPath", QVariant::fromValue(p)); }
    void setCompositingFilter(const QString& name) { setValue(u"compositingFilter", name); }
    void setMagnificationFilter(const QString& name) { setValue(u"magnificationFilter", name); }

    // The frame in the superlayer's space, ignoring `transform`; setting it
    // sets the bounds' size and the position.
    [[nodiscard]] QRectF frame() const;
    void setFrame(const QRectF& frame);

    // The tree.
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayer(const std::shared_ptr<Layer>& layer, qsizetype index);
    void removeFromSuperlayer();
    [[nodiscard]] const std::vector<std::shared_ptr<Layer>>& sublayers() const { return m_sublayers; }
    [[nodiscard]] Layer* superlayer() const { return m_superlayer; }
    [[nodiscard]] const std::shared_ptr<Layer>& mask() const { return m_mask; }
    void setMask(const std::shared_ptr<Layer>& mask);
    // Whether sublayers share this layer's 3-D space instead of being flattened.
    [[nodiscard]] virtual bool preserves3D() const { return false; }
    // The subclass's own drawing at t, in the layer's bounds space, between
    // the contents and the sublayers. It leaves the painter's state as it
    // found it, its pen and brush aside (the renderer keeps no copy).
    virtual void drawOwn(QPainter& painter, double t) const;

    // Animations. A non-empty key replaces the animation under that key (the
    // one added later wins); an empty key always adds. A begin time of 0 is
    // read as "now" on the media clock.
    void addAnimation(const Animation& animation, const QString& key = {});
    void removeAnimation(const QString& key);
    void removeAllAnimations();
    [[nodiscard]] const Animation* animation(const QString& key) const;
    [[nodiscard]] QStringList animationKeys() const;
    [[nodiscard]] qsizetype animationCount() const { return qsizetype(m_animations.size()); }

    // Of this layer, its mask and its sublayers: whether anything still moves
    // at t (an animation before the end of its span), and dropping the
    // animations removed on completion by t (answers whether any went).
    [[nodiscard]] bool isAnimating(double t) const;
    bool removeFinishedAnimations(double t);

    // A count that grows on every change of this layer, its mask or its
    // sublayers, and when finished animations are dropped from them: a
    // drawing of the subtree made at one revision holds while it stays.
    [[nodiscard]] quint64 revision() const { return m_revision; }

    // Called (on the top layer of the tree) after any change below it.
    void setChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }

protected:
    void changed();

private:
    struct Entry {
        QString key;
        std::shared_ptr<const Animation> animation;
    };

    static constexpr std::size_t baseKeyCount = 23; // the keys every layer has

    // `slot` is the key's place among the base keys, or −1.
    [[nodiscard]] QVariant modelBase(QStringView key, int slot) const;
    [[nodiscard]] const QVariant& modelBase(int slot) const;
    void detach(const std::shared_ptr<Layer>& layer);
    // Advances the revision of this layer and of every layer above it.
    Layer* revise();

    std::vector<std::pair<QString, QVariant>> m_values; // the keys that were set, in the order they were
    std::array<qint8, baseKeyCount> m_setBase; // where in m_values each base key is, or −1
    std::vector<std::shared_ptr<Layer>> m_sublayers;
    std::shared_ptr<Layer> m_mask;
    Layer* m_superlayer = nullptr;
    Layer* m_maskOwner = nullptr;
    std::vector<Entry> m_animations;
    quint64 m_unkeyed = 0;
    quint64 m_revision = 0;
    std::function<void()> m_changed;
};

// Sublayers keep the 3-D positions their transforms give them.
class TransformLayer : public Layer {
public:
    [[nodiscard]] static std::shared_ptr<TransformLayer> make() { return std::make_shared<TransformLayer>(); }
    [[nodiscard]] bool preserves3D() const override { return true; }
};

} // namespace veltrin::platform
