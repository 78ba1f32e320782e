// The installer's costs that grow with the machine: replacing an installed
// preview bundle (copy, atomic exchange, removal of the old tree), looking
// through /proc for a running preview, and reading a disk image's name; each
// beside the same work done bare (Qt's copy, the C library's /proc walk, a
// plain split of the name).

#include "installer/Installation.hpp"
#include "platform/system/ProcRunningApplications.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using namespace veltrin;

constexpr int bundleFiles = 400;
constexpr int fileBytes = 20 * 1024;

void writeBundle(const QString& bundle)
{
    QDir().mkpath(bundle + QStringLiteral("/Contents/Resources"));
    QFile info(bundle + QStringLiteral("/Contents/Info.plist"));
    info.open(QIODevice::WriteOnly);
    info.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>app.veltrin.preview.bench</string>"
               "<key>CFBundleName</key><string>Veltrin</string></dict></plist>");
    const QByteArray bytes(fileBytes, 'x');
    for (int i = 0; i < bundleFiles; ++i) {
        QFile file(bundle + QStringLiteral("/Contents/Resources/file%1").arg(i));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
}

void InstallReplacingPreview(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/image/Veltrin.app");
    const QString folder = dir.path() + QStringLiteral("/Applications");
    writeBundle(source);
    (void)Installation::install(source, folder);
    for (auto _ : state)
        benchmark::DoNotOptimize(Installation::install(source, folder));
    state.SetBytesProcessed(state.iterations() * qint64(bundleFiles) * fileBytes);
}
BENCHMARK(InstallReplacingPreview)->Unit(benchmark::kMillisecond);

// The reference: the same files copied into a fresh folder with read(2) and
// write(2), and that folder removed, by the C library alone.
void copyFile(const QString& from, const QString& to)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    char buffer[1 << 16];
    for (ssize_t read; in >= 0 && out >= 0 && (read = ::read(in, buffer, sizeof buffer)) > 0;)
        benchmark::DoNotOptimize(::write(out, buffer, size_t(read)));
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
}

void CopyAndRemoveTheSameFilesAlone(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/image/Veltrin.app");
    writeBundle(source);
    const QString copy = dir.path() + QStringLiteral("/copy");
    const QStringList files = QDir(source + QStringLiteral("/Contents/Resources")).entryList(QDir::Files);
    for (auto _ : state) {
        QDir().mkpath(copy + QStringLiteral("/Contents/Resources"));
        copyFile(source + QStringLiteral("/Contents/Info.plist"), copy + QStringLiteral("/Contents/Info.plist"));
        for (const QString& file : files)
            copyFile(source + QStringLiteral("/Contents/Resources/") + file,
                copy + QStringLiteral("/Contents/Resources/") + file);
        QDir(copy).removeRecursively();
    }
    state.SetBytesProcessed(state.iterations() * qint64(bundleFiles) * fileBytes);
}
BENCHMARK(CopyAndRemoveTheSameFilesAlone)->Unit(benchmark::kMillisecond);

void FindRunningPreview(benchmark::State& state)
{
    platform::ProcRunningApplications applications;
    for (auto _ : state)
        benchmark::DoNotOptimize(applications.withBundleIdentifier(QStringLiteral("app.veltrin.preview.bench")));
}
BENCHMARK(FindRunningPreview)->Unit(benchmark::kMicrosecond);

// The reference: /proc's process folders listed and each one's command line
// read, by the C library alone.
void ReadEveryCommandLineAlone(benchmark::State& state)
{
    for (auto _ : state) {
        DIR* proc = ::opendir("/proc");
        char line[4096];
        while (const dirent* entry = proc ? ::readdir(proc) : nullptr) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            const std::string path = std::string("/proc/") + entry->d_name + "/cmdline";
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            benchmark::DoNotOptimize(::read(fd, line, sizeof line));
            ::close(fd);
        }
        if (proc)
            ::closedir(proc);
    }
}
BENCHMARK(ReadEveryCommandLineAlone)->Unit(benchmark::kMicrosecond);

void ReadImageName(benchmark::State& state)
{
    const QString name = QStringLiteral("Veltrin-7K9M2P4Q-t_aabbccddeeff00112233445566778899 (2).dmg");
    for (auto _ : state) {
        benchmark::DoNotOptimize(Installation::invite(name));
        benchmark::DoNotOptimize(Installation::attribution(name));
    }
}
BENCHMARK(ReadImageName)->Unit(benchmark::kMicrosecond);

// The reference: the same name copied and split at its dashes.
void SplitImageNameAlone(benchmark::State& state)
{
    const QString name = QStringLiteral("Veltrin-7K9M2P4Q-t_aabbccddeeff00112233445566778899 (2).dmg");
    for (auto _ : state)
        benchmark::DoNotOptimize(QString(name).split(u'-'));
}
BENCHMARK(SplitImageNameAlone)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
