/*
 * Passes clipboard contents to a separate keeper process and reads them back on that process's
 * side. hand() starts the program with one end of a socket pair as its standard input and output,
 * sends the entries, half-closes the socket and then waits for the answer line. receive() undoes
 * the same framing, and the size helpers at the top must stay mirror images of each other, since
 * both processes rely on them.
 */
#include "platform/clipboard/SelectionKeeper.hpp"

#include "platform/core/Log.hpp"

#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace veltrin::platform {

namespace {

const Log log(QStringLiteral("clipboard"));

using Clock = std::chrono::steady_clock;

// Lowest byte first, whatever the machine's own order: 300 goes out as 2c 01 00 00, which
// readSize() adds up again as 44 + 256.
void appendSize(QByteArray& out, quint32 size)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((size >> shift) & 0xff));
}

bool sendAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        // A keeper that has already gone makes send() fail with an error here; without
        // MSG_NOSIGNAL it would raise SIGPIPE, which by default ends the program.
        const ssize_t sent = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

// Reads exactly `size` bytes; false at an early end or an error.
bool readAll(int fd, char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size_t(size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= got;
    }
    return true;
}

// One size; none at a clean end of the input; `broken` at a cut one.
std::optional<quint32> readSize(int fd, bool& broken)
{
    // The first byte is read alone because an end of input there falls between two fields, while
    // an end within the other three means a cut size.
    unsigned char bytes[4];
    ssize_t got = 0;
    do
        got = ::read(fd, bytes, 1);
    while (got < 0 && errno == EINTR);
    if (got == 0)
        return std::nullopt;
    if (got < 0 || !readAll(fd, reinterpret_cast<char*>(bytes) + 1, 3)) {
        broken = true;
        return std::nullopt;
    }
    return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 | quint32(bytes[3]) << 24;
}

} // namespace

QString SelectionKeeper::besideTheProgram()
{
    // The link is resolved to the real executable first, so a program started through a symbolic
    // link still looks in its true folder: /opt/a/bin/prog gives /opt/a/bin.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2)
        + QStringLiteral("/veltrin-keeper");
}

bool SelectionKeeper::hand(const QString& program, const QStringList& arguments, const ClipboardContents& contents,
    std::chrono::milliseconds patience)
{
    int sockets[2];
    // Close-on-exec keeps both descriptors out of programs started elsewhere in the process; the
    // copies made by dup2 below do not carry the flag, so the child keeps those.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        log.error(
            QStringLiteral("the clipboard's keeper cannot be started: ") + QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const QByteArray path = program.toLocal8Bit();
    // Owns the bytes that argv points into, so it must be complete before the pointers are taken
    // and must live until posix_spawn() returns.
    std::vector<QByteArray> words { path };
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
    // The default signal mask and dispositions, whatever the calling thread's are.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, path.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(sockets[1]);
    const auto closeOurs = [&] { ::close(sockets[0]); };
    // posix_spawn() returns its error number and need not set errno, hence strerror(spawned).
    if (spawned != 0) {
        log.error(QStringLiteral("the clipboard's keeper %1 cannot be started: %2")
                      .arg(program, QString::fromLocal8Bit(strerror(spawned))));
        closeOurs();
        return false;
    }
    // The child leaves at once, its own child (the keeper) staying: nothing is left to reap.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    // An entry of type "text/plain" with 5 bytes of data becomes 4 + 10 + 4 + 5 = 23 bytes.
    QByteArray framed;
    for (const ClipboardEntry& entry : contents) {
        appendSize(framed, quint32(entry.type.size()));
        framed += entry.type;
        appendSize(framed, quint32(entry.data.size()));
        framed += entry.data;
    }
    // Closing just the writing half afterwards marks the end of the contents for receive(), while
    // the answer can still come back.
    const bool sent = sendAll(sockets[0], framed.constData(), framed.size());
    ::shutdown(sockets[0], SHUT_WR);
    QByteArray answer;
    // One deadline for all rounds, so an answer arriving in pieces does not renew the patience.
    const auto deadline = Clock::now() + patience;
    while (sent && !answer.contains('\n')) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd readable { sockets[0], POLLIN, 0 };
        if (::poll(&readable, 1, int(left)) <= 0)
            continue;
        char chunk[64];
        const ssize_t got = ::read(sockets[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        answer.append(chunk, got);
    }
    closeOurs();
    // The newline is part of the match: an answer cut off after "owned" counts as a failure.
    if (answer.startsWith("owned\n"))
        return true;
    log.error(QStringLiteral("the clipboard's keeper did not take the selection (%1)")
                  .arg(answer.isEmpty() ? QStringLiteral("no answer") : QString::fromUtf8(answer.trimmed())));
    return false;
}

std::optional<ClipboardContents> SelectionKeeper::receive(int fd)
{
    ClipboardContents contents;
    qint64 total = 0;
    for (;;) {
        bool broken = false;
        const auto typeSize = readSize(fd, broken);
        // An end of input is good only here, between entries; with no entry at all it gives an
        // empty list.
        if (!typeSize)
            return broken ? std::nullopt : std::optional(contents);
        if (*typeSize == 0 || *typeSize > longestType)
            return std::nullopt;
        ClipboardEntry entry;
        entry.type.resize(qsizetype(*typeSize));
        if (!readAll(fd, entry.type.data(), entry.type.size()))
            return std::nullopt;
        const auto dataSize = readSize(fd, broken);
        // Summed over all entries and checked before the buffer is allocated: two entries of 600
        // MiB pass the first check and fail the second, as 1200 is above 1024.
        total += dataSize.value_or(0);
        if (!dataSize || total > mostData)
            return std::nullopt;
        entry.data.resize(qsizetype(*dataSize));
        if (!readAll(fd, entry.data.data(), entry.data.size()))
            return std::nullopt;
        contents.append(std::move(entry));
    }
}

} // namespace veltrin::platform
