#include "platform/layers/LayerRenderer.hpp"

#include "platform/layers/Animation.hpp"
#include "platform/layers/ImageBlur.hpp"
#include "platform/layers/Layer.hpp"
#include "platform/layers/LayerGeometry.hpp"
#include "platform/layers/VectorState.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace veltrin::platform {
namespace {

// Scratch images, kept between frames: a fresh frame-sized image costs its
// page faults on every frame, a kept one only a fill. Groups and their mask
// shapes take one while they draw and give it back after (nested groups take
// others); a blurred shadow that leaves the shadow cache gives its image
// back. At most about 16 MB are kept.
struct ScratchPool {
    static constexpr qsizetype keptBytes = 16 << 20;
    std::mutex lock;
    std::vector<QImage> images; // most recently given first
};

ScratchPool& scratchPool()
{
    static ScratchPool pool;
    return pool;
}

// A transparent image of `size`.
QImage takeScratch(QSize size)
{
    ScratchPool& pool = scratchPool();
    QImage image;
    {
        const std::lock_guard locked(pool.lock);
        const auto found = std::find_if(
            pool.images.begin(), pool.images.end(), [size](const QImage& kept) { return kept.size() == size; });
        if (found != pool.images.end()) {
            image = std::move(*found);
            pool.images.erase(found);
        }
    }
    if (image.isNull())
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Keeps `image` for a later take unless something else still shares it.
void giveScratch(QImage image)
{
    if (image.isNull() || !image.isDetached())
        return;
    ScratchPool& pool = scratchPool();
    const std::lock_guard locked(pool.lock);
    pool.images.insert(pool.images.begin(), std::move(image));
    qsizetype bytes = 0;
    for (auto it = pool.images.begin(); it != pool.images.end(); ++it) {
        bytes += it->sizeInBytes();
        if (bytes > ScratchPool::keptBytes) {
            pool.images.erase(it, pool.images.end());
            break;
        }
    }
}

// A scratch image for the span of one group's drawing.
class Scratch {
public:
    explicit Scratch(QSize size)
        : m_image(takeScratch(size))
    {
    }
    ~Scratch() { giveScratch(std::move(m_image)); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    QImage& image() { return m_image; }

private:
    QImage m_image;
};

// The blurred shadows of a path drawn lately, reused while everything they
// depend on stays (a card at rest): the path, its device transform, colour,
// blur and size. A few dozen at most, the least recently used going first;
// locked, since painted items may paint on the scene graph's thread.
struct KeptShadow {
    QPainterPath path;
    QTransform device;
    QColor color;
    double blur = 0;
    QImage image;
    quint64 used = 0;
};

constexpr std::size_t keptShadows = 24;

struct ShadowCache {
    std::mutex lock;
    std::vector<KeptShadow> kept;
    quint64 uses = 0;
};

ShadowCache& shadowCache()
{
    static ShadowCache cache;
    return cache;
}

QImage cachedShadow(const QPainterPath& path, const QTransform& device, const QColor& color, double blur, QSize size)
{
    ShadowCache& cache = shadowCache();
    const std::lock_guard locked(cache.lock);
    for (KeptShadow& kept : cache.kept) {
        if (kept.image.size() == size && kept.blur == blur && kept.color == color && kept.device == device
            && kept.path == path) {
            kept.used = ++cache.uses;
            return kept.image;
        }
    }
    return {};
}

void keepShadow(
    const QPainterPath& path, const QTransform& device, const QColor& color, double blur, const QImage& image)
{
    ShadowCache& cache = shadowCache();
    const std::lock_guard locked(cache.lock);
    KeptShadow entry { path, device, color, blur, image, ++cache.uses };
    if (cache.kept.size() < keptShadows) {
        cache.kept.push_back(std::move(entry));
        return;
    }
    KeptShadow& oldest = *std::min_element(
        cache.kept.begin(), cache.kept.end(), [](const KeptShadow& a, const KeptShadow& b) { return a.used < b.used; });
    QImage gone = std::exchange(oldest.image, QImage());
    oldest = std::move(entry);
    giveScratch(std::move(gone));
}

// Round dots, drawn once and then copied: a scene draws thousands of small
// dots a frame, and the painter's own circle costs its curves' flattening
// and rasterising every time. A kept dot is the painter's own circle drawn
// into a small image under the same transform less whole pixels of
// translation, at the same colour and opacity, so the copy lays the same
// pixels over what is there. A dot is kept the second time it is seen: a
// dot that moves on every frame is seen once at each place and costs only
// its look-up. Kept per thread, since painted items may paint on the scene
// graph's thread. Every few frames the entries unused for a few frames go,
// a bounded number a frame (a dot that rested for two frames and then moved
// on would otherwise stay, and a table grown large costs a cache miss on
// every look-up); past 8 MB, the unused go at once and, if more than 8 MB
// remain, all go.
class DotSprites {
public:
    static constexpr double largest = 32; // device pixels; larger circles are drawn as they are

    // Draws the circle filling `bounds` under the painter's transform (which
    // only moves and scales evenly) when a kept copy can stand for it; false
    // when the painter must draw it.
    bool draw(QPainter& painter, const QRectF& bounds, const QColor& color)
    {
        const QTransform device = painter.transform();
        const QRectF rect = device.mapRect(bounds);
        const double x = std::floor(rect.x()) - 1, y = std::floor(rect.y()) - 1;
        const Key key { color.rgba64(), painter.opacity(), device.m11(), device.dx() - x, device.dy() - y, bounds };
        auto found = m_sprites.find(key);
        if (found == m_sprites.end()) {
            // The first sighting is only noted, in a table of hashes where a
            // later key may take its slot (that dot is then kept later).
            const std::size_t hash = KeyHash()(key);
            quint64& slot = m_seen[hash % m_seen.size()];
            if (slot != hash) {
                slot = hash;
                return false;
            }
            // Making a copy costs a few circles, so a frame makes a bounded
            // number: when a scene's thousands of dots come to rest at once,
            // the rest are drawn as they are and kept on later frames.
            if (m_madeThisFrame >= madePerFrame)
                return false;
            ++m_madeThisFrame;
            found = m_sprites.emplace(key, Sprite { drawn(key, color, int(std::ceil(rect.width())) + 3) }).first;
            m_bytes += found->second.image.sizeInBytes();
        }
        found->second.used = m_frame;
        const QImage& image = found->second.image;
        const double opacity = painter.opacity();
        painter.resetTransform();
        painter.setOpacity(1);
        painter.drawImage(QPointF(x, y), image);
        painter.setOpacity(opacity);
        painter.setTransform(device);
        return true;
    }

    void nextFrame()
    {
        ++m_frame;
        m_madeThisFrame = 0;
        if (m_frame % sweepEvery == 0)
            m_sweeping = true;
        if (m_bytes > keptBytes) {
            std::erase_if(m_sprites, [this](const auto& entry) {
                const bool old = entry.second.used + sweepEvery < m_frame;
                if (old)
                    m_bytes -= entry.second.image.sizeInBytes();
                return old;
            });
            if (m_bytes > keptBytes) {
                m_sprites.clear();
                m_bytes = 0;
            }
            m_sweeping = false;
            return;
        }
        if (!m_sweeping)
            return;
        // Freeing a copy costs about as much as making one, so a frame frees
        // a bounded number: when a scene's thousands of dots stop being drawn
        // at once (it fades out, or is laid down from a kept group), the rest
        // go on the frames after.
        int freed = 0;
        for (auto it = m_sprites.begin(); it != m_sprites.end();) {
            if (it->second.used + sweepEvery >= m_frame) {
                ++it;
                continue;
            }
            if (freed == freedPerFrame)
                return;
            m_bytes -= it->second.image.sizeInBytes();
            it = m_sprites.erase(it);
            ++freed;
        }
        m_sweeping = false;
    }

private:
    static constexpr qsizetype keptBytes = 8 << 20; // of the images, without the table's own
    static constexpr quint64 sweepEvery = 8; // frames
    static constexpr int madePerFrame = 128;
    static constexpr int freedPerFrame = 128;

    struct Key {
        QRgba64 color;
        double opacity;
        double scale; // of the transform, in x and y
        double dx, dy; // its translation less the copy's whole-pixel place
        QRectF bounds;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const
        {
            std::size_t h = std::hash<quint64>()(quint64(k.color));
            for (const double v :
                { k.opacity, k.scale, k.dx, k.dy, k.bounds.x(), k.bounds.y(), k.bounds.width(), k.bounds.height() })
                h = (h ^ std::hash<double>()(v)) * 0x100000001B3ULL;
            return h;
        }
    };
    struct Sprite {
        QImage image;
        quint64 used = 0;
    };

    static QImage drawn(const Key& key, const QColor& color, int side)
    {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setTransform(QTransform(key.scale, 0, 0, key.scale, key.dx, key.dy));
        p.setOpacity(key.opacity);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(key.bounds);
        return image;
    }

    std::unordered_map<Key, Sprite, KeyHash> m_sprites;
    std::vector<quint64> m_seen = std::vector<quint64>(std::size_t(1) << 14);
    qsizetype m_bytes = 0;
    quint64 m_frame = 0;
    int m_madeThisFrame = 0;
    bool m_sweeping = false; // old copies are left to free
};

DotSprites& dotSprites()
{
    thread_local DotSprites sprites;
    return sprites;
}

// Whether what a group draws (its content, sublayers and mask, not its own
// opacity) is the same at every time from t on until the tree changes: no
// animation under it is before the end of its span, and the group's own
// unfinished animations only fade it. A scene at rest that fades out is one.
bool standsStill(const Layer& layer, double t)
{
    if ((layer.mask() && layer.mask()->isAnimating(t))
        || std::ranges::any_of(layer.sublayers(), [t](const auto& sub) { return sub->isAnimating(t); }))
        return false;
    if (layer.animationCount() == 0)
        return true;
    const QStringList keys = layer.animationKeys();
    return std::ranges::all_of(keys, [&](const QString& key) {
        const Animation* animation = layer.animation(key);
        if (!animation || animation->isFinished(t))
            return true;
        const auto* property = dynamic_cast<const PropertyAnimation*>(animation);
        return property && baseKeyOf(property->keyPath) == u"opacity";
    });
}

// Whether one of the layer's own animations that are not over fades it.
bool fades(const Layer& layer, double t)
{
    if (layer.animationCount() == 0)
        return false;
    const QStringList keys = layer.animationKeys();
    return std::ranges::any_of(keys, [&](const QString& key) {
        const auto* property = dynamic_cast<const PropertyAnimation*>(layer.animation(key));
        return property && !property->isFinished(t) && baseKeyOf(property->keyPath) == u"opacity";
    });
}

// The drawings of groups that stand still, kept from the frame that drew
// them and laid down again while the group's subtree keeps its revision and
// its place on the device: the frames of a cross-fade then draw only the
// scene that moves. An entry unused for a few frames gives its image back
// to the scratch pool; a few are kept at most. Per thread, as the dots.
class KeptGroups {
public:
    struct Key {
        std::weak_ptr<const Layer> layer;
        quint64 revision = 0;
        QMatrix4x4 placed;
        QRect area;
        QPainter::RenderHints hints;
        double scale = 0;

        [[nodiscard]] bool matches(const Key& other) const
        {
            return !layer.owner_before(other.layer) && !other.layer.owner_before(layer) && !layer.expired()
                && revision == other.revision && placed == other.placed && area == other.area && hints == other.hints
                && scale == other.scale;
        }
    };

    // The kept drawing for `key`, or a null image.
    QImage find(const Key& key)
    {
        for (Entry& entry : m_entries)
            if (entry.key.matches(key)) {
                entry.used = m_frame;
                return entry.image;
            }
        return {};
    }

    void keep(Key key, QImage image)
    {
        const auto same = std::ranges::find_if(m_entries, [&](const Entry& entry) {
            return !entry.key.layer.owner_before(key.layer) && !key.layer.owner_before(entry.key.layer);
        });
        if (same != m_entries.end()) {
            giveScratch(std::exchange(same->image, QImage()));
            m_entries.erase(same);
        }
        if (m_entries.size() >= kept) {
            giveScratch(std::exchange(m_entries.front().image, QImage()));
            m_entries.erase(m_entries.begin());
        }
        m_entries.push_back({ std::move(key), std::move(image), m_frame });
    }

    void nextFrame()
    {
        ++m_frame;
        std::erase_if(m_entries, [this](Entry& entry) {
            const bool old = entry.used + keptFor < m_frame || entry.key.layer.expired();
            if (old)
                giveScratch(std::exchange(entry.image, QImage()));
            return old;
        });
    }

private:
    static constexpr std::size_t kept = 4;
    static constexpr quint64 keptFor = 8; // frames

    struct Entry {
        Key key;
        QImage image;
        quint64 used = 0;
    };
    std::vector<Entry> m_entries; // the oldest kept first
    quint64 m_frame = 0;
};

KeptGroups& keptGroups()
{
    thread_local KeptGroups groups;
    return groups;
}

QPainter::CompositionMode compositionFor(const QString& filter)
{
    if (filter == QLatin1StringView("softLightBlendMode"))
        return QPainter::CompositionMode_SoftLight;
    if (filter == QLatin1StringView("overlayBlendMode"))
        return QPainter::CompositionMode_Overlay;
    if (filter == QLatin1StringView("multiplyBlendMode"))
        return QPainter::CompositionMode_Multiply;
    if (filter == QLatin1StringView("screenBlendMode"))
        return QPainter::CompositionMode_Screen;
    return QPainter::CompositionMode_SourceOver;
}

QPainterPath roundedBounds(const QRectF& bounds, double radius)
{
    QPainterPath path;
    radius = std::clamp(radius, 0.0, std::min(bounds.width(), bounds.height()) / 2.0);
    if (radius > 0)
        path.addRoundedRect(bounds, radius, radius);
    else
        path.addRect(bounds);
    return path;
}

class Painting {
public:
    Painting(double t, double scale)
        : m_t(t)
        , m_scale(scale)
    {
    }

    void layer(QPainter& painter, const Layer& layer, const QMatrix4x4& base) const;

private:
    [[nodiscard]] QVariant at(const Layer& layer, QStringView key) const { return layer.presentationValue(key, m_t); }
    void content(QPainter& painter, const Layer& layer, const QMatrix4x4& full, bool withSublayers) const;
    void own(QPainter& painter, const Layer& layer, const QRectF& bounds) const;
    void shadow(QPainter& painter, const Layer& layer, const QMatrix4x4& full, double layerOpacity) const;
    void border(QPainter& painter, const Layer& layer, const QRectF& bounds, double radius) const;
    // A group's drawing into a scratch image of `size`, the painter's hints kept.
    [[nodiscard]] QImage drawnGroup(
        const QPainter& painter, const Layer& layer, const QMatrix4x4& placed, QSize size) const;
    [[nodiscard]] KeptGroups::Key groupKey(
        const QPainter& painter, const Layer& layer, const QMatrix4x4& full, const QRect& area) const;

    double m_t;
    double m_scale;
};

void Painting::layer(QPainter& painter, const Layer& layer, const QMatrix4x4& base) const
{
    clearUpperVectorState(); // after the painter's fills, before this layer's arithmetic
    if (at(layer, u"hidden").toBool())
        return;
    const double opacity = std::clamp(at(layer, u"opacity").toDouble(), 0.0, 1.0);
    if (opacity <= 0)
        return;
    const QMatrix4x4 full = base * layergeometry::local(layer, m_t);
    const auto mode = compositionFor(at(layer, u"compositingFilter").toString());

    shadow(painter, layer, full, opacity);

    const bool grouped = layer.mask() || (opacity < 1 && !layer.sublayers().empty());
    if (!grouped) {
        // content() leaves the rest of the painter's state as it found it.
        const double outerOpacity = painter.opacity();
        const auto outerMode = painter.compositionMode();
        painter.setOpacity(outerOpacity * opacity);
        painter.setCompositionMode(mode);
        content(painter, layer, full, true);
        painter.setOpacity(outerOpacity);
        painter.setCompositionMode(outerMode);
        // A layer at rest that is about to fade (the first frame of a fade
        // out) has its group drawn now, while the frame has room, so the
        // fade's next frames only lay it down.
        if (!layer.sublayers().empty() && fades(layer, m_t) && standsStill(layer, m_t)) {
            const QRect area(0, 0, painter.device()->width(), painter.device()->height());
            KeptGroups::Key key = groupKey(painter, layer, full, area);
            if (!key.layer.expired() && keptGroups().find(key).isNull()) {
                QImage drawing = drawnGroup(painter, layer, key.placed, area.size());
                keptGroups().keep(std::move(key), std::move(drawing));
            }
        }
        return;
    }
    // A group shows only where its mask is: with a plain mask (no sublayers,
    // no shadow), its buffers cover only the mask's device rectangle.
    QRect area(0, 0, painter.device()->width(), painter.device()->height());
    if (const auto& mask = layer.mask();
        mask && mask->sublayers().empty() && at(*mask, u"shadowOpacity").toDouble() <= 0) {
        const QRectF reach
            = layergeometry::planar(full * layergeometry::local(*mask, m_t)).mapRect(at(*mask, u"bounds").toRectF());
        area = reach.adjusted(-2, -2, 2, 2).toAlignedRect().intersected(area);
        if (area.isEmpty())
            return;
    }
    const auto lay = [&](const QImage& drawing) {
        painter.save();
        painter.resetTransform();
        painter.setOpacity(painter.opacity() * opacity);
        painter.setCompositionMode(mode);
        painter.drawImage(area.topLeft(), drawing);
        painter.restore();
    };
    KeptGroups::Key key = groupKey(painter, layer, full, area);
    const bool still = !key.layer.expired() && standsStill(layer, m_t);
    if (still) {
        if (const QImage kept = keptGroups().find(key); !kept.isNull()) {
            lay(kept);
            return;
        }
    }
    QImage drawing = drawnGroup(painter, layer, key.placed, area.size());
    lay(drawing);
    if (still)
        keptGroups().keep(std::move(key), std::move(drawing));
    else
        giveScratch(std::move(drawing));
}

KeptGroups::Key Painting::groupKey(
    const QPainter& painter, const Layer& layer, const QMatrix4x4& full, const QRect& area) const
{
    QMatrix4x4 toArea;
    toArea.translate(float(-area.x()), float(-area.y()));
    return { layer.weak_from_this(), layer.revision(), toArea * full, area, painter.renderHints(), m_scale };
}

QImage Painting::drawnGroup(const QPainter& painter, const Layer& layer, const QMatrix4x4& placed, QSize size) const
{
    QImage drawing = takeScratch(size);
    QPainter inner(&drawing);
    inner.setRenderHints(painter.renderHints());
    content(inner, layer, placed, true);
    if (const auto& mask = layer.mask()) {
        Scratch shape(size);
        {
            QPainter maskPainter(&shape.image());
            maskPainter.setRenderHints(painter.renderHints());
            this->layer(maskPainter, *mask, placed);
        }
        inner.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        inner.resetTransform();
        inner.drawImage(0, 0, shape.image());
    }
    inner.end();
    return drawing;
}

void Painting::content(QPainter& painter, const Layer& layer, const QMatrix4x4& full, bool withSublayers) const
{
    const QRectF bounds = at(layer, u"bounds").toRectF();
    const double radius = at(layer, u"cornerRadius").toDouble();
    const bool clips = at(layer, u"masksToBounds").toBool();
    // Only a clip needs the painter's whole state kept: without one, the
    // transform is all this changes that a later drawing reads (pens and
    // brushes are set by whatever draws with them).
    const QTransform outer = painter.transform();
    if (clips)
        painter.save();
    painter.setTransform(layergeometry::planar(full));
    const QColor background = at(layer, u"backgroundColor").value<QColor>();
    if (background.alpha() > 0) {
        if (radius > 0 && bounds.width() == bounds.height() && 2 * radius >= bounds.width()) {
            // A round dot (scenes draw thousands): a kept copy where the
            // painter only moves and scales it evenly, else its own circle.
            // A clip cuts the copy as it would cut the circle.
            const QTransform& device = painter.transform();
            const bool plain = device.type() <= QTransform::TxScale && device.m11() == device.m22() && device.m11() > 0
                && painter.compositionMode() == QPainter::CompositionMode_SourceOver
                && painter.testRenderHint(QPainter::Antialiasing)
                && bounds.width() * device.m11() <= DotSprites::largest;
            if (!plain || !dotSprites().draw(painter, bounds, background)) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(background);
                painter.drawEllipse(bounds);
            }
        } else {
            painter.fillPath(roundedBounds(bounds, radius), background);
        }
        clearUpperVectorState();
    }
    if (clips)
        painter.setClipPath(roundedBounds(bounds, radius), Qt::IntersectClip);
    own(painter, layer, bounds);
    if (clips)
        painter.restore();
    else
        painter.setTransform(outer);

    if (withSublayers && !layer.sublayers().empty()) {
        if (clips) {
            painter.save();
            painter.setTransform(layergeometry::planar(full));
            painter.setClipPath(roundedBounds(bounds, radius), Qt::IntersectClip);
            painter.setTransform(outer);
        }
        const QMatrix4x4 base = full * layergeometry::forSublayers(layer, m_t);
        for (const auto& sub : layer.sublayers())
            this->layer(painter, *sub, base);
        if (clips)
            painter.restore();
    }
    if (at(layer, u"borderWidth").toDouble() <= 0)
        return;
    painter.setTransform(layergeometry::planar(full));
    border(painter, layer, bounds, radius);
    painter.setTransform(outer);
}

void Painting::own(QPainter& painter, const Layer& layer, const QRectF& bounds) const
{
    const QImage contents = at(layer, u"contents").value<QImage>();
    if (!contents.isNull()) {
        const QRectF unit = at(layer, u"contentsRect").toRectF();
        const QRectF source(unit.x() * contents.width(), unit.y() * contents.height(), unit.width() * contents.width(),
            unit.height() * contents.height());
        const bool nearest = at(layer, u"magnificationFilter").toString() == u"nearest";
        const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth && !nearest);
        painter.drawImage(bounds, contents, source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    }
    layer.drawOwn(painter, m_t);
}

void Painting::border(QPainter& painter, const Layer& layer, const QRectF& bounds, double radius) const
{
    const double width = at(layer, u"borderWidth").toDouble();
    const QColor color = at(layer, u"borderColor").value<QColor>();
    if (width <= 0 || color.alpha() == 0)
        return;
    // A layer's border lies inside its bounds, following the corners.
    QPainterPath ring = roundedBounds(bounds, radius);
    const QRectF inner = bounds.adjusted(width, width, -width, -width);
    if (inner.isValid() && !inner.isEmpty())
        ring.addPath(roundedBounds(inner, std::max(0.0, radius - width)));
    ring.setFillRule(Qt::OddEvenFill);
    painter.fillPath(ring, color);
}

void Painting::shadow(QPainter& painter, const Layer& layer, const QMatrix4x4& full, double layerOpacity) const
{
    const double opacity = at(layer, u"shadowOpacity").toDouble();
    if (opacity <= 0)
        return;
    QColor color = at(layer, u"shadowColor").value<QColor>();
    if (color.alpha() == 0)
        return;
    color.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    const QSizeF offset = at(layer, u"shadowOffset").toSizeF();
    QMatrix4x4 moved;
    moved.translate(float(offset.width()), float(offset.height()));
    const QMatrix4x4 shifted = full * moved;
    const QPainterPath path = at(layer, u"shadowPath").value<QPainterPath>();

    // Only the part of the device the blurred shape can reach is drawn and
    // blurred: the shape's device rectangle grown by twice the blur radius
    // (the three box passes reach about 1.5 radii) and a few pixels for
    // strokes, clipped to the device.
    const double blur = at(layer, u"shadowRadius").toDouble() * m_scale;
    const QRectF reach
        = layergeometry::planar(shifted).mapRect(path.isEmpty() ? at(layer, u"bounds").toRectF() : path.boundingRect());
    const double margin = 2 * std::max(blur, 0.0) + 4;
    const QPaintDevice* device = painter.device();
    const QRect area = reach.adjusted(-margin, -margin, margin, margin)
                           .toAlignedRect()
                           .intersected(QRect(0, 0, device->width(), device->height()));
    if (area.isEmpty())
        return;
    QMatrix4x4 toArea;
    toArea.translate(float(-area.x()), float(-area.y()));
    const QMatrix4x4 placed = toArea * shifted;

    const QTransform onArea = layergeometry::planar(placed);
    QImage shape;
    if (!path.isEmpty())
        shape = cachedShadow(path, onArea, color, blur, area.size());
    if (shape.isNull()) {
        shape = takeScratch(area.size());
        {
            QPainter p(&shape);
            p.setRenderHints(painter.renderHints());
            if (!path.isEmpty()) {
                p.setTransform(onArea);
                p.fillPath(path, color);
            } else {
                // The shadow of the layer's own alpha: its drawing, recoloured.
                content(p, layer, placed, false);
                p.resetTransform();
                p.setCompositionMode(QPainter::CompositionMode_SourceIn);
                p.fillRect(shape.rect(), color);
            }
        }
        blurImage(shape, blur);
        if (!path.isEmpty())
            keepShadow(path, onArea, color, blur, shape);
    }
    painter.save();
    painter.resetTransform();
    painter.setOpacity(painter.opacity() * layerOpacity); // the shadow is part of the layer's group
    painter.drawImage(area.topLeft(), shape);
    painter.restore();
    giveScratch(std::move(shape)); // kept only when the cache does not hold it
}

} // namespace

QImage LayerRenderer::render(const Layer& top, double t, const QSizeF& size, double scale)
{
    QImage image(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)),
        QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (image.isNull())
        return image;
    QPainter painter(&image);
    paint(painter, top, t, scale);
    painter.end();
    clearUpperVectorState();
    return image;
}

void LayerRenderer::paint(QPainter& painter, const Layer& top, double t, double scale)
{
    painter.save(); // the tree's drawing leaves pens and brushes set
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    dotSprites().nextFrame();
    keptGroups().nextFrame();
    QMatrix4x4 base;
    base.scale(float(scale), float(scale));
    Painting(t, scale).layer(painter, top, base);
    painter.restore();
    clearUpperVectorState(); // for the caller's arithmetic
}

} // namespace veltrin::platform
