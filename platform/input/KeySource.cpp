#include "platform/input/KeySource.hpp"

#include "platform/input/KeyCodes.hpp"

namespace veltrin::platform {
namespace {

// The application's key codes of the modifier keys (KeyCodes.cpp).
bool isModifierKey(quint16 key)
{
    switch (key) {
    case 54: // right Super
    case 55: // left Super
    case 56: // left Shift
    case 57: // Caps Lock
    case 58: // left Alt
    case 59: // left Control
    case 60: // right Shift
    case 61: // right Alt
    case 63: // right Control
        return true;
    default:
        return false;
    }
}

} // namespace

KeySource::~KeySource() = default;

void KeySource::watch(const Watched& shortcut)
{
    if (shortcut == m_watched)
        return;
    m_watched = shortcut;
    m_watchedKey = shortcut.keyCode ? int(*shortcut.keyCode) : -1;
    watchedChanged();
}

std::shared_ptr<void> KeySource::watchEveryKey()
{
    ++m_everyKey;
    return std::shared_ptr<void>(nullptr, [this](void*) { --m_everyKey; });
}

bool KeySource::passes(quint16 keyCode) const
{
    return isModifierKey(keyCode) || keyCode == KeyCodes::escape || int(keyCode) == m_watchedKey
        || m_everyKey.load() > 0;
}

} // namespace veltrin::platform
