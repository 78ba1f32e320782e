#pragma once
// The model of the reveal's first screen: the user's sentences replayed one
// after the other, each mistake struck and the personal model's text wiped
// in beside it. Everything is a function of the screen time `t` (seconds
// since the screen was shown) and `still` (reduce motion: every element in
// its settled state), over the plan of Takes::plan and the reveal's ink.
//
// Cycle: after a lead of 0.26 s each take is shown for 4.8 s, the last
// 0.28 s fading out; the takes repeat in plan order. With `still` the take
// still changes every 4.8 s, drawn settled.
//
// Main thread (a view model); a setter emits changed() only on a change.

#include "personal/reveal/Ink.hpp"
#include "personal/reveal/Takes.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class TakesScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the reveal with its plan")
    Q_PROPERTY(double t READ t WRITE setT NOTIFY changed)
    Q_PROPERTY(bool still READ still WRITE setStill NOTIFY changed)
    Q_PROPERTY(int take READ take NOTIFY changed)
    Q_PROPERTY(double local READ local NOTIFY changed)
    Q_PROPERTY(double fade READ fade NOTIFY changed)
    Q_PROPERTY(double titleOpacity READ titleOpacity NOTIFY changed)
    Q_PROPERTY(double titleShift READ titleShift NOTIFY changed)
    Q_PROPERTY(double titleSpacing READ titleSpacing NOTIFY changed)
    Q_PROPERTY(double counterOpacity READ counterOpacity NOTIFY changed)
    Q_PROPERTY(double counterShift READ counterShift NOTIFY changed)
    Q_PROPERTY(QString counterText READ counterText NOTIFY changed)
    Q_PROPERTY(double blockHeight READ blockHeight NOTIFY changed)
public:
    static constexpr double period = 4.8; // seconds of one take
    static constexpr double lead = 0.26; // before the first take
    static constexpr double leave = 0.28; // the fade at the end of each period
    static constexpr double settled = 1'000'000; // the mark's and title's time with `still`

    // One fix's progress at the take's local time.
    struct Fix {
        double e; // the old text tinted, padded and pilled, 0…1
        double h; // the new part wiped in, 0…1
        double strike; // the strike's length, 0…1
    };
    // One ellipse of the brand mark.
    struct Stroke {
        double scaleX, scaleY, opacity;
    };

    // `plan` holds at least one take.
    TakesScreen(Takes::Plan plan, Ink ink, QObject* parent = nullptr);

    [[nodiscard]] const Takes::Plan& plan() const { return m_plan; }
    [[nodiscard]] const Ink& ink() const { return m_ink; }
    void setInk(Ink ink);
    [[nodiscard]] double t() const { return m_t; }
    void setT(double t);
    [[nodiscard]] bool still() const { return m_still; }
    void setStill(bool still);

    [[nodiscard]] int take() const; // index into plan().takes
    [[nodiscard]] const Takes::Take& shown() const { return m_plan.takes[std::size_t(take())]; }
    [[nodiscard]] double local() const; // seconds into the shown take
    [[nodiscard]] double fade() const; // the take's opacity
    [[nodiscard]] double lineOpacity(int line) const;
    [[nodiscard]] double lineShift(int line) const; // points down
    [[nodiscard]] Fix fix(const Takes::Piece& piece) const;
    [[nodiscard]] Stroke stroke(int i) const;
    [[nodiscard]] double titleOpacity() const;
    [[nodiscard]] double titleShift() const; // points down
    [[nodiscard]] double titleSpacing() const; // letter spacing, points
    [[nodiscard]] double counterOpacity() const;
    [[nodiscard]] double counterShift() const; // points down
    [[nodiscard]] QString counterText() const; // after the number: " mistake fixed" or " mistakes fixed"
    // The sentence block's height: the first take's lines, whichever is shown.
    [[nodiscard]] double blockHeight() const;

signals:
    void changed();

private:
    Takes::Plan m_plan;
    Ink m_ink;
    double m_t = 0;
    bool m_still = false;
};

} // namespace veltrin
