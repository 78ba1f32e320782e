#include "platform/input/KeyPoster.hpp"

#include "platform/input/XTestKeyPoster.hpp"

#include <atomic>

namespace veltrin::platform {

namespace {

std::atomic<KeyPoster*> replacement { nullptr };

} // namespace

KeyPoster::~KeyPoster() = default;

bool KeyPoster::isKeyboardGrabbed()
{
    return false;
}

KeyPoster& KeyPoster::shared()
{
    if (auto* poster = replacement.load())
        return *poster;
    static XTestKeyPoster xtest;
    return xtest;
}

void KeyPoster::setShared(KeyPoster* poster)
{
    replacement.store(poster);
}

} // namespace veltrin::platform
