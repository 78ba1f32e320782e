/*
 * Turns one cached reading of the session's back ends into the names, problem texts and subtitle
 * that the pages show. The reading is taken at construction and replaced only by refresh(), which
 * signals a difference. Each text is worked out from that reading when asked for, so no second
 * copy can go stale.
 */
#include "window/SessionStatus.hpp"

namespace veltrin {

// `read` is called here, so it must be callable; m_read is declared before m_reading and is
// therefore set by then.
SessionStatus::SessionStatus(std::function<Reading()> read, std::function<void()> askAgain, QObject* parent)
    : QObject(parent)
    , m_read(std::move(read))
    , m_askAgain(std::move(askAgain))
    , m_reading(m_read())
{
}

void SessionStatus::askAgain()
{
    if (!pasteAskable())
        return;
    m_askAgain();
    refresh();
}

void SessionStatus::refresh()
{
    Reading reading = m_read();
    if (reading == m_reading)
        return;
    m_reading = std::move(reading);
    Q_EMIT changed();
}

QString SessionStatus::shown(const Need& need)
{
    // A back end may be named "none", which serves() would accept, so the name is tested apart
    // here and in the shortcut's methods.
    if (need.name.isEmpty() || need.name == QStringLiteral("none"))
        return QStringLiteral("None");
    return need.failure.isEmpty() ? need.name : need.name + QStringLiteral(" (not serving)");
}

QString SessionStatus::shortcutProblem() const
{
    const Need& need = m_reading.shortcut;
    // A served shortcut still returns its limit, which is empty when there is none.
    if (serves(need) && need.name != QStringLiteral("none"))
        return m_reading.shortcutLimit;
    return need.failure.isEmpty() ? QStringLiteral("Nothing in this session can watch the dictation shortcut.")
                                  : need.failure;
}

QString SessionStatus::shortcutProblemTitle() const
{
    const Need& need = m_reading.shortcut;
    return serves(need) && need.name != QStringLiteral("none") ? QStringLiteral("Shortcut Seen in Some Windows Only")
                                                               : QStringLiteral("Shortcut Not Watched");
}

QString SessionStatus::pasteProblem() const
{
    const Need& need = m_reading.paste;
    if (serves(need))
        return {};
    return need.failure.isEmpty() ? QStringLiteral("Nothing in this session can post the paste keys: each take's "
                                                   "text is left on the clipboard for you to paste.")
                                  : need.failure;
}

bool SessionStatus::pressesOnly() const
{
    const Need& need = m_reading.shortcut;
    return serves(need) && need.name != QStringLiteral("none") && !m_reading.releases;
}

QString SessionStatus::shortcutSubtitle() const
{
    return pressesOnly() ? pressesSubtitle : holdSubtitle;
}

} // namespace veltrin
