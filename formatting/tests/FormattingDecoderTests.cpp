// The formatting runtime over the real decoder of a tiny model and the real
// tokenizer: the kept prefixes and the deadline inside a pass.
#include "formatting/Formatting.hpp"
#include "platform/concurrency/ThreadNice.hpp"
#include "platform/lm/Decoder.hpp"
#include "platform/lm/WorkerPool.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/TinyDecoder.hpp"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace veltrin;
using namespace std::chrono_literals;
namespace lm = veltrin::platform::lm;

namespace {

// The decoder, with the passes it runs and the questions it asks counted;
// each question between layers moves the fake clock on by `perLayer`.
class Watched final : public lm::Model {
public:
    Watched(std::unique_ptr<lm::Model> model, veltrin::testing::FakeClock& clock)
        : m_model(std::move(model))
        , m_clock(clock)
    {
    }
    std::unique_ptr<lm::Cache> cache(std::int64_t capacity) override { return m_model->cache(capacity); }
    lm::Logits run(std::span<const std::int32_t> tokens, lm::Cache& cache, std::int64_t rows) override
    {
        passes.push_back(tokens.size());
        return m_model->run(tokens, cache, rows);
    }
    lm::Logits runUntil(std::span<const std::int32_t> tokens, lm::Cache& cache, std::int64_t rows,
        const std::function<bool()>& expired) override
    {
        passes.push_back(tokens.size());
        return m_model->runUntil(tokens, cache, rows, [&] {
            m_clock.advance(perLayer);
            const bool late = expired();
            asked.push_back(late);
            return late;
        });
    }
    bool keep(const lm::Cache& cache, const QString& path, QByteArrayView key) override
    {
        return m_model->keep(cache, path, key);
    }
    std::unique_ptr<lm::Cache> kept(const QString& path, QByteArrayView key, std::int64_t capacity) override
    {
        return m_model->kept(path, key, capacity);
    }

    std::vector<std::size_t> passes;
    std::vector<bool> asked;
    std::chrono::nanoseconds perLayer = 0ns;

private:
    std::unique_ptr<lm::Model> m_model;
    veltrin::testing::FakeClock& m_clock;
};

class FormattingDecoderTest : public ::testing::Test {
protected:
    FormattingDecoderTest()
        : use(clock)
    {
        veltrin::testing::TinyShape shape;
        shape.vocabulary = 151669;
        shape.layers = 4;
        (void)veltrin::testing::writeTinyDecoder(model.path(), shape, 3);
        EXPECT_TRUE(QFile::copy(QStringLiteral(VELTRIN_LM_FIXTURES) + QStringLiteral("/tokenizer.json"),
            model.filePath(QStringLiteral("tokenizer.json"))));
    }

    lm::Loader loader()
    {
        return [this](const QString& folder) {
            auto context = lm::load(folder);
            auto model = std::make_unique<Watched>(std::move(context.model), clock);
            watched = model.get();
            context.model = std::move(model);
            return context;
        };
    }

    // Passes as long as a prefix (the warm-up's are far shorter).
    std::size_t prefixPasses() const
    {
        return std::size_t(std::count_if(
            watched->passes.begin(), watched->passes.end(), [](std::size_t tokens) { return tokens > 150; }));
    }

