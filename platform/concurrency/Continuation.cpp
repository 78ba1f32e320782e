/*
 * Logs the repeat before asserting, since a failed assertion ends the program; settle() calls it
 * holding the state's mutex.
 */
#include "platform/concurrency/Continuation.hpp"

#include "platform/core/Log.hpp"

namespace veltrin::platform::detail {

void reportRepeatedResume()
{
    Log(QStringLiteral("tasks"))
        .fault(QStringLiteral("a continuation was resumed more than once; the later call is ignored"));
    Q_ASSERT_X(false, "Continuation", "resumed more than once");
}

} // namespace veltrin::platform::detail
