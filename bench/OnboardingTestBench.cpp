// The quick test, the language cloud and the welcome: hear() of a long
// answer beside a bare fold of the same text, fitted() of a long heard text,
// a painted frame of the typing line and a sampled entrance beside an empty
// page, and the cloud's layout of every catalogue language.
//
// From the release until the speaking step's first row ticks: a testing take
// of "Everything works." handed to the end of the take (over the instant
// fakes of the end-of-take benchmark), whose answer the flow's live test
// hears, which ticks the flow's trial row. The reference, in the same run, is
// the end of the take alone, from the same hand-over until the answer is
// published; the target is on the difference. Latencies as p50 and p99 in
// milliseconds.

#include "bench/TakeDesk.hpp"
#include "catalog/Catalog.hpp"
#include "core/SpokenLanguage.hpp"
#include "dictation/Capture.hpp"
#include "dictation/tests/GrantedPermissions.hpp"
#include "onboarding/controls/SetupList.hpp"
#include "onboarding/flow/tests/FlowRig.hpp"
#include "onboarding/languages/Wrap.hpp"
#include "onboarding/quicktest/LiveTest.hpp"
#include "onboarding/quicktest/QuickTest.hpp"
#include "onboarding/quicktest/TakeLine.hpp"
#include "onboarding/welcome/WelcomeMotion.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/media/DeviceList.hpp"
#include "platform/text/Normalization.hpp"
#include "platform/ui/TypeScale.hpp"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace veltrin;

namespace {

// The built-in catalogue: a catalogue over settings that hold none.
const Catalog& builtInCatalog()
{
    static platform::Defaults none { QDir::tempPath() + QStringLiteral("/veltrin-no-catalogue/defaults.json") };
    static const Catalog catalog { none };
    return catalog;
}

QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(i % 3 ? QStringLiteral("Everything") : QStringLiteral("wörks,"));
    return list.join(u' ');
}

void HearLongAnswer(benchmark::State& state)
{
    const Dictation::Answer answer { 2, Dictation::Words { words(200) } };
    for (auto _ : state) {
        QuickTest test;
        test.start({ QStringLiteral("everything works") }, 1);
        benchmark::DoNotOptimize(test.hear(answer));
    }
}
BENCHMARK(HearLongAnswer)->Unit(benchmark::kMicrosecond);

void ReferenceFoldAlone(benchmark::State& state)
{
    const QString text = words(200);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            platform::text::folded(text, platform::text::caseInsensitive | platform::text::diacriticInsensitive));
}
BENCHMARK(ReferenceFoldAlone)->Unit(benchmark::kMicrosecond);

void FittedLongText(benchmark::State& state)
{
    const QString text = words(220).left(2000);
    const double inset = TakeLine::inset(QStringLiteral("everything works"));
    for (auto _ : state)
        benchmark::DoNotOptimize(TakeLine::fitted(text, inset));
}
BENCHMARK(FittedLongText)->Unit(benchmark::kMillisecond);

