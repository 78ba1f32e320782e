#pragma once
// The lifetime totals of the user's dictation that the achievement rules are
// judged on: the store's lifetime totals (Dataset::lifetime). Plain value, any
// thread; read() is synchronous, blocking, and not bound to the statistics
// reader's worker: it opens a connection of its own on the calling thread.

#include "store/Lifetime.hpp"

#include <QString>

#include <stop_token>

namespace veltrin {

struct Tally : Lifetime {
    // Takes whose mode equals `silent` count as silent; the program's own
    // application id is its bundle's identifier. Throws StoreError and
    // CancellationError.
    [[nodiscard]] static Tally read(const QString& file, const QString& silent, const std::stop_token& token);
};

} // namespace veltrin
