/*
 * Holds the time and the hovered word of the words screen. Row progress is computed from the time
 * on request, and hovering does not affect it.
 */
#include "personal/reveal/WordsScreen.hpp"

#include "ui/Ease.hpp"

namespace veltrin {

WordsScreen::WordsScreen(Words::Plan plan, Ink ink, QObject* parent)
    : QObject(parent)
    , m_plan(std::move(plan))
    , m_ink(std::move(ink))
{
}

void WordsScreen::setInk(Ink ink)
{
    m_ink = std::move(ink);
    emit changed();
}

void WordsScreen::setT(double t)
{
    if (t == m_t)
        return;
    m_t = t;
    emit changed();
}

WordsScreen::Row WordsScreen::row(int c, int r) const
{
    // For c = 1 and r = 3 the row starts at 0.24 s; with e = 0.27 its slide starts at 0.81 s and
    // its strike ends at 1.21 s. Only the rise ignores e.
    const double d = m_t - 0.06 - 0.05 * r - 0.03 * c; // the row's own clock
    const double e = 0.08 * r + 0.03 * c; // the later phases' extra delay
    return {
        ease::out(d / 0.22, 3),
        ease::ease((d - 0.30 - e) / 0.32),
        ease::ease((d - 0.36 - e) / 0.30),
        ease::ease((d - 0.44 - e) / 0.32),
        ease::ease((d - 0.50 - e) / 0.20),
    };
}

void WordsScreen::enter(const ModelReport::Word& word)
{
    if (m_hovered == word)
        return;
    m_hovered = word;
    emit changed();
}

void WordsScreen::leave(const ModelReport::Word& word)
{
    // When the pointer enters the next row before leaving this one, the late leave must not clear
    // the new hover.
    if (m_hovered != word)
        return;
    m_hovered.reset();
    emit changed();
}

QString WordsScreen::caption(const ModelReport::Word& word)
{
    return QStringLiteral(": %1 %2 in your takes")
        .arg(word.count)
        .arg(word.count == 1 ? QStringLiteral("time") : QStringLiteral("times"));
}

} // namespace veltrin
