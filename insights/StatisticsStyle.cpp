/*
 * Resolves colours for the followed appearance and turns usage figures into percentages and
 * heatmap shades. The colour getters work out their value at each call and store nothing, so
 * changed(), emitted from the appearance callback, is what makes QML bindings read them again.
 */
#include "insights/StatisticsStyle.hpp"

#include "platform/ui/NamedColors.hpp"
#include "ui/Surface.hpp"

#include <algorithm>
#include <cmath>

namespace veltrin {

StatisticsStyle::StatisticsStyle(QObject* parent)
    : QObject(parent)
    , m_appearance(*this, nullptr, [this] { Q_EMIT changed(); })
{
}

StatisticsStyle::StatisticsStyle(platform::Appearance& appearance, QObject* parent)
    : QObject(parent)
    , m_appearance(*this, &appearance, [this] { Q_EMIT changed(); })
{
}

QColor StatisticsStyle::adaptive(quint32 light, quint32 dark, bool isDark)
{
    const quint32 value = isDark ? dark : light;
    // Takes the bytes from the top down: 0x2B2B32 becomes red 43, green 43, blue 50.
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

double StatisticsStyle::share(double part, double whole)
{
    return whole > 0 ? part / whole : 0;
}

QString StatisticsStyle::percent(double share)
{
    if (std::isnan(share))
        return QStringLiteral("0%");
    // 0.004 reads "<1%" instead of rounding to "0%"; 0.005 goes on and rounds to "1%".
    if (share > 0 && share < 0.005)
        return QStringLiteral("<1%");
    // The clamp keeps the product within ±1e17, which llround can return as a 64-bit integer,
    // infinities included.
    const double percentage = std::clamp(share, -1e15, 1e15) * 100;
    return QString::number(std::llround(percentage)) + u'%';
}

QList<QColor> StatisticsStyle::activityColors(const QColor& accent, bool isDark)
{
    // The order must match the index from intensity(): 0 is no use, 4 the full accent.
    QList<QColor> colours { Surface::color(Surface::Name::control, isDark) };
    for (const double alpha : { 0.22, 0.44, 0.68, 1.0 }) {
        QColor shade = accent;
        shade.setAlphaF(float(alpha));
        colours.append(shade);
    }
    return colours;
}

int StatisticsStyle::intensity(const Usage& usage, double maximum)
{
    // Written as a negation so that a NaN also yields 0.
    if (!(usage.seconds > 0))
        return 0;
    // 30 seconds against a maximum of 100 give ceil(1.2), shade 2. The clamp below lifts any use
    // to at least shade 1, even when the maximum is 0.
    const double level = maximum > 0 ? std::ceil(usage.seconds / maximum * 4) : 0;
    return int(std::clamp(level, 1.0, 4.0));
}

QColor StatisticsStyle::line() const
{
    QColor colour = primary();
    colour.setAlphaF(0.05f);
    return colour;
}

QColor StatisticsStyle::primary() const
{
    return platform::namedColor(platform::NamedColor::label, dark());
}

QColor StatisticsStyle::secondary() const
{
    return platform::namedColor(platform::NamedColor::secondaryLabel, dark());
}

QColor StatisticsStyle::separator() const
{
    return platform::namedColor(platform::NamedColor::separator, dark());
}

QColor StatisticsStyle::tertiary() const
{
    return platform::namedColor(platform::NamedColor::tertiaryLabel, dark());
}

} // namespace veltrin
