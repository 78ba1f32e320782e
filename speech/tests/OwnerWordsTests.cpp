// The owner-word filter of the recogniser: a take read by a reader that
// places its tokens feeds the speaker filter, and keeps only the owner's words.

#include "models/tests/TestRouting.hpp"
#include "speech/AudioRecognition.hpp"

#include "platform/core/Defaults.hpp"
#include "speech/SaidTokens.hpp"
#include "speech/Speakers.hpp"
#include "speech/tests/RecognitionTesting.hpp"
#include "speech/tests/SpeakerTesting.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/RecordingTelemetry.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace veltrin {
namespace {

using namespace std::chrono_literals;
using Reading = AudioRecognition::Reading;
using testing::finish;
using testing::take;

// A reader that reads " hello world" from the tokens " hel", "lo" and
// " world"; with tokens, it places them where the test says.
class ScriptedReader : public Reader {
public:
    explicit ScriptedReader(bool failing)
        : m_failing(failing)
    {
    }

    [[nodiscard]] QString model() const override { return QStringLiteral("audio/v3"); }
    [[nodiscard]] Instant ran() const override { return platform::ContinuousClock::shared().now(); }
    [[nodiscard]] QString settled() const override { return QStringLiteral(" settled "); }
    void warm() override { }
    void forget() override { }
    void learn(const QStringList&) override { }
    void prompt(const std::optional<QString>&) override { }
    void hear(std::span<const float>) override { }

    // Runs at the start of read(), as the last decoding would.
    std::function<void()> decoding;
    [[nodiscard]] QString read() override
    {
        if (decoding)
            decoding();
        if (m_failing)
            throw std::runtime_error("the decoder failed");
        return QStringLiteral(" hello world");
    }

private:
    bool m_failing;
};

// The Parakeet reader as the filter sees it.
class PlacingReader final : public ScriptedReader, public SaidTokens {
public:
    PlacingReader(bool failing, std::vector<Said> said)
        : ScriptedReader(failing)
        , m_said(std::move(said))
    {
    }

    [[nodiscard]] const std::vector<Said>& said() const override { return m_said; }
    [[nodiscard]] const Pieces& pieces() const override { return m_pieces; }

private:
    std::vector<Said> m_said;
    Pieces m_pieces { { { QStringLiteral("1"), QStringLiteral(" hel") }, { QStringLiteral("2"), QStringLiteral("lo") },
        { QStringLiteral("3"), QStringLiteral(" world") } } };
};

// The speaker filter with its calls counted.
class CountedAnalysis final : public SpeakerAnalysis {
public:
    explicit CountedAnalysis(Speakers& speakers)
        : m_speakers(speakers)
    {
    }

    [[nodiscard]] bool begin() override
    {
        ++begins;
        return m_speakers.begin();
    }
    void hear(std::vector<float> samples) override
    {
        heard += int(samples.size());
        m_speakers.hear(std::move(samples));
    }
    [[nodiscard]] std::shared_ptr<Deciding> finish() override
    {
        ++finishes;
        std::shared_ptr<Deciding> deciding = m_speakers.finish();
        if (afterFinish)
            afterFinish();
        return deciding;
    }

    std::function<void()> afterFinish;

    std::atomic<int> begins = 0;
    std::atomic<int> heard = 0; // samples
    std::atomic<int> finishes = 0;

private:
    Speakers& m_speakers;
};

// The token at the middle of a row.
SaidTokens::Said at(qint32 id, int row)
{
    return { id, qint64(row) * 1280 + 640 };
}

// A 16 kHz take as the microphone gives it: 24 kHz, 16-bit.
QByteArray captured(const std::vector<float>& samples)
{
    QByteArray bytes;
    const std::size_t count = samples.size() * 3 / 2;
    for (std::size_t m = 0; m < count; ++m) {
        const double t = double(m) * 2 / 3;
        const std::size_t n = std::min(std::size_t(t), samples.size() - 1);
        const double next = n + 1 < samples.size() ? samples[n + 1] : samples[n];
        const auto value = qint16(std::lround((samples[n] + (t - double(n)) * (next - samples[n])) * 32767));
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    return bytes;
}

class OwnerWordsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        models = new QTemporaryDir;
        testing::writeSpeakerModel(models->filePath(QStringLiteral("diarize-v1")));
    }
    static void TearDownTestSuite()
    {
        delete models;
        models = nullptr;
    }

