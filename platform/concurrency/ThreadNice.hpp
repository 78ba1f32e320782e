#pragma once
// The nice value of one thread (Linux keeps it per thread, and a new thread
// starts with the one of the thread that makes it). Raising it lowers the
// thread's share of the processors against the other threads and needs no
// privilege; lowering it back would.

#include <sys/types.h>

namespace veltrin::platform {

// The calling thread's id, as the kernel names it (/proc/self/task/<id>).
[[nodiscard]] pid_t currentThreadId();
// The nice value of thread `thread` of this process.
[[nodiscard]] int threadNice(pid_t thread);
// Raises the calling thread's nice value by `steps`, to 19 at most; a refusal
// leaves it as it was, and is logged.
void lowerCurrentThreadPriority(int steps);

} // namespace veltrin::platform
