#pragma once
// Where a compiled model runs: on the processor alone, or also on the
// machine's accelerated path (what a model is compiled for once it has been
// opened on the processor).

namespace veltrin::platform {

enum class ComputeUnits { cpuOnly, accelerated };

} // namespace veltrin::platform
