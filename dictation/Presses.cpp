/*
 * Holds the state of one take and returns a change only where the caller has to act. Each finish
 * or cancel goes through reset(), so no tap, chord or deadline carries over into the next take.
 */
#include "dictation/Presses.hpp"

#include <cassert>

namespace veltrin {

std::optional<Presses::Change> Presses::down(double at)
{
    if (m_isLocked) {
        reset();
        return Change::finish;
    }
    const std::optional<Change> change = m_isOn ? std::nullopt : std::optional(Change::start);
    // Must be worked out before m_isOn and m_deadline are overwritten. After a tap released at
    // 10.0 the deadline is 10.4: a press at 10.3 counts as the second, one at 10.5 only carries
    // the take on.
    m_again = m_isOn && at <= m_deadline.value_or(0);
    m_isOn = true;
    m_pressed = at;
    m_chorded = false;
    m_deadline.reset();
    assert(invariantsHold());
    return change;
}

std::optional<Presses::Change> Presses::up(double at)
{
    if (!m_isOn || m_isLocked)
        return std::nullopt;
    if (m_chorded || at - m_pressed >= tap) {
        reset();
        return Change::finish;
    }
    m_isLocked = m_again;
    m_deadline = at + (m_again ? longest : between);
    assert(invariantsHold());
    return m_again ? std::optional(Change::lock) : std::nullopt;
}

std::optional<Presses::Change> Presses::expire(double at)
{
    if (!m_deadline || at < *m_deadline)
        return std::nullopt;
    // Read before reset() clears it.
    const bool wasLocked = m_isLocked;
    reset();
    return wasLocked ? Change::finish : Change::cancel;
}

void Presses::chord()
{
    if (m_isOn && !m_isLocked)
        m_chorded = true;
}

std::optional<Presses::Change> Presses::cancel()
{
    if (!m_isOn)
        return std::nullopt;
    reset();
    return Change::cancel;
}

bool Presses::invariantsHold() const
{
    if (!m_isOn)
        return *this == Presses();
    return !m_isLocked || m_deadline;
}

} // namespace veltrin
