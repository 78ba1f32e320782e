#pragma once
// A line of text rendered once into a bitmap, from which a scene makes one
// layer for the whole line or one layer per word (each showing its part of
// the one image). Parts are joined by single spaces; each part is filled
// solid or with a gradient tilted 10° along its own extent. Sizes are in
// points: width = the typographic width rounded up plus 2, height = the
// style's line height; the text is centred vertically in it. Main thread.

#include "platform/layers/Layer.hpp"

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <variant>
#include <vector>

namespace veltrin {

class SceneLine {
public:
    enum class Style { display, label };
    struct Solid {
        QColor color;
    };
    struct Gradient {
        QList<QColor> colors;
    };
    using Fill = std::variant<Solid, Gradient>;
    struct Part {
        QString text;
        Fill fill;
    };

    explicit SceneLine(const QList<Part>& parts, Style style, double scale = 2.0);

    // The typographic width of `text` in `style`, not rounded.
    [[nodiscard]] static double advance(const QString& text, Style style);
    // The line's horizontal offset of `text` at each string index in
    // `indices`, as laid out in `style`.
    [[nodiscard]] static QList<double> offsets(const QString& text, Style style, const QList<qsizetype>& indices);
    [[nodiscard]] static QFont font(Style style);
    [[nodiscard]] static double lineHeight(Style style);

    [[nodiscard]] const QImage& image() const { return m_image; }
    [[nodiscard]] QSizeF size() const { return m_size; }
    [[nodiscard]] const QList<QRectF>& words() const { return m_words; }

    // One layer showing the whole line at `origin`, added to `parent`.
    std::shared_ptr<platform::Layer> layer(platform::Layer& parent, const QPointF& origin) const;
    // One layer per word, in order, added to `parent`.
    std::vector<std::shared_ptr<platform::Layer>> layers(platform::Layer& parent, const QPointF& origin) const;

private:
    QImage m_image;
    QSizeF m_size;
    QList<QRectF> m_words;
    double m_scale;
};

} // namespace veltrin
