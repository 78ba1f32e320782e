#pragma once
// The speech engine of a catalogue entry: the service's engine enumeration,
// whose raw values ("parakeet", "nemotron") are also those of the stored
// catalogue.

#include "schemas/Engine.hpp"

namespace veltrin {

using Engine = Components::Schemas::Engine;

} // namespace veltrin
