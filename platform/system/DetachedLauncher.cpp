/*
 * Starts a program with posix_spawn in a session of its own, passing on the caller's environment,
 * and returns without waiting for it to end. SpawnSetup holds the attributes and file actions for
 * the length of the call, and a failed start is thrown as a FileError.
 */
#include "platform/system/DetachedLauncher.hpp"

#include "platform/system/FileError.hpp"

#include <QFile>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace veltrin::platform {
namespace {

// Releases the spawn attribute and file-action objects on every path out.
struct SpawnSetup {
    posix_spawnattr_t attributes {};
    posix_spawn_file_actions_t actions {};
    SpawnSetup()
    {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    // A copy would destroy the same spawn objects twice.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

} // namespace

void DetachedLauncher::startDetached(const QString& program, const QStringList& arguments)
{
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> storage { path };
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    // These pointers borrow the bytes in storage, which must stay unchanged until the spawn
    // returns. The first is the program's path, and a null ends the list.
    std::vector<char*> argv;
    for (QByteArray& value : storage)
        argv.push_back(value.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    // The mask and the default dispositions set above count only with their flags; otherwise the
    // program would inherit blocked or ignored signals.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    pid_t pid = 0;
    // There is no search through PATH, and the error is the return value, not errno.
    const int error = ::posix_spawn(&pid, path.constData(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (error != 0)
        throw FileError(QStringLiteral("start"), program, error);
}

} // namespace veltrin::platform
