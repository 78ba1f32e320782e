#pragma once
// The main of a benchmark of views: offscreen, on the software renderer, at
// scale 2 (a high-density screen, where a frame costs the most).

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <functional>

namespace veltrin::bench {

// `done` runs once the benchmarks have run, while the application still
// stands: what the benchmarks share goes there, before the threads it waits for.
inline int runViewBenchmarks(int argc, char** argv, const std::function<void()>& done = {})
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QT_SCALE_FACTOR", "2");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (done)
        done();
    benchmark::Shutdown();
    return 0;
}

} // namespace veltrin::bench
