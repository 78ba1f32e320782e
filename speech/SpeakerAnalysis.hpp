#pragma once
// What the speech recogniser asks of the speaker analysis for each take it
// filters: begin() (false: the filter is closed or switched off, and the take
// is not analysed), hear() with the take's 16 kHz samples, and finish(),
// which returns at once with a handle on the decision being made. Speakers is
// the one implementation; every call returns at once.

#include <memory>
#include <vector>

namespace veltrin {

class Deciding;

class SpeakerAnalysis {
public:
    virtual ~SpeakerAnalysis();

    [[nodiscard]] virtual bool begin() = 0;
    virtual void hear(std::vector<float> samples) = 0;
    [[nodiscard]] virtual std::shared_ptr<Deciding> finish() = 0;
};

} // namespace veltrin
