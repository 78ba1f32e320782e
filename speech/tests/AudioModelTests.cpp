/*
 * Tests how the speech model holder downloads, opens, compiles, replaces and removes models, and
 * which reader the recogniser serves meanwhile. Builds stands in for the real reader factory: it
 * records each build, can hold accelerated builds or hearing at a gate, and can make a named model
 * fail. The fixture gives the same factory to the recogniser and the holder, so one log shows the
 * builds of both. Tests start work, stop it at a gate or a download, check the state in between
 * and let it go; take() then tells by the reading's model name which reader answered.
 */
#include "speech/AudioModel.hpp"

#include "catalog/Catalog.hpp"
#include "models/PersonalReleases.hpp"
#include "models/Routing.hpp"
#include "models/tests/ModelsHome.hpp"
#include "platform/core/Defaults.hpp"
#include "speech/AudioRecognition.hpp"
#include "speech/Nemotron.hpp"
#include "speech/tests/HolderTesting.hpp"
#include "speech/tests/NemotronFolder.hpp"
#include "speech/tests/RecognitionTesting.hpp"
#include "tests/support/EventLoop.hpp"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>

namespace veltrin {

namespace {

using platform::ComputeUnits;
using testing::finish;
using testing::Running;
using testing::waitUntil;

QString inSupport(const char* name)
{
    return testing::ModelsHome::support() + QLatin1Char('/') + QString::fromLatin1(name);
}

// 2400 samples at 24 kHz, a 1 kHz tone: a little over two chunks at 16 kHz.
QByteArray speech()
{
    // 16-bit samples in the machine's byte order; 2400 at 24 kHz last 100 ms, which is 1600
    // samples at 16 kHz.
    QByteArray bytes(2400 * 2, Qt::Uninitialized);
    for (int i = 0; i < 2400; ++i) {
        const auto sample = qint16(std::lround(8000 * std::sin(2 * M_PI * 1000 * i / 24000.0)));
        std::memcpy(bytes.data() + 2 * i, &sample, 2);
    }
    return bytes;
}

// The readers the recogniser builds: the synthetic streaming reader for any
// engine, named after the model and, when accelerated, marked so. A folder
// that is not on disk or a model that is set to fail does not build.
// Accelerated builds can be held at a gate until the test opens it.
class Builds {
public:
    // One entry of the build log. Only the last part of the folder is kept, so expected values
    // need no path of the test's own home.
    struct Built {
        QString folder;
        ComputeUnits units;
        Engine engine;
        QString name;
        bool operator==(const Built&) const = default;
    };

    Builds()
    {
        testing::NemotronFolder folder;
        folder.prompts = R"({"auto": 5})";
        folder.write(m_tiny.filePath(QStringLiteral("reader")));
    }

    AudioRecognition::Build build()
    {
        // The mutex is held for the whole build except while it waits at the gate, so builds take
        // turns but a held one leaves the log and the switches within reach.
        return [this](const QString& folder, ComputeUnits units, Engine engine, const QString& name) {
            std::unique_lock lock(m_mutex);
            ++m_running;
            // Counts the build as ended however the lambda is left, a throw included. It is
            // declared after the lock and so destroyed before it, which keeps the count under the
            // mutex.
            const std::unique_ptr<void, std::function<void(void*)>> ended(this, [this](void*) {
                --m_running;
                m_changed.notify_all();
            });
            // Logged before the gate and before a failure, so tests see held builds and failed
            // ones too.
            m_built.push_back({ QFileInfo(folder).fileName(), units, engine, name });
            m_changed.notify_all();
            if (units == ComputeUnits::accelerated)
                m_changed.wait(lock, [&] { return !m_held; });
            if (!QFileInfo(folder).isDir() || m_failing.count(name))
                throw std::runtime_error("the reader does not build");
            // The suffix lets a reading show which of a model's two readers made it.
            const QString shown = units == ComputeUnits::accelerated ? name + QStringLiteral(" accelerated") : name;
            // The given folder is only checked for existence; the reader itself is always made
            // from the tiny folder, whatever engine is asked for.
            return std::unique_ptr<Reader>(std::make_unique<Gated>(
                *this, std::make_unique<Nemotron>(m_tiny.filePath(QStringLiteral("reader")), shown, units)));
        };
    }

