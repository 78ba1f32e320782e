/*
 * Defines the virtual destructor, which deletion through a Downloader pointer needs.
 */
#include "models/Downloader.hpp"

namespace veltrin {

Downloader::~Downloader() = default;

} // namespace veltrin
