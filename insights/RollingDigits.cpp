/*
 * Works out, for a text and value that change together, which characters roll and in which
 * direction. The setters store their input and queue a single settling step, which compares the
 * pair with the last settled one and restarts the spring if the change should roll. Columns are
 * built from the text being left and the current text.
 */
#include "insights/RollingDigits.hpp"

#include <QVariantMap>

#include <algorithm>

namespace veltrin {

RollingDigits::RollingDigits(QObject* parent)
    : QObject(parent)
{
    m_spring.setResponse(response);
    // Setting the target in immediate mode puts the spring at rest on 1, the new text. The signals
    // are connected afterwards, so this setup announces nothing.
    m_spring.setImmediate(true);
    m_spring.setTarget(1);
    m_spring.setImmediate(false);
    connect(&m_spring, &platform::SpringFollower::valueChanged, this, &RollingDigits::progressChanged);
    connect(&m_spring, &platform::SpringFollower::immediateChanged, this, &RollingDigits::immediateChanged);
}

void RollingDigits::setValue(double value)
{
    if (m_value == value)
        return;
    m_value = value;
    Q_EMIT valueChanged();
    schedule();
}

void RollingDigits::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT textChanged();
    Q_EMIT columnsChanged();
    schedule();
}

void RollingDigits::schedule()
{
    // Text and value set in the same turn share one queued call, so both are in place when it
    // runs.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &RollingDigits::settle, Qt::QueuedConnection);
}

void RollingDigits::settle()
{
    m_scheduled = false;
    if (m_settledText == m_text && m_settledValue == m_value)
        return;
    // The first settled text never rolls, having nothing to leave. This and the direction are read
    // before the settled pair is overwritten below.
    const bool rolls = m_settled && m_settledValue != m_value && m_settledText != m_text && !m_spring.immediate();
    m_from = rolls ? m_settledText : m_text;
    m_direction = m_value >= m_settledValue ? 1 : -1;
    m_settled = true;
    m_settledText = m_text;
    m_settledValue = m_value;
    if (rolls) {
        // Jumps back to 0 without motion, then springs to 1. Switching immediate off again
        // restores the earlier state, as a roll requires it to be off.
        m_spring.setImmediate(true);
        m_spring.setTarget(0);
        m_spring.setImmediate(false);
        m_spring.setTarget(1);
    }
    Q_EMIT columnsChanged();
}

void RollingDigits::setImmediate(bool immediate)
{
    m_spring.setImmediate(immediate);
    if (immediate)
        m_spring.setTarget(1);
}

QVariantList RollingDigits::columns() const
{
    const QString& to = m_text;
    const qsizetype count = std::max(m_from.size(), to.size());
    QVariantList result;
    for (qsizetype i = 0; i < count; ++i) {
        // Aligns both texts at the right; a negative index is a column the shorter text lacks.
        // From 99 to 100 the columns are nothing to 1, 9 to 0 and 9 to 0.
        const qsizetype fromAt = m_from.size() - count + i;
        const qsizetype toAt = to.size() - count + i;
        const QString before = fromAt >= 0 ? QString(m_from[fromAt]) : QString();
        const QString after = toAt >= 0 ? QString(to[toAt]) : QString();
        result.append(QVariantMap { { QStringLiteral("from"), before }, { QStringLiteral("to"), after },
            { QStringLiteral("rolls"), before != after } });
    }
    return result;
}

} // namespace veltrin