    // While held, every reader's hear() waits (holding the recogniser's
    // worker, as a long take does); hearing() says that one waits.
    void holdHearing(bool held)
    {
        const std::lock_guard lock(m_mutex);
        m_hearingHeld = held;
        m_changed.notify_all();
    }
    bool hearing()
    {
        // Without the hold, a reader raises and lowers the count under one lock, so this sees only
        // readers that are waiting or just woken.
        const std::lock_guard lock(m_mutex);
        return m_hearing > 0;
    }

    std::vector<Built> built()
    {
        const std::lock_guard lock(m_mutex);
        return m_built;
    }
    void hold(bool held)
    {
        const std::lock_guard lock(m_mutex);
        m_held = held;
        m_changed.notify_all();
    }
    // Waits until no build runs.
    void idle()
    {
        std::unique_lock lock(m_mutex);
        // Covers only builds that have started; one still queued on the thread pool is not
        // counted, which is why the fixture also waits for the pool.
        m_changed.wait(lock, [&] { return m_running == 0; });
    }
    void fail(const QString& name)
    {
        const std::lock_guard lock(m_mutex);
        m_failing.insert(name);
    }

private:
    // Passes everything on to the real reader and adds the gate in hear(). It refers to the Builds
    // that made it, so that must outlive every reader.
    class Gated final : public Reader {
    public:
        Gated(Builds& builds, std::unique_ptr<Reader> reader)
            : m_builds(builds)
            , m_reader(std::move(reader))
        {
        }
        QString model() const override { return m_reader->model(); }
        Instant ran() const override { return m_reader->ran(); }
        QString settled() const override { return m_reader->settled(); }
        void warm() override { m_reader->warm(); }
        void forget() override { m_reader->forget(); }
        void learn(const QStringList& words) override { m_reader->learn(words); }
        void prompt(const std::optional<QString>& language) override { m_reader->prompt(language); }
        void hear(std::span<const float> samples) override
        {
            {
                // The lock ends with this block, before the real hear(), so a reader at work does
                // not block builds or the test's switches.
                std::unique_lock lock(m_builds.m_mutex);
                ++m_builds.m_hearing;
                m_builds.m_changed.wait(lock, [&] { return !m_builds.m_hearingHeld; });
                --m_builds.m_hearing;
            }
            m_reader->hear(samples);
        }
        QString read() override { return m_reader->read(); }

    private:
        Builds& m_builds;
        std::unique_ptr<Reader> m_reader;
    };

    QTemporaryDir m_tiny;
    std::mutex m_mutex;
    // Shared by waits on different conditions, so every change notifies all of them.
    std::condition_variable m_changed;
    std::vector<Built> m_built;
    std::set<QString> m_failing;
    bool m_held = false;
    bool m_hearingHeld = false;
    int m_hearing = 0;
    int m_running = 0;
};

Builds::Built built(const char* folder, ComputeUnits units, Engine engine, const char* name)
{
    return { QString::fromLatin1(folder), units, engine, QString::fromLatin1(name) };
}

class SpeechHolder : public ::testing::Test, protected testing::HolderRegistry {
protected:
    // The members exist before this body runs, so the holder is already there when the language is
    // set to German.
    SpeechHolder() { route("de"); }

    ~SpeechHolder() override
    {
        // First of all, since an accelerated build left at the gate would never end and idle()
        // below would wait forever.
        builds.hold(false);
        // Ends the downloads a test left open, as the holder would otherwise stay busy; ending one
        // may start another, so the last call is looked at afresh each time.
        while (!downloader.calls.empty() && !downloader.calls.back()->ended)
            downloader.succeed();
        EXPECT_TRUE(waitUntil([&] { return !holder.isBusy() && !holder.following().moving(); }));
        finish(holder.settled());
        // The compile of the current model ends before the recogniser goes.
        EXPECT_TRUE(waitUntil([&] {
            const Model* current = holder.following().current();
            return !current || current->phase() != Model::Phase::compiling;
        }));
        // Builds on the pool end before the recogniser goes; an ending
        // open may start a compile, so this runs until nothing moves.
        for (int round = 0; round < 3; ++round) {
            // Started builds first, then queued ones, then the events they posted, which may start
            // new work for the next round.
            builds.idle();
            QThreadPool::globalInstance()->waitForDone();
            testing::drainEvents();
        }
    }

