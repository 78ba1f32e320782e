#include "speech/Speakers.hpp"

#include "platform/core/Defaults.hpp"

namespace veltrin {

Speakers::Speakers(platform::Defaults* defaults)
    : m_defaults(defaults)
    , m_queue(QStringLiteral("speech.speakers"))
{
}

Speakers& Speakers::shared()
{
    static Speakers* const speakers = new Speakers();
    return *speakers;
}

void Speakers::forget()
{
    m_queue.async([this] {
        platform::Defaults& defaults = m_defaults ? *m_defaults : platform::Defaults::standard();
        defaults.remove(QStringLiteral("speakerProfile"));
    });
}

} // namespace veltrin
