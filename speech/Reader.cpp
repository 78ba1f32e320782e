#include "speech/Reader.hpp"

namespace veltrin {

Reader::~Reader() = default;

} // namespace veltrin
