#pragma once
// The geometry of a row's 4-point progress bar, in points from the track's
// leading edge:
// - a known fraction fills max(width × fraction, 4) when above 0 (nothing at
//   0 or below; the track clips a fill wider than itself);
// - an unknown one sweeps a segment 0.28 × width long from −1.1 to 3.7 of
//   its length, `phase` 0 to 1 (the view eases the phase over 1.5 s and
//   repeats it); under reduce motion it washes the whole track at 35 %
//   instead, still.
// Main thread; QML sets the inputs and draws the outputs.

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace veltrin {

class RowBar : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(RowBarGeometry)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY changed)
    // A number, or undefined while the share is unknown.
    Q_PROPERTY(QVariant fraction READ fractionValue WRITE setFraction NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY changed)
    Q_PROPERTY(double phase READ phase WRITE setPhase NOTIFY changed)
    Q_PROPERTY(double fillX READ fillX NOTIFY changed)
    Q_PROPERTY(double fillWidth READ fillWidth NOTIFY changed)
    Q_PROPERTY(double fillOpacity READ fillOpacity NOTIFY changed)
    Q_PROPERTY(bool sweeps READ sweeps NOTIFY changed)

public:
    struct Fill {
        double x = 0;
        double width = 0;
        double opacity = 1;
        bool sweeps = false;
        friend bool operator==(const Fill&, const Fill&) = default;
    };

    using QObject::QObject;

    [[nodiscard]] static Fill fill(double width, std::optional<double> fraction, bool reduceMotion, double phase);

    [[nodiscard]] double width() const { return m_width; }
    void setWidth(double width);
    [[nodiscard]] QVariant fractionValue() const { return m_fraction ? QVariant(*m_fraction) : QVariant(); }
    void setFraction(const QVariant& fraction);
    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool on);
    [[nodiscard]] double phase() const { return m_phase; }
    void setPhase(double phase);

    [[nodiscard]] double fillX() const { return current().x; }
    [[nodiscard]] double fillWidth() const { return current().width; }
    [[nodiscard]] double fillOpacity() const { return current().opacity; }
    [[nodiscard]] bool sweeps() const { return current().sweeps; }

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] Fill current() const { return fill(m_width, m_fraction, m_reduceMotion, m_phase); }
    template <typename T> void assign(T& field, const T& value);

    double m_width = 0;
    std::optional<double> m_fraction;
    bool m_reduceMotion = false;
    double m_phase = 0; // 0 to 1 along the sweep
};

} // namespace veltrin
