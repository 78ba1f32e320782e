/*
 * Interpolates, adds and takes apart values held in QVariant by testing for the exact stored type,
 * unpacking it, computing, and packing the result again. Interpolation, addition and part
 * replacement first turn numbers into double, so their branches need only one numeric case.
 * Rectangles are split into an origin and a size that go back through the same part functions,
 * while transforms hand the work to LayerTransform. The functions share no state, and a value that
 * fits no branch gets each function's fallback: a switch at the halfway point, an empty result or
 * a refusal.
 */
#include "platform/layers/LayerValue.hpp"

#include "platform/layers/LayerTransform.hpp"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <algorithm>

namespace veltrin::platform::layervalue {
namespace {

double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

// Bool is deliberately absent from the list: a flag keeps its own type and so switches at the
// halfway point instead of turning into a fraction such as 0.3.
bool isNumber(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Compares the exact metatype and ignores possible conversions, so a QPoint does not count as a
// QPointF and an integer does not count as a double until normalized() has run.
template <typename T> bool is(const QVariant& v)
{
    return v.metaType() == QMetaType::fromType<T>();
}

// Curve control points are elements of their own with their own type, so equal counts and types
// mean that element i plays the same role in both paths. Two paths without elements match as well.
bool samePathShape(const QPainterPath& a, const QPainterPath& b)
{
    if (a.elementCount() != b.elementCount())
        return false;
    for (int i = 0; i < a.elementCount(); ++i) {
        if (a.elementAt(i).type != b.elementAt(i).type)
            return false;
    }
    return true;
}

// Callers check samePathShape() first, because the loop indexes b by a's element count. Starting
// from a copy of a keeps its element types and fill rule, and only positions change. Weights 1 − t
// and t blend, while 1 and 1 add: x = 0 and x = 8 with weights 0.75 and 0.25 give 2.
QPainterPath combinedPath(const QPainterPath& a, const QPainterPath& b, double wa, double wb)
{
    QPainterPath r = a;
    for (int i = 0; i < a.elementCount(); ++i) {
        const auto ea = a.elementAt(i);
        const auto eb = b.elementAt(i);
        r.setElementPositionAt(i, wa * ea.x + wb * eb.x, wa * ea.y + wb * eb.y);
    }
    return r;
}

QColor blendedColor(const QColor& a, const QColor& b, double t)
{
    auto channel = [t](float x, float y) { return std::clamp(float(lerp(x, y, t)), 0.0f, 1.0f); };
    return QColor::fromRgbF(channel(a.redF(), b.redF()), channel(a.greenF(), b.greenF()), channel(a.blueF(), b.blueF()),
        channel(a.alphaF(), b.alphaF()));
}

// Rectangles have no branch here; part() reduces them to a point or a size first. An unknown name
// and an unsupported type both end in nullopt.
std::optional<double> numberPart(const QVariant& whole, QStringView path)
{
    if (is<QPointF>(whole)) {
        const auto p = whole.toPointF();
        if (path == u"x")
            return p.x();
        if (path == u"y")
            return p.y();
    } else if (is<QSizeF>(whole)) {
        const auto s = whole.toSizeF();
        if (path == u"width")
            return s.width();
        if (path == u"height")
            return s.height();
    } else if (is<LayerTransform>(whole)) {
        return whole.value<LayerTransform>().part(path);
    }
    return std::nullopt;
}

} // namespace

// The first match wins if a key occurs twice. The pointer refers into the table itself, so it must
// not be kept past a change to the table or the table's lifetime.
const QVariant* find(const Table& table, QStringView key)
{
    for (const auto& [name, value] : table) {
        if (sameKey(name, key))
            return &value;
    }
    return nullptr;
}

// Integers beyond 2^53 in size may be rounded by the conversion to double.
QVariant normalized(const QVariant& value)
{
    if (isNumber(value) && !is<double>(value))
        return QVariant(value.toDouble());
    return value;
}

// Both sides are normalised, so an int may stand in for a double, but a bool may not.
bool sameType(const QVariant& value, const QVariant& reference)
{
    return normalized(value).metaType() == normalized(reference).metaType();
}

QVariant interpolated(const QVariant& a0, const QVariant& b0, double t)
{
    const QVariant a = normalized(a0);
    const QVariant b = normalized(b0);
    if (a.metaType() == b.metaType()) {
        if (is<double>(a))
            return lerp(a.toDouble(), b.toDouble(), t);
        if (is<QPointF>(a)) {
            const auto p = a.toPointF();
            const auto q = b.toPointF();
            return QPointF(lerp(p.x(), q.x(), t), lerp(p.y(), q.y(), t));
        }
        if (is<QSizeF>(a)) {
            const auto p = a.toSizeF();
            const auto q = b.toSizeF();
            return QSizeF(lerp(p.width(), q.width(), t), lerp(p.height(), q.height(), t));
        }
        if (is<QRectF>(a)) {
            const auto p = a.toRectF();
            const auto q = b.toRectF();
            return QRectF(lerp(p.x(), q.x(), t), lerp(p.y(), q.y(), t), lerp(p.width(), q.width(), t),
                lerp(p.height(), q.height(), t));
        }
        if (is<QColor>(a))
            return blendedColor(a.value<QColor>(), b.value<QColor>(), t);
        if (is<LayerTransform>(a))
            return QVariant::fromValue(
                LayerTransform::interpolated(a.value<LayerTransform>(), b.value<LayerTransform>(), t));
        // Paths of different shapes leave this branch without returning and reach the switch at
        // the end; the two list branches do the same when lengths differ.
        if (is<QPainterPath>(a)) {
            const auto p = a.value<QPainterPath>();
            const auto q = b.value<QPainterPath>();
            if (samePathShape(p, q))
                return QVariant::fromValue(combinedPath(p, q, 1.0 - t, t));
        }
        if (is<QList<double>>(a)) {
            const auto p = a.value<QList<double>>();
            const auto q = b.value<QList<double>>();
            if (p.size() == q.size()) {
                QList<double> r(p.size());
                for (qsizetype i = 0; i < p.size(); ++i)
                    r[i] = lerp(p[i], q[i], t);
                return QVariant::fromValue(r);
            }
        }
        if (is<QList<QColor>>(a)) {
            const auto p = a.value<QList<QColor>>();
            const auto q = b.value<QList<QColor>>();
            if (p.size() == q.size()) {
                QList<QColor> r(p.size());
                for (qsizetype i = 0; i < p.size(); ++i)
                    r[i] = blendedColor(p[i], q[i], t);
                return QVariant::fromValue(r);
            }
        }
    }
    // The operands returned here are the normalised ones, so an int 3 paired with a string comes
    // back as 3.0.
    return t < 0.5 ? a : b;
}

// Here a mismatch in type, path shape or list length yields nullopt rather than a choice of one
// operand. Colour lists blend in interpolated() but have no sum. Operand order matters for
// transforms, whose base matrices multiply, and for paths, where the fill rule comes from below.
std::optional<QVariant> added(const QVariant& below0, const QVariant& above0)
{
    const QVariant below = normalized(below0);
    const QVariant above = normalized(above0);
    if (below.metaType() != above.metaType())
        return std::nullopt;
    if (is<double>(below))
        return QVariant(below.toDouble() + above.toDouble());
    if (is<QPointF>(below))
        return QVariant(below.toPointF() + above.toPointF());
    if (is<QSizeF>(below))
        return QVariant(below.toSizeF() + above.toSizeF());
    // Origin and size add separately, not as a union: (10, 10, 100, 50) plus (5, 0, 20, 0) gives
    // (15, 10, 120, 50).
    if (is<QRectF>(below)) {
        const auto p = below.toRectF();
        const auto q = above.toRectF();
        return QVariant(QRectF(p.x() + q.x(), p.y() + q.y(), p.width() + q.width(), p.height() + q.height()));
    }
    if (is<QColor>(below)) {
        const auto p = below.value<QColor>();
        const auto q = above.value<QColor>();
        auto sum = [](float x, float y) { return std::clamp(x + y, 0.0f, 1.0f); };
        return QVariant(QColor::fromRgbF(sum(p.redF(), q.redF()), sum(p.greenF(), q.greenF()),
            sum(p.blueF(), q.blueF()), sum(p.alphaF(), q.alphaF())));
    }
    if (is<LayerTransform>(below))
        return QVariant::fromValue(
            LayerTransform::stacked(below.value<LayerTransform>(), above.value<LayerTransform>()));
    if (is<QPainterPath>(below)) {
        const auto p = below.value<QPainterPath>();
        const auto q = above.value<QPainterPath>();
        if (samePathShape(p, q))
            return QVariant::fromValue(combinedPath(p, q, 1.0, 1.0));
        return std::nullopt;
    }
    if (is<QList<double>>(below)) {
        const auto p = below.value<QList<double>>();
        const auto q = above.value<QList<double>>();
        if (p.size() != q.size())
            return std::nullopt;
        QList<double> r(p.size());
        for (qsizetype i = 0; i < p.size(); ++i)
            r[i] = p[i] + q[i];
        return QVariant::fromValue(r);
    }
    return std::nullopt;
}

QVariant part(const QVariant& whole, QStringView path)
{
    if (path.isEmpty())
        return whole;
    if (is<QRectF>(whole)) {
        const auto r = whole.toRectF();
        if (path == u"origin")
            return r.topLeft();
        if (path == u"size")
            return r.size();
        // The prefix is cut off and the rest resolved against the point or size: "origin.x" leaves
        // "x" after seven characters, "size.width" leaves "width" after five.
        if (path.startsWith(u"origin."))
            return part(r.topLeft(), path.mid(7));
        if (path.startsWith(u"size."))
            return part(r.size(), path.mid(5));
        return {};
    }
    if (const auto n = numberPart(whole, path))
        return *n;
    return {};
}

bool setPart(QVariant& whole, QStringView path, const QVariant& value0)
{
    // An empty path replaces the whole value. The recursive calls for "origin" and "size" end here
    // too, which is where a rectangle's point or size gets its type check.
    if (path.isEmpty()) {
        if (!sameType(value0, whole))
            return false;
        whole = normalized(value0);
        return true;
    }
    const QVariant value = normalized(value0);
    if (is<QRectF>(whole)) {
        auto r = whole.toRectF();
        // The edits go to copies, and `whole` is written only after one succeeds. Rebuilding from
        // origin and size means that moving one keeps the other: setting "origin.x" to 0 in (10,
        // 20, 30, 40) gives (0, 20, 30, 40), whereas moving the left edge would widen it to 40.
        QVariant origin = r.topLeft();
        QVariant size = r.size();
        bool ok = false;
        if (path == u"origin")
            ok = setPart(origin, {}, value);
        else if (path == u"size")
            ok = setPart(size, {}, value);
        else if (path.startsWith(u"origin."))
            ok = setPart(origin, path.mid(7), value);
        else if (path.startsWith(u"size."))
            ok = setPart(size, path.mid(5), value);
        if (!ok)
            return false;
        whole = QRectF(origin.toPointF(), size.toSizeF());
        return true;
    }
    // The parts handled below are plain numbers, so one test here covers points, sizes and
    // transforms.
    if (!is<double>(value))
        return false;
    const double n = value.toDouble();
    if (is<QPointF>(whole)) {
        auto p = whole.toPointF();
        if (path == u"x")
            p.setX(n);
        else if (path == u"y")
            p.setY(n);
        else
            return false;
        whole = p;
        return true;
    }
    if (is<QSizeF>(whole)) {
        auto s = whole.toSizeF();
        if (path == u"width")
            s.setWidth(n);
        else if (path == u"height")
            s.setHeight(n);
        else
            return false;
        whole = s;
        return true;
    }
    if (is<LayerTransform>(whole)) {
        auto t = whole.value<LayerTransform>();
        // The transform is a local copy, so a name it refuses leaves `whole` as it was.
        if (!t.setPart(path, n))
            return false;
        whole = QVariant::fromValue(t);
        return true;
    }
    return false;
}

} // namespace veltrin::platform::layervalue
