/*
 * Keeps three inputs from which the dot is derived on each read; the setters signal only when the
 * stored value differs.
 */
#include "window/controls/Tag.hpp"

namespace veltrin {

Tag::Dot Tag::dotFor(std::optional<bool> done, bool busy)
{
    if (busy)
        return Dot::busy;
    if (!done)
        return Dot::none;
    return *done ? Dot::holds : Dot::fails;
}

void Tag::setDone(const QVariant& done)
{
    // The type is checked first because toBool() would turn a text such as "yes" into true.
    const std::optional<bool> value
        = done.typeId() == QMetaType::Bool ? std::optional<bool>(done.toBool()) : std::nullopt;
    if (value == m_done)
        return;
    m_done = value;
    emit changed();
}

void Tag::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit changed();
}

void Tag::setReduceMotion(bool on)
{
    if (on == m_reduceMotion)
        return;
    m_reduceMotion = on;
    emit changed();
}

} // namespace veltrin
