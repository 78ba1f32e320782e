/*
 * Answers are read live from the updates and the personal model's function; the cached copies only
 * decide whether a signal is due. Both update signals lead to one comparison, so a phase change
 * that alters neither answer stays silent.
 */
#include "app/NotchReasons.hpp"

#include "app/updates/Updates.hpp"

namespace veltrin {

NotchReasons::NotchReasons(Updates& updates, QObject* parent)
    : OfferReasons(parent)
    , m_updates(updates)
    , m_waiting(updates.waiting())
    , m_version(updates.version())
{
    connect(&m_updates, &Updates::phaseChanged, this, &NotchReasons::updateMayHaveChanged);
    connect(&m_updates, &Updates::versionChanged, this, &NotchReasons::updateMayHaveChanged);
}

void NotchReasons::setPersonalModel(std::function<bool()> canOffer)
{
    m_personal = std::move(canOffer);
    personalMayHaveChanged();
}

bool NotchReasons::updateWaiting() const
{
    return m_updates.waiting();
}

QString NotchReasons::updateVersion() const
{
    return m_updates.waiting() ? m_updates.version() : QString();
}

void NotchReasons::acceptUpdate()
{
    m_updates.update();
}

bool NotchReasons::canOfferPersonalModel() const
{
    // Tested before the call, since calling an empty std::function throws.
    return m_personal && m_personal();
}

void NotchReasons::updateMayHaveChanged()
{
    const bool waiting = updateWaiting();
    const QString version = updateVersion();
    if (waiting == m_waiting && version == m_version)
        return;
    // Stored before the signal, so a slot that leads back here compares with the new answers.
    m_waiting = waiting;
    m_version = version;
    emit updateChanged();
}

void NotchReasons::personalMayHaveChanged()
{
    const bool can = canOfferPersonalModel();
    if (can == m_canOffer)
        return;
    m_canOffer = can;
    emit personalModelChanged();
}

} // namespace veltrin
