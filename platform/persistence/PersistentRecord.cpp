/*
 * Starts a record with its kind's initial values and passes each real change on, first to the
 * context that holds the record, then to changed().
 */
#include "platform/persistence/PersistentRecord.hpp"

#include "platform/persistence/PersistentContext.hpp"

namespace veltrin::platform {

// Only a pointer is kept, so the entity must outlive the record.
PersistentRecord::PersistentRecord(const Entity& entity)
    : m_entity(&entity)
{
    m_values.reserve(entity.attributes.size());
    for (const Attribute& attribute : entity.attributes)
        m_values.append(attribute.initial);
}

bool PersistentRecord::sameRecord(const PersistentRecord& other) const
{
    if (this == &other)
        return true;
    return m_identity && other.m_identity && *m_identity == *other.m_identity && m_entity->name == other.m_entity->name;
}

void PersistentRecord::setValue(qsizetype attribute, const StoredValue& value)
{
    if (m_values.at(attribute) == value)
        return;
    m_values[attribute] = value;
    // The context hears of the change first, so slots on changed() run after it knows.
    if (m_context)
        m_context->recordChanged(*this);
    emit changed();
}

} // namespace veltrin::platform
