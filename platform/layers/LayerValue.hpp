#pragma once
// The arithmetic of animated layer values, held in QVariant: numbers
// (double), QPointF, QSizeF, QRectF, QColor, LayerTransform, QPainterPath,
// QList<double> and QList<QColor> blend; every other type (QImage, bool,
// text, a layer) switches. Key paths address parts of a value: "x"/"y" of a
// point, "width"/"height" of a size, "origin(.x/.y)" and "size(.width/.height)"
// of a rectangle, and the parts of a transform (LayerTransform::part).
// Pure functions, any thread.

#include <QStringView>
#include <QVariant>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace veltrin::platform::layervalue {

// Values by key, searched without building a QString per look-up (the
// renderer asks each layer for a score of keys every frame).
using Table = std::vector<std::pair<QString, QVariant>>;
[[nodiscard]] const QVariant* find(const Table& table, QStringView key);

// Whether two keys are the same text, compared inline: most keys a look-up
// passes differ from it in length or in their first character.
[[nodiscard]] inline bool sameKey(QStringView a, QStringView b)
{
    return a.size() == b.size() && (a.isEmpty() || a.front() == b.front())
        && std::memcmp(a.utf16(), b.utf16(), std::size_t(a.size()) * sizeof(char16_t)) == 0;
}

// Numbers of any arithmetic type become double; other values pass unchanged.
[[nodiscard]] QVariant normalized(const QVariant& value);

// a at t = 0, b at t = 1; blended values extrapolate outside 0…1 (springs
// overshoot), colours are clamped. Values that cannot be blended (other
// types, paths of different shapes, lists of different lengths) give a
// while t < 0.5 and b from then on.
[[nodiscard]] QVariant interpolated(const QVariant& a, const QVariant& b, double t);

// below + above, for additive animations; nothing for values that do not add.
[[nodiscard]] std::optional<QVariant> added(const QVariant& below, const QVariant& above);

// The part of `whole` at `path` (empty path: the whole); an invalid QVariant
// when the path names no part.
[[nodiscard]] QVariant part(const QVariant& whole, QStringView path);
// Replaces the part at `path`; false (and `whole` unchanged) when the path
// names no part or `value` has the wrong type.
[[nodiscard]] bool setPart(QVariant& whole, QStringView path, const QVariant& value);

// Same type, so `value` may stand where `reference` stood.
[[nodiscard]] bool sameType(const QVariant& value, const QVariant& reference);

} // namespace veltrin::platform::layervalue
