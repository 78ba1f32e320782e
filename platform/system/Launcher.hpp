#pragma once
// Starting another program that outlives this one: the program runs in a
// session of its own, with its argument list handed over as it is (never
// through a shell), this process's environment, and standard input from
// /dev/null.
//
// Contract
// - `startDetached` returns once the program is running; it throws FileError
//   ("start", the program's path, the reason) when it cannot be run: a
//   missing or non-executable file, a bad format, too many processes.
// - `shared()` starts real programs (DetachedLauncher) unless a test put a
//   fake in its place. Thread-safe.

#include <QString>
#include <QStringList>

#include <memory>

namespace veltrin::platform {

class Launcher {
public:
    virtual ~Launcher();

    virtual void startDetached(const QString& program, const QStringList& arguments) = 0;

    [[nodiscard]] static Launcher& shared();
    // Replaces the shared launcher; nullptr restores the real one.
    static void setShared(std::shared_ptr<Launcher> launcher);
};

} // namespace veltrin::platform
