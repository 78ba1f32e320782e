/*
 * Builds the text font and measures text with it. The measures build on each other: tabularWidth()
 * adds up tabularAdvances(), which gives digits the result of digitWidth(), while width() measures
 * with the very font that font() returns for drawing. Nothing is stored between calls.
 */
#include "platform/ui/TypeScale.hpp"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <numeric>

namespace veltrin::platform {

QFont TypeScale::font(double pixels, QFont::Weight weight)
{
    QFont f;
    f.setFamilies({ QStringLiteral("Inter"), QStringLiteral("Noto Color Emoji") });
    // QFont takes whole pixel sizes only; a point size at the screen's logical
    // resolution keeps half sizes (11.5).
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // 11.5 pixels at 96 dpi become 8.625 points.
    f.setPointSizeF(pixels * 72.0 / dpi);
    f.setWeight(weight);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

double TypeScale::digitWidth(const QFont& font)
{
    const QFontMetricsF metrics(font);
    double widest = 0;
    for (char16_t d = u'0'; d <= u'9'; ++d)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(d)));
    return widest;
}

QList<double> TypeScale::tabularAdvances(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    const double digit = digitWidth(font);
    QList<double> advances(text.size(), 0.0);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // Walks cluster by cluster, so an emoji of two UTF-16 units is measured whole and its second
    // unit keeps the 0 the list started with. "7" and such an emoji give the digit width, the
    // emoji's width and 0.
    while (start < text.size()) {
        qsizetype end = graphemes.toNextBoundary();
        // toNextBoundary() answers -1 when no boundary is left; taking the end of the text instead
        // lets the loop finish.
        if (end < 0)
            end = text.size();
        const QString cluster = text.mid(start, end - start);
        // A digit joined by a combining mark forms a longer cluster and keeps its natural width.
        const bool isDigit = cluster.size() == 1 && cluster.front() >= u'0' && cluster.front() <= u'9';
        advances[start] = isDigit ? digit : metrics.horizontalAdvance(cluster);
        start = end;
    }
    return advances;
}

double TypeScale::tabularWidth(const QString& text, const QFont& font)
{
    const auto advances = tabularAdvances(text, font);
    return std::accumulate(advances.begin(), advances.end(), 0.0);
}

QFont TypeScale::font(double pixels, QFont::Weight weight, std::optional<double> kern)
{
    QFont f = font(pixels, weight);
    if (kern)
        f.setLetterSpacing(QFont::AbsoluteSpacing, *kern);
    return f;
}

double TypeScale::width(const QString& text, double pixels, QFont::Weight weight, std::optional<double> kern)
{
    return QFontMetricsF(font(pixels, weight, kern)).horizontalAdvance(text);
}

} // namespace veltrin::platform