    OwnerWordsTest() { finish(speakers.open(models->filePath(QStringLiteral("diarize-v1")))); }

    platform::Defaults& defaults() { return platform::Defaults::standard(); }

    // A last decoding that lasts until the decision is made, so that the
    // recogniser's short wait finds it: the forgetting queued after the end
    // of the take tells when the end has run.
    std::function<void()> decodingUntilDecided()
    {
        if (!defaults().contains(Speakers::profileKey))
            defaults().set(Speakers::profileKey, QByteArray("{}"));
        auto decided = std::make_shared<std::promise<void>>();
        onProfileRemoved([decided] { decided->set_value(); });
        analysis.afterFinish = [this] { speakers.forget(); };
        return [future = decided->get_future().share()] { future.wait(); };
    }

    // The recogniser with `reader` loaded, its last decoding `decoding`.
    void use(std::function<std::unique_ptr<ScriptedReader>()> reader, std::function<void()> decoding = {})
    {
        recogniser = std::make_unique<AudioRecognition>(
            defaults(), routed.routing,
            [reader, decoding](const QString&, platform::ComputeUnits, Engine, const QString&) {
                std::unique_ptr<ScriptedReader> made = reader();
                made->decoding = decoding;
                return made;
            },
            AudioRecognition::OwnerFilter { analysis, telemetry });
        finish(recogniser->use(
            QStringLiteral("folder"), platform::ComputeUnits::cpuOnly, Engine::parakeet, QStringLiteral("audio/v3")));
    }

    // One take. The audio comes faster than speech would: the speaker queue
    // is let to catch up before the end (an opening of the open filter
    // passes through the queue and does nothing).
    Reading read(const std::vector<float>& samples)
    {
        finish(recogniser->open());
        finish(recogniser->hear(captured(samples)));
        passTheQueue();
        return finish(recogniser->read());
    }

    // Teaches the owner's voice (voice 3) from a take spoken alone.
    void teach()
    {
        ASSERT_TRUE(speakers.begin());
        speakers.hear(take(300, { { 3, 0, 300 } }));
        ASSERT_TRUE(speakers.finish()->wait(60s));
        ASSERT_TRUE(testing::waitUntil([&] { return defaults().contains(Speakers::profileKey); }));
        passTheQueue();
    }

    // Returns once the speaker queue has run what was queued before.
    void passTheQueue() { finish(speakers.open(models->filePath(QStringLiteral("diarize-v1")))); }

    // Calls `removed` on the speaker queue when the profile's default goes;
    // disconnected with the test.
    void onProfileRemoved(std::function<void()> removed)
    {
        connections.push_back(QObject::connect(
            &defaults(), &platform::Defaults::changed, &defaults(),
            [this, removed = std::move(removed)](const QString& key) {
                if (key == Speakers::profileKey && !defaults().contains(Speakers::profileKey))
                    removed();
            },
            Qt::DirectConnection));
    }

    ~OwnerWordsTest() override
    {
        for (const QMetaObject::Connection& connection : connections)
            QObject::disconnect(connection);
    }

    // Holds the speaker queue until the returned promise is set: the queue
    // is stopped in the handler of a change it makes.
    std::shared_ptr<std::promise<void>> holdTheQueue()
    {
        auto release = std::make_shared<std::promise<void>>();
        auto held = std::make_shared<std::promise<void>>();
        defaults().set(Speakers::profileKey, QByteArray("{}"));
        onProfileRemoved([release, held] {
            held->set_value();
            release->get_future().wait();
        });
        speakers.forget();
        held->get_future().wait();
        return release;
    }

    [[nodiscard]] int late() const
    {
        int count = 0;
        for (const auto& record : telemetry.records()) {
            if (record.name == QStringLiteral("speaker filter late")) {
                EXPECT_EQ(record.level, TelemetrySink::Level::warning);
                EXPECT_EQ(
                    record.properties.at(QStringLiteral("model")), TelemetrySink::Value(QStringLiteral("audio/v3")));
                ++count;
            }
        }
        return count;
    }

