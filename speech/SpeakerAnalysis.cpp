/*
 * Holds the virtual destructor that lets implementations be deleted through the interface.
 */
#include "speech/SpeakerAnalysis.hpp"

namespace veltrin {

SpeakerAnalysis::~SpeakerAnalysis() = default;

} // namespace veltrin
