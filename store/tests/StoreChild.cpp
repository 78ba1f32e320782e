// A second process for the store's tests, which kill it at chosen moments.
//
//   store_child keep <support> <movies>
//       Opens the store in <support>, writes "open", and then keeps takes in
//       a loop until it is killed: each with 0.1 to 2 s of audio and most with
//       a movie first written into <movies>. After each keep that answered an
//       identifier it writes that identifier: the take is acknowledged.
//   store_child open <support> <n>
//       Opens the store in <support>, the n-th sync of a file or folder to the
//       disk (n from 1, by SQLite or by the store itself) killing the process
//       with SIGKILL before it is made. A process that gets through the open
//       writes "opened" and kills itself after all, with the store open.
//
// Lines go to the standard output, flushed one by one. The process dies with
// the test that started it, so a test that is itself killed leaves no keeper
// looping on.

#include "store/Dataset.hpp"

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <random>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<long> syncsLeft { -1 }; // below 0: no sync kills

// Every sync of the process comes here in place of the C library's (the
// program's own definition comes first for SQLite's library as well).
int countedSync(long call, int fd)
{
    if (syncsLeft.load() >= 0 && syncsLeft.fetch_sub(1) == 1)
        std::raise(SIGKILL);
    return static_cast<int>(::syscall(call, fd));
}

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QCoro::Task<> keepForever(veltrin::Dataset& store, QString movies)
{
    std::mt19937 random(static_cast<unsigned>(::getpid()));
    for (qint64 n = 0;; ++n) {
        veltrin::Dataset::Take take;
        take.recordedAt = QDateTime::currentDateTimeUtc();
        take.duration = 1;
        take.mode = QStringLiteral("Audio");
        take.output = QStringLiteral("take %1").arg(n);
        take.words = 2;
        const int samples = std::uniform_int_distribution<int>(2400, 48000)(random);
        take.audio = QByteArray(samples * 2, static_cast<char>(n));
        if (n % 4 != 3) {
            const QString movie = movies + QStringLiteral("/movie-%1-%2.mov").arg(::getpid()).arg(n);
            QFile file(movie);
            if (file.open(QIODevice::WriteOnly) && file.write(QByteArray(64 * 1024, 'm')) == 64 * 1024)
                take.video = movie;
        }
        const std::optional<QString> identifier = co_await store.keep(std::move(take));
        if (identifier)
            say(*identifier);
    }
}

} // namespace

extern "C" int fsync(int fd)
{
    return countedSync(SYS_fsync, fd);
}

extern "C" int fdatasync(int fd)
{
    return countedSync(SYS_fdatasync, fd);
}

int main(int argc, char** argv)
{
    const pid_t parent = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        return 3;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    if (args[1] == QStringLiteral("open")) {
        syncsLeft = args[3].toLong();
        veltrin::Dataset store(args[2]);
        say(store.container() ? QStringLiteral("opened") : QStringLiteral("closed"));
        std::raise(SIGKILL);
    }
    if (args[1] != QStringLiteral("keep"))
        return 2;
    veltrin::Dataset store(args[2]);
    if (!store.container())
        return 1;
    say(QStringLiteral("open"));
    auto keeping = keepForever(store, args[3]);
    return app.exec();
}