    QStringList keptFiles() const { return QDir(kept.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    veltrin::testing::FakeClock clock;
    veltrin::testing::UseFakeClock use;
    QTemporaryDir model;
    QTemporaryDir kept;
    Watched* watched = nullptr;
};

TEST_F(FormattingDecoderTest, KeptPrefixesServeTheNextOpenAndADamagedOneIsEvaluatedAgain)
{
    QFile stale(kept.filePath(QStringLiteral("format-prefix-00.kv")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("left by another model");
    stale.close();

    const QString heard = QStringLiteral("so the meeting moved to tuesday");
    Formatting first(loader(), kept.path());
    QCoro::waitFor(first.open(model.path()));
    EXPECT_EQ(prefixPasses(), 2u);
    const QStringList files = keptFiles();
    ASSERT_EQ(files.size(), 2) << files.join(u' ').toStdString();
    for (const QString& name : files)
        EXPECT_TRUE(name.startsWith(QStringLiteral("format-prefix-")) && name.endsWith(QStringLiteral(".kv")));
    const auto fresh = QCoro::waitFor(first.format(heard, 60s));
    const auto freshPasses = watched->passes;

    Formatting second(loader(), kept.path());
    QCoro::waitFor(second.open(model.path()));
    EXPECT_EQ(prefixPasses(), 0u);
    EXPECT_EQ(keptFiles(), files);
    watched->passes.clear();
    EXPECT_EQ(QCoro::waitFor(second.format(heard, 60s)).text, fresh.text);
    EXPECT_EQ(
        watched->passes, std::vector(freshPasses.end() - std::ptrdiff_t(watched->passes.size()), freshPasses.end()));

    // A kept file cut short is not trusted: evaluated and kept again.
    QFile cut(kept.filePath(files.first()));
    const qint64 size = cut.size();
    ASSERT_TRUE(cut.resize(size / 2));
    Formatting third(loader(), kept.path());
    QCoro::waitFor(third.open(model.path()));
    EXPECT_EQ(prefixPasses(), 1u);
    EXPECT_EQ(QFileInfo(kept.filePath(files.first())).size(), size);
    EXPECT_EQ(QCoro::waitFor(third.format(heard, 60s)).text, fresh.text);
}

// The ids of this process's threads. Compared as sets: a thread of another
// part (an idle pool thread) may end meanwhile, which says nothing of ours.
QSet<QString> threadsOfThisProcess()
{
    const QStringList ids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return { ids.begin(), ids.end() };
}

TEST_F(FormattingDecoderTest, ADeadlineInsideAPassEndsItAtTheNextLayerWithTheTextUnformatted)
{
    Formatting formatting(loader(), QString());
    // The formatting queue's own thread may start with the first job.
    QCoro::waitFor(formatting.close());
    const QSet<QString> threads = threadsOfThisProcess();
    QCoro::waitFor(formatting.open(model.path()));
    watched->asked.clear();
    watched->passes.clear();
    // Three layers' time a pass in all: the budget runs out inside the
    // answer's first pass.
    watched->perLayer = 10ms;
    const QString heard = QStringLiteral("so the meeting moved to tuesday");
    const auto result = QCoro::waitFor(formatting.format(heard, 25ms));
    EXPECT_EQ(result.text, heard);
    EXPECT_TRUE(result.took.has_value());
    // Asked after layers one and two (in time), then after layer three: late.
    EXPECT_EQ(watched->asked, (std::vector<bool> { false, false, true }));
    EXPECT_EQ(watched->passes.size(), 1u);

    // The decoder's worker threads end with the model. A joined thread is
    // still listed for a moment while it exits: waits for the list to lose
    // it.
    QCoro::waitFor(formatting.close());
    QSet<QString> left = threadsOfThisProcess() - threads;
    for (int look = 0; look < 20000 && !left.isEmpty(); ++look) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        left = threadsOfThisProcess() - threads;
    }
    EXPECT_EQ(left, QSet<QString>()) << "threads started for the model still run";
}

// Capture's queues run at the program's own nice value, as a queue the test
// makes does; the formatting queue's thread and the decoder's workers (named
// after it) above it.
TEST_F(FormattingDecoderTest, TheQueueAndTheDecodersWorkersRunBelowCapture)
{
    platform::SerialQueue capture(QStringLiteral("camera.sound"));
    const pid_t captureThread = capture.sync([] { return platform::currentThreadId(); });
    Formatting formatting(loader(), QString());
    QCoro::waitFor(formatting.open(model.path()));

    int formattingThreads = 0;
    for (const QString& id : threadsOfThisProcess()) {
        QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(id));
        if (!name.open(QIODevice::ReadOnly) || name.readAll().trimmed() != "formatting")
            continue;
        ++formattingThreads;
        EXPECT_EQ(
            platform::threadNice(pid_t(id.toInt())), platform::threadNice(captureThread) + Formatting::belowCapture)
            << "thread " << id.toStdString();
    }
    // The queue's, and a worker's wherever the process may use two processors.
    EXPECT_GE(formattingThreads, std::min(2, lm::WorkerPool::allowedProcessors()));
}

} // namespace
