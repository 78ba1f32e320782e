#pragma once
// The speaker filter, one per run, made by the composition root: for now only
// the forgetting of the learned owner voice, which the account asks for when
// the signed-in user changes.
//
// forget() returns at once and never fails; on the filter's serial queue
// ("speech.speakers") it removes the user default "speakerProfile" of the
// defaults it was made with, so the next take starts without an owner voice.
// The defaults must outlive the filter.

#include "platform/concurrency/SerialQueue.hpp"

namespace veltrin {

namespace platform {
class Defaults;
}

class Speakers {
public:
    explicit Speakers(platform::Defaults& defaults);

    void forget();

private:
    platform::Defaults& m_defaults;
    platform::SerialQueue m_queue;
};

} // namespace veltrin