    static inline QTemporaryDir* models = nullptr;
    testing::TemporaryHome home;
    testing::TestRouting routed { defaults() };
    testing::RecordingTelemetry telemetry;
    Speakers speakers { defaults(), platform::ContinuousClock::shared() };
    CountedAnalysis analysis { speakers };
    std::unique_ptr<AudioRecognition> recogniser;
    std::vector<QMetaObject::Connection> connections;
};

TEST_F(OwnerWordsTest, aTakeWithTwoVoicesKeepsOnlyTheOwnersWords)
{
    teach();
    use(
        [] {
            return std::make_unique<PlacingReader>(false, std::vector { at(1, 10), at(2, 12), at(3, 60) });
        },
        decodingUntilDecided());
    // Another voice says "hello" over rows 10 to 12; the owner says "world" at row 60.
    const Reading reading = read(take(110, { { 6, 0, 40 }, { 3, 45, 85 } }));
    EXPECT_EQ(reading.text, QStringLiteral("world"));
    EXPECT_EQ(reading.heard, QStringLiteral("hello world"));
    EXPECT_GT(analysis.heard, 0);
    EXPECT_EQ(late(), 0);
}

TEST_F(OwnerWordsTest, withoutAProfileEveryWordIsKept)
{
    use(
        [] {
            return std::make_unique<PlacingReader>(false, std::vector { at(1, 10), at(2, 12), at(3, 60) });
        },
        decodingUntilDecided());
    const Reading reading = read(take(90, { { 6, 0, 30 }, { 3, 45, 75 } }));
    EXPECT_EQ(reading.text, QStringLiteral("hello world"));
    EXPECT_EQ(analysis.finishes, 1);
    EXPECT_EQ(late(), 0);
}

TEST_F(OwnerWordsTest, aLateDecisionKeepsEveryWordAndIsLogged)
{
    use([] { return std::make_unique<PlacingReader>(false, std::vector { at(1, 10), at(2, 12), at(3, 60) }); });
    finish(recogniser->open());
    finish(recogniser->hear(captured(take(20, {}))));
    const auto release = holdTheQueue();
    const Reading reading = finish(recogniser->read());
    release->set_value();
    EXPECT_EQ(reading.text, QStringLiteral("hello world"));
    EXPECT_EQ(late(), 1);
}

TEST_F(OwnerWordsTest, aFailedReadDoesNotWait)
{
    use([] { return std::make_unique<PlacingReader>(true, std::vector { at(1, 10) }); });
    finish(recogniser->open());
    finish(recogniser->hear(captured(take(20, {}))));
    const auto release = holdTheQueue();
    const Reading reading = finish(recogniser->read());
    release->set_value();
    EXPECT_EQ(reading.text, QStringLiteral("settled"));
    EXPECT_EQ(analysis.finishes, 1) << "the analysis still ends";
    EXPECT_EQ(late(), 0);
}

TEST_F(OwnerWordsTest, aReaderThatPlacesNoTokensNeverBeginsAnAnalysis)
{
    use([] { return std::make_unique<ScriptedReader>(false); });
    const Reading reading = read(take(40, { { 3, 0, 40 } }));
    EXPECT_EQ(reading.text, QStringLiteral("hello world"));
    EXPECT_EQ(analysis.begins, 0);
    EXPECT_EQ(analysis.heard, 0);
    EXPECT_EQ(analysis.finishes, 0);
}

TEST_F(OwnerWordsTest, switchedOffNothingIsHandedOver)
{
    defaults().set(Speakers::key, false);
    use([] { return std::make_unique<PlacingReader>(false, std::vector { at(1, 10) }); });
    const Reading reading = read(take(40, { { 3, 0, 40 } }));
    EXPECT_EQ(reading.text, QStringLiteral("hello world"));
    EXPECT_EQ(analysis.begins, 1);
    EXPECT_EQ(analysis.heard, 0);
    EXPECT_EQ(analysis.finishes, 0);
}

TEST_F(OwnerWordsTest, anEmptyTakeOfTokensGivesNoText)
{
    use([] { return std::make_unique<PlacingReader>(false, std::vector<SaidTokens::Said> {}); },
        decodingUntilDecided());
    EXPECT_EQ(read(take(10, {})).text, QString());
}

} // namespace
} // namespace veltrin
