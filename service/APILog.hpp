#pragma once
// The sink of the service request log: one outcome line per call and one per
// retry. `write` may be called from any thread and never fails. Lines hold
// operation ids, statuses, times and request identifiers only: never a token
// or a signed URL.

#include <QString>

#include <functional>

namespace veltrin {

struct APILog {
    enum class Level { info, notice, error };

    std::function<void(Level level, const QString& line)> write;

    // The diagnostic log, subsystem "app.veltrin", category "api", at info,
    // notice or error.
    [[nodiscard]] static APILog system();
    [[nodiscard]] static APILog none();
};

} // namespace veltrin
