/*
 * Swaps one cancellable task for another whenever the key changes.
 */
#include "platform/concurrency/KeyedTask.hpp"

namespace veltrin::platform {

KeyedTask::~KeyedTask()
{
    m_task.cancel();
}

void KeyedTask::run(const QVariant& key, TaskBody body)
{
    // An empty m_key equals no key, not even an invalid QVariant, so the first run always spawns.
    if (m_key == key)
        return;
    m_task.cancel();
    m_key = key;
    m_task = spawn(std::move(body));
}

void KeyedTask::cancel()
{
    m_task.cancel();
    m_task = {};
    m_key.reset();
}

} // namespace veltrin::platform
