#pragma once
// The look of the statistics views in one place: metrics, the colours that
// differ between the light and the dark appearance (given as two 0xRRGGBB
// values, light first, resolved for the appearance in effect), the share and
// percentage of a figure, and the heatmap's shading. The static functions are
// pure and run on any thread; the QML type carries the colours for the
// appearance it follows, on the main thread.

#include "insights/Usage.hpp"
#include "platform/ui/FollowedAppearance.hpp"

#include <QColor>
#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class StatisticsStyle : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QColor card READ card NOTIFY changed)
    Q_PROPERTY(QColor line READ line NOTIFY changed)
    Q_PROPERTY(QColor tooltipPlate READ tooltipPlate NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor separator READ separator NOTIFY changed)
public:
    static constexpr double segmentDimmed = 0.3; // opacity of a dimmed bar
    static constexpr double segmentAnimation = 0.18; // seconds, ease-out
    static constexpr double activityBorderWidth = 1; // points
    static constexpr double activityCorner = 2; // points, a day's corner radius
    static constexpr double activitySpacing = 1.5; // points between days
    static constexpr double numberSize = 24; // points, semibold, the large figures

    // As QML makes it: following its engine's appearance.
    explicit StatisticsStyle(QObject* parent = nullptr);
    explicit StatisticsStyle(platform::Appearance& appearance, QObject* parent = nullptr);

    // `light` in the light appearance, `dark` in the dark one, opaque.
    [[nodiscard]] static QColor adaptive(quint32 light, quint32 dark, bool isDark);
    // part ÷ whole, 0 when the whole is not above 0.
    [[nodiscard]] static double share(double part, double whole);
    // "<1%" for a share above 0 and under 0.005, else the whole percentage
    // rounded half away from zero ("13%" for 0.125). Not a number reads
    // "0%"; shares beyond ±10¹⁵ are clamped first.
    [[nodiscard]] static QString percent(double share);
    // The five heatmap shades: no dictation (the control surface), then the
    // accent at 0.22, 0.44, 0.68 and 1.
    [[nodiscard]] static QList<QColor> activityColors(const QColor& accent, bool isDark);
    // The shade index 0…4 of a day's usage against the busiest day's seconds.
    [[nodiscard]] static int intensity(const Usage& usage, double maximum);

    [[nodiscard]] QColor card() const { return adaptive(0xFBFBFC, 0x2B2B32, dark()); }
    [[nodiscard]] QColor line() const;
    [[nodiscard]] QColor tooltipPlate() const { return adaptive(0xFCFCFD, 0x35353C, dark()); }
    [[nodiscard]] QColor primary() const;
    [[nodiscard]] QColor secondary() const;
    [[nodiscard]] QColor tertiary() const;
    [[nodiscard]] QColor separator() const;

    Q_INVOKABLE [[nodiscard]] QString percentText(double share) const { return percent(share); }

    void classBegin() override { m_appearance.begin(); }
    void componentComplete() override { }

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] bool dark() const { return m_appearance.isDark(); }

    platform::FollowedAppearance m_appearance;
};

} // namespace veltrin
