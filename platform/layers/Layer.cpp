/*
 * Keeps the values set on a layer as a short list of pairs, with shared defaults for the rest, and
 * answers reads at a time by laying animations over a copy. Base keys are found by slot; other
 * keys are searched by name and take their default from the virtual defaultValue. Parents hold
 * children by shared_ptr and children point back with raw pointers, so edits of the tree must
 * update both ends. Edits finish in changed(), which advances revisions up to the top layer and
 * calls the handler there.
 */
#include "platform/layers/Layer.hpp"

#include "platform/layers/LayerValue.hpp"
#include "platform/layers/MediaClock.hpp"

#include <QSizeF>

#include <algorithm>

namespace veltrin::platform {
namespace {

const layervalue::Table& layerDefaults()
{
    // The base keys and their defaults; a key's place here is its slot.
    static const layervalue::Table defaults {
        { QStringLiteral("hidden"), false },
        { QStringLiteral("anchorPoint"), QPointF(0.5, 0.5) },
        { QStringLiteral("compositingFilter"), QString() },
        { QStringLiteral("shadowOpacity"), 0.0 },
        { QStringLiteral("masksToBounds"), false },
        { QStringLiteral("contents"), QImage() },
        { QStringLiteral("borderWidth"), 0.0 },
        { QStringLiteral("sublayerTransform"), QVariant::fromValue(LayerTransform {}) },
        { QStringLiteral("transform"), QVariant::fromValue(LayerTransform {}) },
        { QStringLiteral("opacity"), 1.0 },
        { QStringLiteral("cornerRadius"), 0.0 },
        { QStringLiteral("backgroundColor"), QColor(Qt::transparent) },
        { QStringLiteral("position"), QPointF() },
        { QStringLiteral("bounds"), QRectF() },
        { QStringLiteral("borderColor"), QColor(Qt::black) },
        { QStringLiteral("contentsRect"), QRectF(0, 0, 1, 1) },
        { QStringLiteral("contentsScale"), 1.0 },
        { QStringLiteral("rasterizationScale"), 1.0 },
        { QStringLiteral("shadowColor"), QColor(Qt::black) },
        { QStringLiteral("shadowOffset"), QSizeF(0, -3) },
        { QStringLiteral("shadowRadius"), 3.0 },
        { QStringLiteral("shadowPath"), QVariant::fromValue(QPainterPath()) },
        { QStringLiteral("magnificationFilter"), QStringLiteral("linear") },
    };
    return defaults;
}

// A base key's place in the defaults, or −1: the few keys of its length are
// compared.
int baseSlot(QStringView key)
{
    // Lengths 0 to 23 have a bucket, so a base key of 24 or more characters would index past the
    // array while it is built. The longest now is magnificationFilter, with 19.
    static constexpr qsizetype longest = 24;
    static const auto byLength = [] {
        std::array<std::vector<int>, longest> found;
        const layervalue::Table& defaults = layerDefaults();
        for (std::size_t i = 0; i < defaults.size(); ++i)
            found[std::size_t(defaults[i].first.size())].push_back(int(i));
        return found;
    }();
    if (key.size() >= longest)
        return -1;
    const layervalue::Table& defaults = layerDefaults();
    for (const int slot : byLength[std::size_t(key.size())]) {
        if (layervalue::sameKey(defaults[std::size_t(slot)].first, key))
            return slot;
    }
    return -1;
}

} // namespace

Layer::Layer()
{
    Q_ASSERT(layerDefaults().size() == baseKeyCount);
    m_setBase.fill(-1);
}

// Sublayers and the mask may outlive this layer through other shared_ptrs, so their raw back
// pointers are cleared before it goes.
Layer::~Layer()
{
    for (const auto& sub : m_sublayers)
        sub->m_superlayer = nullptr;
    if (m_mask)
        m_mask->m_maskOwner = nullptr;
}

void Layer::drawOwn(QPainter&, double) const
{
}

QVariant Layer::defaultValue(QStringView key) const
{
    const int slot = baseSlot(key);
    return slot >= 0 ? layerDefaults()[std::size_t(slot)].second : QVariant();
}

const QVariant& Layer::modelBase(int slot) const
{
    const int index = m_setBase[std::size_t(slot)];
    return index >= 0 ? m_values[std::size_t(index)].second : layerDefaults()[std::size_t(slot)].second;
}

// Base keys never reach the virtual defaultValue here, so a subclass that overrides one of their
// defaults changes nothing in what value() reads.
QVariant Layer::modelBase(QStringView key, int slot) const
{
    if (slot >= 0)
        return modelBase(slot);
    const QVariant* found = layervalue::find(m_values, key);
    return found ? *found : defaultValue(key);
}

QVariant Layer::value(QStringView keyPath) const
{
    const QStringView base = baseKeyOf(keyPath);
    return layervalue::part(modelBase(base, baseSlot(base)), subKeyOf(keyPath));
}

// Edits a copy of the whole value, so a part that setPart refuses leaves the stored one untouched.
// Setting an equal value still counts as a change.
bool Layer::setValue(QStringView keyPath, const QVariant& value)
{
    const QStringView base = baseKeyOf(keyPath);
    const int slot = baseSlot(base);
    QVariant whole = modelBase(base, slot);
    if (!whole.isValid() || !layervalue::setPart(whole, subKeyOf(keyPath), value))
        return false;
    auto it = m_values.end();
    if (slot < 0)
        it = std::find_if(m_values.begin(), m_values.end(),
            [&](const auto& entry) { return layervalue::sameKey(entry.first, base); });
    else if (m_setBase[std::size_t(slot)] >= 0)
        it = m_values.begin() + m_setBase[std::size_t(slot)];
    if (it != m_values.end()) {
        it->second = std::move(whole);
    } else {
        // The size before the append is the new entry's index: the third key set gets 2. Entries
        // are never erased or reordered, which keeps these indices valid.
        if (slot >= 0)
            m_setBase[std::size_t(slot)] = qint8(m_values.size());
        m_values.emplace_back(base.toString(), std::move(whole));
    }
    changed();
    return true;
}

QVariant Layer::presentationValue(QStringView keyPath, double t) const
{
    const QStringView base = baseKeyOf(keyPath);
    const int slot = baseSlot(base);
    if (slot >= 0 && m_animations.empty() && base.size() == keyPath.size())
        return modelBase(slot); // the renderer's most common question, answered with one copy
    QVariant whole = modelBase(base, slot);
    if (!whole.isValid())
        return {};
    for (const auto& entry : m_animations) {
        const Animation& a = *entry.animation;
        // A finished animation marked removedOnCompletion is skipped even while still listed, so
        // the answer does not depend on when removeFinishedAnimations runs.
        if (!a.touches(base) || (a.removedOnCompletion && a.isFinished(t)))
            continue;
        if (const auto time = a.iterationTime(t))
            a.apply(*time, base, whole);
    }
    return layervalue::part(whole, subKeyOf(keyPath));
}

// With bounds 100 × 50, anchor (0.5, 0.5) and position (200, 100), the frame is (150, 75, 100,
// 50). The bounds' own origin plays no part.
QRectF Layer::frame() const
{
    const QRectF b = bounds();
    const QPointF a = anchorPoint();
    const QPointF p = position();
    return QRectF(p.x() - a.x() * b.width(), p.y() - a.y() * b.height(), b.width(), b.height());
}

// Inverts frame() for the present anchor point and keeps the bounds' origin. Each setter reports
// its own change, so a handler can run between them and see the new size with the old position.
void Layer::setFrame(const QRectF& frame)
{
    QRectF b = bounds();
    b.setSize(frame.size());
    setBounds(b);
    const QPointF a = anchorPoint();
    setPosition(QPointF(frame.x() + a.x() * frame.width(), frame.y() + a.y() * frame.height()));
}

void Layer::detach(const std::shared_ptr<Layer>& layer)
{
    if (layer->m_superlayer || layer->m_maskOwner)
        layer->removeFromSuperlayer();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer)
{
    insertSublayer(layer, qsizetype(m_sublayers.size()));
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, qsizetype index)
{
    if (!layer || layer.get() == this)
        return;
    const auto keep = layer; // removing it from an old superlayer must not destroy it
    detach(keep);
    // Clamped after the detach, because a move within the same parent has just shortened the list:
    // putting A at 2 in A, B, C first leaves B, C and then gives B, C, A.
    index = std::clamp(index, qsizetype(0), qsizetype(m_sublayers.size()));
    m_sublayers.insert(m_sublayers.begin() + index, keep);
    keep->m_superlayer = this;
    changed();
}

// The local shared_ptr keeps the layer alive when its parent held the last reference;
// shared_from_this throws if no shared_ptr holds the layer. Both ends of a link are cut before the
// change is reported.
void Layer::removeFromSuperlayer()
{
    const auto self = shared_from_this();
    if (Layer* parent = m_superlayer) {
        m_superlayer = nullptr;
        std::erase(parent->m_sublayers, self);
        parent->changed();
    }
    if (Layer* owner = m_maskOwner) {
        m_maskOwner = nullptr;
        owner->m_mask.reset();
        owner->changed();
    }
}

void Layer::setMask(const std::shared_ptr<Layer>& mask)
{
    if (mask == m_mask || mask.get() == this)
        return;
    if (m_mask)
        m_mask->m_maskOwner = nullptr;
    if (mask)
        detach(mask);
    m_mask = mask;
    if (m_mask)
        m_mask->m_maskOwner = this;
    changed();
}

void Layer::addAnimation(const Animation& animation, const QString& key)
{
    std::shared_ptr<Animation> copy = animation.clone();
    if (copy->beginTime == 0)
        copy->beginTime = MediaClock::shared().now();
    if (key.isEmpty()) {
        // The leading character 1 and the growing number keep unkeyed animations from replacing
        // one another. animationKeys() leaves these keys out, and removeAnimation() with an empty
        // key does not match them.
        m_animations.push_back({ QStringLiteral("\x01%1").arg(++m_unkeyed), std::move(copy) });
    } else {
        // Erased and appended rather than swapped in place, so the replacement is laid over the
        // animations already there.
        std::erase_if(m_animations, [&](const Entry& e) { return e.key == key; });
        m_animations.push_back({ key, std::move(copy) });
    }
    changed();
}

void Layer::removeAnimation(const QString& key)
{
    if (std::erase_if(m_animations, [&](const Entry& e) { return e.key == key; }) > 0)
        changed();
}

void Layer::removeAllAnimations()
{
    if (m_animations.empty())
        return;
    m_animations.clear();
    changed();
}

const Animation* Layer::animation(const QString& key) const
{
    for (const auto& e : m_animations) {
        if (e.key == key)
            return e.animation.get();
    }
    return nullptr;
}

QStringList Layer::animationKeys() const
{
    QStringList keys;
    for (const auto& e : m_animations) {
        if (!e.key.startsWith(QChar(1)))
            keys.append(e.key);
    }
    return keys;
}

bool Layer::isAnimating(double t) const
{
    if (std::any_of(
            m_animations.begin(), m_animations.end(), [t](const Entry& e) { return !e.animation->isFinished(t); }))
        return true;
    if (m_mask && m_mask->isAnimating(t))
        return true;
    return std::any_of(m_sublayers.begin(), m_sublayers.end(), [t](const auto& s) { return s->isAnimating(t); });
}

// Uses revise() rather than changed(): drawings kept for an older revision stop matching, but the
// change handler is not called.
bool Layer::removeFinishedAnimations(double t)
{
    bool removed = std::erase_if(m_animations, [t](const Entry& e) {
        return e.animation->removedOnCompletion && e.animation->isFinished(t);
    }) > 0;
    if (removed)
        revise(); // a value held at an animation's end may fall back to the model's
    // The recursive call stands left of ||; the other way round, one removal would short-circuit
    // it and leave finished animations further down in place.
    if (m_mask)
        removed = m_mask->removeFinishedAnimations(t) || removed;
    for (const auto& s : m_sublayers)
        removed = s->removeFinishedAnimations(t) || removed;
    return removed;
}

// Climbs by superlayer, or by owner for a mask, and returns the top. Layers below or beside that
// path keep their counts.
Layer* Layer::revise()
{
    Layer* top = this;
    ++m_revision;
    while (Layer* up = top->m_superlayer ? top->m_superlayer : top->m_maskOwner) {
        top = up;
        ++top->m_revision;
    }
    return top;
}

// A handler set on a lower layer stays silent while that layer is attached. Revisions advance
// first, so the handler sees the new counts.
void Layer::changed()
{
    Layer* top = revise();
    if (top->m_changed)
        top->m_changed();
}

} // namespace veltrin::platform
