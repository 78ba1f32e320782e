#pragma once
// The model of the reveal's number screen: the headline percentage of fewer
// mistakes, the mistakes per 1,000 words counting down from the default
// model's to the personal model's, and two isometric slabs sliding in, the
// personal one shrinking to its share of the default's height (overshooting
// a little) under a dashed outline of the default's height. A function of
// the screen time `t` (1,000,000 with reduce motion: at rest from the first
// frame), at rest from 1.36 s.
//
// The rates count 0…1000 mistakes per 1,000 words: a rate beyond 1 or below
// 0 (or not a number, 0) is clamped before it is rounded, so the slab never
// grows past the default's.
//
// Main thread (a view model); a setter emits changed() only on a change.

#include "personal/ModelReport.hpp"
#include "personal/reveal/Ink.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cmath>

namespace veltrin {

class NumberScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the reveal with its report")
    Q_PROPERTY(double t READ t WRITE setT NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(int before READ before NOTIFY changed)
    Q_PROPERTY(int after READ after NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(double height READ height NOTIFY changed)
public:
    // In the slab drawing's points.
    static constexpr double side = 40; // a slab's footprint edge
    static constexpr double tall = 176; // the default slab's height
    static constexpr std::array<double, 2> centres { 58, 152 };
    static constexpr double base = 216; // y of a slab's front corner
    static constexpr double halfRoot3 = 0.86602540378443864676;
    static constexpr double rightEdge = 152 + side * halfRoot3;
    static constexpr double width = rightEdge + (220 - rightEdge) / 2; // the slab area
    static constexpr double areaHeight = 243;

    NumberScreen(ModelReport report, Ink ink, QObject* parent = nullptr);

    [[nodiscard]] const ModelReport& report() const { return m_report; }
    [[nodiscard]] const Ink& ink() const { return m_ink; }
    void setInk(Ink ink);
    [[nodiscard]] double t() const { return m_t; }
    void setT(double t);

    [[nodiscard]] QString headline() const; // "40%"
    [[nodiscard]] int before() const; // D: the default model's mistakes per 1,000 words
    [[nodiscard]] int after() const; // Y: the personal model's
    [[nodiscard]] int count() const; // from D to Y
    [[nodiscard]] double height() const; // slab 1's; slab 0 is always `tall`
    [[nodiscard]] double target() const; // slab 1's height at rest
    [[nodiscard]] double shift(int slab) const; // points right of its place
    [[nodiscard]] double label(int slab) const; // opacity
    [[nodiscard]] double ghost(int slab) const; // the dashed outline's opacity factor

signals:
    void changed();

private:
    ModelReport m_report;
    Ink m_ink;
    double m_t = 0;
};

} // namespace veltrin
