#include "speech/Speakers.hpp"

#include "platform/core/Defaults.hpp"

namespace veltrin {

Speakers::Speakers(platform::Defaults& defaults)
    : m_defaults(defaults)
    , m_queue(QStringLiteral("speech.speakers"))
{
}

void Speakers::forget()
{
    m_queue.async([this] { m_defaults.remove(QStringLiteral("speakerProfile")); });
}

} // namespace veltrin
