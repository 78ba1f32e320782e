#pragma once
// Runs `callback` on the main thread `seconds` from now on the continuous
// clock (the shared one, so tests move it by hand). The task is not held and
// never cancelled; a failed sleep runs the callback too. Called on the main
// thread.

#include <functional>

namespace veltrin {

void later(double seconds, std::function<void()> callback);

} // namespace veltrin
