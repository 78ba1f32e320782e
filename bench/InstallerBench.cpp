// The installer's costs that grow with the machine: replacing an installed
// preview bundle (copy, atomic exchange, removal of the old tree), looking
// through /proc for a running preview, and reading a disk image's name.

#include "installer/Installation.hpp"
#include "platform/system/ProcRunningApplications.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

void FindRunningPreview(benchmark::State& state)
{
    platform::ProcRunningApplications applications;
    for (auto _ : state)
        benchmark::DoNotOptimize(applications.withBundleIdentifier(QStringLiteral("app.veltrin.preview.bench")));
}
BENCHMARK(FindRunningPreview)->Unit(benchmark::kMicrosecond);

void ReadImageName(benchmark::State& state)
{
    const QString name = QStringLiteral("Veltrin-7K9M2P4Q-t_aabbccddeeff00112233445566778899 (2).dmg");
    for (auto _ : state) {
        benchmark::DoNotOptimize(Installation::invite(name));
        benchmark::DoNotOptimize(Installation::attribution(name));
    }
}
BENCHMARK(ReadImageName)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
