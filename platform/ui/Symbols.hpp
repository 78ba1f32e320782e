#pragma once
// The one map from the views' symbol names ("waveform", "lock.fill", …)
// to glyphs of Material Design Icons (the font "Material Icons"). A name
// missing from the map has no glyph: glyph() answers an empty text and the
// view shows nothing rather than a wrong picture. Pure, any thread.

#include <QFont>
#include <QString>
#include <QStringList>

namespace veltrin::platform {

class Symbols {
public:
    // The glyph (one character of the private use area) for `name`.
    [[nodiscard]] static QString glyph(const QString& name);
    // The Material Icons name for `name`, empty when unmapped.
    [[nodiscard]] static QString materialName(const QString& name);
    // Every mapped symbol name.
    [[nodiscard]] static QStringList names();
    // The icon font at `pixels`.
    [[nodiscard]] static QFont font(double pixels);
};

} // namespace veltrin::platform