void TypingLineFrame(benchmark::State& state)
{
    TakeLine line;
    line.setPhrase(QStringLiteral("everything works"));
    QImage frame(272 * 2, 40 * 2, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    for (auto _ : state) {
        frame.fill(Qt::white);
        QPainter painter(&frame);
        line.paint(&painter);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(TypingLineFrame)->Unit(benchmark::kMillisecond);

void WelcomeEntranceFrame(benchmark::State& state)
{
    QImage frame(584 * 2, 332 * 2, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    const QFont font = platform::TypeScale::font(32, QFont::DemiBold);
    double t = 0;
    for (auto _ : state) {
        frame.fill(Qt::white);
        QPainter painter(&frame);
        QFont spaced = font;
        spaced.setLetterSpacing(QFont::AbsoluteSpacing, WelcomeMotion::entranceTracking(t, 32, -0.992, false));
        painter.setFont(spaced);
        painter.setOpacity(WelcomeMotion::entranceOpacity(t, true, false));
        painter.drawText(QPointF(220, 150 + WelcomeMotion::entranceOffset(t, false)), QStringLiteral("Veltrin"));
        t = t > 0.7 ? 0 : t + 1.0 / 60;
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(WelcomeEntranceFrame)->Unit(benchmark::kMillisecond);

void ReferenceEmptyPage(benchmark::State& state)
{
    QImage frame(584 * 2, 332 * 2, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        frame.fill(Qt::white);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(ReferenceEmptyPage)->Unit(benchmark::kMillisecond);

void CloudLayout(benchmark::State& state)
{
    const QList<SpokenLanguage> all = SpokenLanguage::all(builtInCatalog());
    for (auto _ : state) {
        QList<QSizeF> sizes;
        for (const SpokenLanguage& language : all)
            sizes.append({ platform::TypeScale::width(language.native(), 13, QFont::Medium, -0.05) + 38, 26 });
        benchmark::DoNotOptimize(Wrap::frames(sizes, 584));
    }
}
BENCHMARK(CloudLayout)->Unit(benchmark::kMillisecond);

// The speaking step over the desk's dictation, its live test over a capture.
struct Speaking : testing::Rig {
    explicit Speaking(bench::Desk& desk)
        : Rig(&desk.dictation)
        , camera(desk.dictation, desk.audio, desk.reader, desk.telemetry, { devices, permissions, desk.formatDefaults })
    {
        desk.heard = QStringLiteral("Everything works.");
        makeLive = [this, &desk](QuickTest& test, const QString& key) {
            return std::make_unique<LiveTest>(test, desk.dictation, camera, key, FaceTracker::Models::bundled());
        };
    }
    ~Speaking() { flow.reset(); }
    using Rig::flow;
    using Rig::make;

    platform::DeviceList devices;
    testing::GrantedPermissions permissions;
    Capture camera;
};

// The time from `start` to `done` turning true, turning the main loop.
double timed(const std::function<void()>& start, const std::function<bool()>& done)
{
    const auto from = bench::Clock::now();
    start();
    bench::Desk::until(done);
    return bench::between(from, bench::Clock::now());
}

void ReleaseUntilTheRowTicks(benchmark::State& state)
{
    bench::Desk desk;
    Speaking speaking(desk);
    std::vector<double> milliseconds;
    for (auto _ : state) {
        state.PauseTiming();
        speaking.make({ Onboarding::Step::speaking });
        const SetupList& rows = *speaking.flow->trialList();
        auto take = desk.handover(true);
        desk.dictation.setProcessing(true);
        std::optional<platform::TaskHandle> task;
        state.ResumeTiming();
        milliseconds.push_back(timed([&] { task = desk.end.start(std::move(take)); },
            [&] { return !rows.items().isEmpty() && rows.items().front().done; }));
        state.PauseTiming();
        bench::Desk::until([&] { return task->isFinished(); });
        state.ResumeTiming();
    }
    bench::report(state, std::move(milliseconds));
}
BENCHMARK(ReleaseUntilTheRowTicks)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

void ReferenceEndOfTakeAloneUntilTheAnswer(benchmark::State& state)
{
    bench::Desk desk;
    desk.heard = QStringLiteral("Everything works.");
    desk.dictation.setTesting(true);
    std::vector<double> milliseconds;
    for (auto _ : state) {
        state.PauseTiming();
        auto take = desk.handover(true);
        const int job = take.job;
        desk.dictation.setProcessing(true);
        std::optional<platform::TaskHandle> task;
        state.ResumeTiming();
        milliseconds.push_back(timed([&] { task = desk.end.start(std::move(take)); },
            [&] { return desk.dictation.answer() && desk.dictation.answer()->job == job; }));
        state.PauseTiming();
        bench::Desk::until([&] { return task->isFinished(); });
        state.ResumeTiming();
    }
    bench::report(state, std::move(milliseconds));
}
BENCHMARK(ReferenceEndOfTakeAloneUntilTheAnswer)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
