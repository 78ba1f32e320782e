/*
 * Forwards each call straight to the haptics or the sound, both held by reference, so they must
 * outlive this object.
 */
#include "onboarding/controls/Feedback.hpp"

#include "platform/media/SoundFile.hpp"
#include "platform/ui/Haptics.hpp"

namespace veltrin {

Feedback::Feedback(platform::Haptics& haptics, platform::SoundFile& rightSound, QObject* parent)
    : QObject(parent)
    , m_haptics(haptics)
    , m_right(rightSound)
{
}

void Feedback::tap()
{
    m_haptics.tap();
}

void Feedback::right()
{
    m_right.play();
}

} // namespace veltrin
