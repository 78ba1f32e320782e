// The keyboards' reader while nobody types: it sleeps in poll() on its
// devices, so a second of idleness costs it no processor time. Each figure is
// the process's processor time over one second of wall time with the main
// thread asleep, in microseconds:
//   IdleKeyboardsReader    the reader on 8 keyboards (pipes nobody writes)
//   IdleNothing            the same second with no reader (the floor)
//   PollingEveryMillisecond a thread that wakes every millisecond to look
//                          (what a reader that does not sleep on its devices
//                          costs), the reference that shows what is measured

#include "platform/input/EvdevKeySource.hpp"
#include "platform/input/EvdevSystem.hpp"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace {

using namespace veltrin::platform;
using namespace std::chrono_literals;

// Keyboards that never send anything.
class QuietKeyboards final : public EvdevSystem {
public:
    explicit QuietKeyboards(int count)
        : m_changes(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        for (int index = 0; index < count; ++index) {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0)
                m_pipes.push_back({ ends[0], ends[1] });
        }
    }
    ~QuietKeyboards() override
    {
        for (const auto& [read, write] : m_pipes)
            close(write);
        close(m_changes);
    }
    std::vector<QString> list() override
    {
        std::vector<QString> paths;
        for (size_t index = 0; index < m_pipes.size(); ++index)
            paths.push_back(QStringLiteral("/dev/input/event%1").arg(index));
        return paths;
    }
    Opened open(const QString& path) override
    {
        const size_t index = path.mid(16).toULongLong();
        return { std::make_unique<Device>(dup(m_pipes[index].first)), 0, true };
    }
    int changes() override { return m_changes; }
    void drainChanges() override { }

private:
    class Device final : public EvdevDevice {
    public:
        explicit Device(int fd)
            : m_fd(fd)
        {
        }
        ~Device() override { close(m_fd); }
        int fd() const override { return m_fd; }
        bool read(std::vector<InputEvent>&) override { return true; }

    private:
        int m_fd;
    };

    std::vector<std::pair<int, int>> m_pipes;
    int m_changes;
};

double processMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// Waits until every thread of the process but the caller sleeps (the
// reader's in poll()); false when one still runs after a bound.
bool othersAsleep()
{
    const QString self = QString::number(gettid());
    const auto until = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        bool asleep = true;
        for (const QString& thread :
            QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (thread == self)
                continue;
            QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(thread));
            if (!stat.open(QIODevice::ReadOnly))
                continue; // gone
            // The state follows the command's closing parenthesis.
            const QByteArray line = stat.readAll();
            const qsizetype state = line.lastIndexOf(')') + 2;
            asleep = asleep && state > 1 && state < line.size() && line[state] == 'S';
        }
        if (asleep)
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
}

// Processor time of the process over one idle second.
void measureIdleSecond(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const double before = processMicroseconds();
        std::this_thread::sleep_for(1s);
        total += processMicroseconds() - before;
    }
    state.counters["cpu_us_per_s"] = total / double(state.iterations());
}

void IdleKeyboardsReader(benchmark::State& state)
{
    EvdevKeySource source(std::make_unique<QuietKeyboards>(8));
    if (source.keyboards() != 8) {
        state.SkipWithError("the reader opened no keyboards");
        return;
    }
    if (!othersAsleep()) {
        state.SkipWithError("the reader never went to sleep on its keyboards");
        return;
    }
    measureIdleSecond(state);
}
BENCHMARK(IdleKeyboardsReader)->Iterations(3)->Unit(benchmark::kMillisecond);

void IdleNothing(benchmark::State& state)
{
    measureIdleSecond(state);
}
BENCHMARK(IdleNothing)->Iterations(3)->Unit(benchmark::kMillisecond);

void PollingEveryMillisecond(benchmark::State& state)
{
    std::atomic<bool> stop = false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    std::thread looking([&] {
        pollfd fd { fds[0], POLLIN, 0 };
        while (!stop)
            poll(&fd, 1, 1);
    });
    measureIdleSecond(state);
    stop = true;
    looking.join();
    close(fds[0]);
    close(fds[1]);
}
BENCHMARK(PollingEveryMillisecond)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
