/*
 * Defining the virtual destructor here keeps it out of the header.
 */
#include "speech/SaidTokens.hpp"

namespace veltrin {

SaidTokens::~SaidTokens() = default;

} // namespace veltrin
