/*
 * Gives back ends defaults that do nothing, and hands out one shared poster: the replacement while
 * one is set, else the chosen one.
 */
#include "platform/input/KeyPoster.hpp"

#include "platform/input/PosterChoice.hpp"

#include <atomic>

namespace veltrin::platform {

namespace {

std::atomic<KeyPoster*> replacement { nullptr };

} // namespace

KeyPoster::~KeyPoster() = default;

QString KeyPoster::name() const
{
    return {};
}

QString KeyPoster::failure()
{
    return {};
}

bool KeyPoster::canAskAgain()
{
    return false;
}

void KeyPoster::askAgain()
{
}

bool KeyPoster::isAsking()
{
    return false;
}

void KeyPoster::afterAsking(std::function<void()> asked)
{
    // Nothing is pending here, so the callback runs before this returns; it must not be empty.
    asked();
}

bool KeyPoster::canType(const QString&)
{
    return false;
}

bool KeyPoster::type(const QString&)
{
    return false;
}

bool KeyPoster::isKeyboardGrabbed()
{
    return false;
}

KeyPoster& KeyPoster::shared()
{
    if (auto* poster = replacement.load())
        return *poster;
    // Chosen on the first call that finds no replacement, so one set beforehand keeps the choice
    // from running.
    static const auto chosen = choosePoster();
    return *chosen;
}

void KeyPoster::setShared(KeyPoster* poster)
{
    replacement.store(poster);
}

} // namespace veltrin::platform