    static void route(const char* languages)
    {
        platform::Defaults::standard().set(QStringLiteral("spokenLanguages"), QString::fromLatin1(languages));
        Routing::settle();
    }

    Model& model(const char* id) { return *models.all().at(QString::fromLatin1(id)); }

    // One whole take. The reading's model names the reader that served it; with no reader loaded,
    // the result equals an empty Reading.
    AudioRecognition::Reading take()
    {
        finish(audio.open());
        finish(audio.hear(speech()));
        return finish(audio.read());
    }

    // Declared before the recogniser and the holder, and so destroyed after them, because their
    // readers point back to it.
    Builds builds;
    AudioRecognition audio { platform::Defaults::standard(), home.routing(), builds.build() };
    AudioModel holder { audio, models, builds.build() };
};

TEST_F(SpeechHolder, downloadsOpensOnTheProcessorThenCompilesIntoTheRecogniser)
{
    EXPECT_EQ(holder.state(), ModelState::missing());
    EXPECT_EQ(holder.progress(), ModelState::missing());
    EXPECT_FALSE(holder.isBusy());
    int changes = 0;
    QObject::connect(&holder, &AudioModel::changed, [&] { ++changes; });

    // Holds the accelerated build, so the stage in which only the processor's reader serves lasts
    // long enough to check.
    builds.hold(true);
    Running download { holder.download() };
    ASSERT_TRUE(waitUntil([&] { return downloader.calls.size() == 1; }));
    EXPECT_EQ(downloader.calls[0]->model, QStringLiteral("audio/v3"));
    downloader.calls[0]->report(0.5);
    ASSERT_TRUE(waitUntil([&] { return holder.state() == ModelState::downloading(0.5); }));
    EXPECT_EQ(holder.progress(), ModelState::downloading(0.5));
    EXPECT_TRUE(holder.isBusy());
    EXPECT_GT(changes, 0);

    downloader.succeed();
    ASSERT_TRUE(waitUntil([&] { return download.done(); }));
    // Ready while the accelerated build is still at the gate: the reader on the processor is
    // enough.
    ASSERT_TRUE(waitUntil([&] { return holder.state() == ModelState::ready(); }));
    EXPECT_EQ(holder.progress(), ModelState::ready());
    EXPECT_EQ(take().text, QStringLiteral("p5 c1 p5 c2 p5 c3 p5 c4"));
    EXPECT_EQ(take().model, QStringLiteral("audio/v3"));

    // The compile waits at the gate; then the recogniser takes the accelerated reader.
    ASSERT_TRUE(waitUntil([&] { return builds.built().size() == 2; }));
    // The order matters: the quick build for the processor comes first and the accelerated one
    // follows it.
    EXPECT_EQ(builds.built()[0], built("audio-v3", ComputeUnits::cpuOnly, Engine::parakeet, "audio/v3"));
    EXPECT_EQ(builds.built()[1], built("audio-v3", ComputeUnits::accelerated, Engine::parakeet, "audio/v3"));
    EXPECT_EQ(model("audio/v3").phase(), Model::Phase::compiling);
    builds.hold(false);
    ASSERT_TRUE(waitUntil([&] { return model("audio/v3").phase() == Model::Phase::ready; }));
    // The same model now answers through its accelerated reader, and the holder's state has not
    // changed.
    EXPECT_EQ(take().model, QStringLiteral("audio/v3 accelerated"));
    EXPECT_EQ(holder.state(), ModelState::ready());
}

// The view keeps "ready" on the current model while the newly routed one
// downloads; the routed model's progress shows the download.
TEST_F(SpeechHolder, staysReadyOnTheCurrentModelWhileARoutingChangeDownloads)
{
    Running download { holder.download() };
    ASSERT_TRUE(waitUntil([&] { return downloader.calls.size() == 1; }));
    downloader.succeed();
    // The compile is waited for too, so that nothing of the first model is still moving when the
    // route changes.
    ASSERT_TRUE(waitUntil([&] { return download.done() && model("audio/v3").phase() == Model::Phase::ready; }));

    route("ja");
    ASSERT_TRUE(waitUntil([&] { return downloader.calls.size() == 2; }));
    EXPECT_EQ(downloader.calls[1]->model, QStringLiteral("audio/nemotron-v1"));
    downloader.calls[1]->report(0.25);
    ASSERT_TRUE(waitUntil([&] { return holder.progress() == ModelState::downloading(0.25); }));
    // state() speaks for the model that serves and progress() for the one being fetched, so the
    // two differ here.
    EXPECT_EQ(holder.state(), ModelState::ready());
    EXPECT_TRUE(holder.isBusy());
    // Only the first 8 characters, the length of "audio/v3", are compared, so either reader of the
    // model passes.
    EXPECT_EQ(take().model.left(8), QStringLiteral("audio/v3"));

    downloader.succeed();
    ASSERT_TRUE(waitUntil([&] { return holder.following().current() == &model("audio/nemotron-v1"); }));
    EXPECT_EQ(holder.progress(), ModelState::ready());
    // 17 characters are the whole of "audio/nemotron-v1"; the accelerated suffix may or may not be
    // there yet.
    EXPECT_EQ(take().model.left(17), QStringLiteral("audio/nemotron-v1"));
}

TEST_F(SpeechHolder, anAcceleratedReaderThatLandsDuringATakeServesTheNextOne)
{
    builds.hold(true);
    Running download { holder.download() };
    ASSERT_TRUE(waitUntil([&] { return downloader.calls.size() == 1; }));
    downloader.succeed();
    ASSERT_TRUE(waitUntil([&] { return builds.built().size() == 2; }));
    // The take opens while the accelerated build is held, so it starts on the processor's reader.
    finish(audio.open());
    builds.hold(false);
    // True once a newer reader is waiting for the open take to end.
    ASSERT_TRUE(waitUntil([&] { return finish(audio.behind()); }));
    finish(audio.hear(speech()));
    // The take ends on the reader it began with; the swap shows only in the next one.
    EXPECT_EQ(finish(audio.read()).model, QStringLiteral("audio/v3"));
    EXPECT_EQ(take().model, QStringLiteral("audio/v3 accelerated"));
}

TEST_F(SpeechHolder, bridgesTheFirstDownloadWithTheOlderReleaseOnDisk)
{
    testing::ModelsHome::makeFolder(inSupport("audio-v2"));
    Running download { holder.download() };
    ASSERT_TRUE(waitUntil([&] { return downloader.calls.size() == 1; }));
    // The older release is opened while the routed one is still downloading.
    EXPECT_EQ(builds.built().at(0), built("audio-v2", ComputeUnits::cpuOnly, Engine::parakeet, "audio/v2"));
    ASSERT_TRUE(waitUntil([&] { return holder.state() == ModelState::ready(); }));
    EXPECT_EQ(holder.interim(), &model("audio/v2"));
    // The interim model makes the state ready, but progress still follows the routed download.
    EXPECT_EQ(holder.progress(), ModelState::downloading(0));
    EXPECT_EQ(take().model, QStringLiteral("audio/v2"));

    Running again { holder.download() };
    EXPECT_EQ(builds.built().size(), 1u) << "the interim model is opened once";

    // A take runs while the routed model opens: the sweep of "audio-v2" waits for it.
    finish(audio.open());
    // The take opened just above still holds the interim reader when the routed model lands.
    downloader.succeed();
    ASSERT_TRUE(waitUntil([&] { return download.done() && again.done(); }));
    // One sleeper is the sweep, waiting before it looks at the recogniser again.
    ASSERT_TRUE(waitUntil([&] { return clock.sleepers() == 1; }));
    EXPECT_EQ(holder.interim(), nullptr);
    EXPECT_TRUE(finish(audio.behind()));
    // The take is still open, so after this second the sweep finds the recogniser behind and must
    // leave the folder alone.
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitUntil([&] { return clock.sleepers() == 1; })) << "still behind: it sleeps again";
    EXPECT_TRUE(QFileInfo::exists(inSupport("audio-v2")));
    EXPECT_EQ(finish(audio.read()).model, QStringLiteral("audio/v2"));
    // The read above ended the take, so the next look finds nothing in the way and the older
    // folder goes.
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(inSupport("audio-v2")); }));
    EXPECT_EQ(holder.state(), ModelState::ready());
    EXPECT_EQ(take().model.left(8), QStringLiteral("audio/v3"));
}

