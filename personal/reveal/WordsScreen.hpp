#pragma once
// The model of the reveal's words screen: the rows of a Words plan appearing
// one after another (the pill rises and slides into place, the old spelling
// and the arrow fade in, the pill rolls over to the new spelling, the strike
// draws across the old one), and the row under the pointer, whose caption
// tells how often the word occurred. Timing is a function of the screen time
// `t` (1,000,000 with reduce motion: every row complete).
//
// Main thread (a view model); a setter emits changed() only on a change.

#include "personal/reveal/Ink.hpp"
#include "personal/reveal/Words.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace veltrin {

class WordsScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the reveal with its plan")
    Q_PROPERTY(double t READ t WRITE setT NOTIFY changed)
    Q_PROPERTY(bool hovering READ hovering NOTIFY changed)
public:
    // One row's progress, each 0…1.
    struct Row {
        double rise, slide, show, roll, strike;
    };

    WordsScreen(Words::Plan plan, Ink ink, QObject* parent = nullptr);

    [[nodiscard]] const Words::Plan& plan() const { return m_plan; }
    [[nodiscard]] const Ink& ink() const { return m_ink; }
    void setInk(Ink ink);
    [[nodiscard]] double t() const { return m_t; }
    void setT(double t);

    // Row `r` of column `c` at the screen time.
    [[nodiscard]] Row row(int c, int r) const;

    // The pointer entered the row of `word`; it left the row of `word` (which
    // clears the hover only while it still holds that word).
    void enter(const ModelReport::Word& word);
    void leave(const ModelReport::Word& word);
    [[nodiscard]] const std::optional<ModelReport::Word>& hovered() const { return m_hovered; }
    [[nodiscard]] bool hovering() const { return m_hovered.has_value(); }
    [[nodiscard]] bool isHovered(const ModelReport::Word& word) const { return m_hovered == word; }

    // The caption of `word` after its new spelling: ": 3 times in your takes".
    [[nodiscard]] static QString caption(const ModelReport::Word& word);

signals:
    void changed();

private:
    Words::Plan m_plan;
    Ink m_ink;
    double m_t = 0;
    std::optional<ModelReport::Word> m_hovered;
};

} // namespace veltrin
