#pragma once
// How urgent a piece of background work is: work the user waits for now
// (`userInitiated`), or work that may trail behind it (`utility`). A plain
// value; whoever runs the work decides what it changes there.

namespace veltrin::platform {

enum class TaskPriority { userInitiated, utility };

} // namespace veltrin::platform