TEST_F(SpeechHolder, neverBridgesTheStreamingModel)
{
    testing::ModelsHome::makeFolder(inSupport("audio-v2"));
    route("ja");
    // The follower must have taken up the new route first; a download started earlier could still
    // be for the German model.
    ASSERT_TRUE(waitUntil([&] { return holder.following().chosen()->id() == QStringLiteral("audio/nemotron-v1"); }));
    Running download { holder.download() };
    ASSERT_TRUE(waitUntil([&] { return downloader.calls.size() == 1; }));
    EXPECT_EQ(downloader.calls[0]->model, QStringLiteral("audio/nemotron-v1"));
    // The older release is on disk but is not opened, so the state shows the download instead of
    // ready.
    EXPECT_TRUE(builds.built().empty());
    EXPECT_EQ(holder.state(), ModelState::downloading(0));
    downloader.succeed();
    ASSERT_TRUE(waitUntil([&] { return download.done() && holder.state() == ModelState::ready(); }));
    EXPECT_EQ(builds.built().at(0).engine, Engine::nemotron);
}

TEST_F(SpeechHolder, removesTheCatalogueModelsUnlessBusyAndKeepsPersonalReleases)
{
    const QString personal = PersonalReleases::folder() + QStringLiteral("/rel-1");
    testing::ModelsHome::makeFolder(personal);
    (void)models(CatalogModel { QStringLiteral("rel-1"), std::nullopt, Engine::parakeet, Catalog::european(), true },
        ModelKind::speech);

    // Busy while the routed model downloads behind the interim one.
    testing::ModelsHome::makeFolder(inSupport("audio-v2"));
    Running download { holder.download() };
    ASSERT_TRUE(waitUntil([&] { return downloader.calls.size() == 1 && holder.state() == ModelState::ready(); }));
    EXPECT_TRUE(holder.isBusy());
    // Busy, so this removal does nothing: the folder and the interim model are both still there
    // afterwards.
    finish(holder.remove());
    EXPECT_TRUE(QFileInfo::exists(inSupport("audio-v2")));
    EXPECT_EQ(holder.interim(), &model("audio/v2"));
    downloader.succeed();
    // Waits for the sweep of the older release as well, so that it cannot delete the folder made
    // again below.
    ASSERT_TRUE(
        waitUntil([&] { return download.done() && !holder.isBusy() && !QFileInfo::exists(inSupport("audio-v2")); }));

    for (const char* folder : { "audio-v2", "nemotron-v1" })
        testing::ModelsHome::makeFolder(inSupport(folder));
    // Not busy now, so the catalogue's folders all go, including those that were never opened in
    // this test; the personal release stays.
    finish(holder.remove());
    for (const char* folder : { "audio-v2", "audio-v3", "nemotron-v1" })
        EXPECT_FALSE(QFileInfo::exists(inSupport(folder))) << folder;
    EXPECT_TRUE(QFileInfo::exists(personal));
    EXPECT_EQ(holder.state(), ModelState::missing());
    EXPECT_EQ(holder.following().current(), nullptr);
    EXPECT_EQ(take(), AudioRecognition::Reading()) << "the recogniser dropped its reader";
}

// The user removes the models while the recogniser still reads a take, and
// the languages change before it has unloaded: the newly routed model, on
// disk already, opens into nothing, and nothing serves after the removal.
TEST_F(SpeechHolder, aModelRoutedWhileTheRemovalWaitsForATakeLoadsNothing)
{
    Running download { holder.download() };
    ASSERT_TRUE(waitUntil([&] { return downloader.calls.size() == 1; }));
    downloader.succeed();
    // The compile must be over, because a removal asked for while the holder is busy does nothing.
    ASSERT_TRUE(waitUntil([&] { return download.done() && model("audio/v3").phase() == Model::Phase::ready; }));
    testing::ModelsHome::makeFolder(inSupport("nemotron-v1"));

    // Keeps hear() waiting inside the reader, so the removal has a take to wait for.
    builds.holdHearing(true);
    finish(audio.open());
    Running hearing { audio.hear(speech()) };
    ASSERT_TRUE(waitUntil([&] { return builds.hearing(); }));
    ASSERT_FALSE(holder.isBusy());
    // Started without waiting for its end, so that the route can change while the removal is
    // pending.
    Running removing { holder.remove() };
    route("ja");
    // The folder is on disk, so no download is needed and the open ends at once, in failure,
    // though the take is still held.
    ASSERT_TRUE(waitUntil([&] { return model("audio/nemotron-v1").phase() == Model::Phase::failed; }))
        << "the routed model's open did not end while the removal waited";
    builds.holdHearing(false);
    ASSERT_TRUE(waitUntil([&] { return hearing.done() && removing.done(); }));
    (void)finish(audio.read());

    ASSERT_TRUE(waitUntil([&] { return !holder.isBusy(); }));
    EXPECT_EQ(holder.state(), ModelState::missing());
    EXPECT_EQ(holder.following().current(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(inSupport("nemotron-v1")));
    // The log also holds builds that failed, so this shows that building the new model was not
    // even tried.
    for (const Builds::Built& made : builds.built())
        EXPECT_NE(made.folder, QStringLiteral("nemotron-v1"));
    EXPECT_EQ(take(), AudioRecognition::Reading()) << "the recogniser serves nothing after the removal";
}

TEST_F(SpeechHolder, preparesAModelRoutingDoesNotChooseWithoutOpeningIt)
{
    testing::ModelsHome::makeFolder(inSupport("audio-v3"));
    Model& routed = model("audio/v3");
    // The folder is on disk and the model is routed, so prepare() leaves the opening to the
    // follower and builds nothing.
    finish(holder.prepare(routed));
    EXPECT_TRUE(builds.built().empty()) << "the routed model is the follower's";

    // A personal release the user has not switched to yet.
    Model& other
        = models(CatalogModel { QStringLiteral("rel-2"), std::nullopt, Engine::parakeet, Catalog::european(), true },
            ModelKind::speech);
    Running preparing { holder.prepare(other) };
    ASSERT_TRUE(waitUntil([&] { return downloader.calls.size() == 1; }));
    downloader.succeed();
    ASSERT_TRUE(waitUntil([&] { return preparing.done(); }));
    // Ready, yet not current: the model was checked without being put into service.
    EXPECT_EQ(other.phase(), Model::Phase::ready);
    EXPECT_EQ(holder.following().current(), nullptr);
    // Both builds carry an empty name, unlike those of a model that is to serve, and both are made
    // although nothing will read with them.
    EXPECT_EQ(builds.built(),
        (std::vector<Builds::Built> { built("rel-2", ComputeUnits::cpuOnly, Engine::parakeet, ""),
            built("rel-2", ComputeUnits::accelerated, Engine::parakeet, "") }));
    EXPECT_EQ(take(), AudioRecognition::Reading()) << "checking leaves the recogniser alone";
}

TEST_F(SpeechHolder, fallsBackOnlyForAPersonalModelThatDoesNotOpen)
{
    int fellBack = 0;
    holder.fellBack = [&] { ++fellBack; };

    testing::ModelsHome::makeFolder(inSupport("audio-v3"));
    // The folder exists, so the open fails in the reader's build and not for want of files.
    builds.fail(QStringLiteral("audio/v3"));
    finish(holder.download());
    // Only when nothing moves any more does a count of 0 show that the failure of a catalogue
    // model does not call fellBack.
    ASSERT_TRUE(waitUntil([&] { return !holder.following().moving(); }));
    EXPECT_EQ(model("audio/v3").phase(), Model::Phase::failed);
    EXPECT_EQ(holder.state(), ModelState::missing());
    EXPECT_EQ(fellBack, 0);

    testing::ModelsHome::makeFolder(PersonalReleases::folder() + QStringLiteral("/rel-1"));
    builds.fail(QStringLiteral("rel-1"));
    // Chooses the personal release, whose build is set to fail as well; this failure must call
    // fellBack once.
    platform::Defaults::standard().set(QStringLiteral("audioModel"), QStringLiteral("rel-1"));
    Routing::settle();
    ASSERT_TRUE(waitUntil([&] { return fellBack == 1; }));
}

} // namespace
} // namespace veltrin
