#pragma once
// The capture and the take switch over the test's own devices, with the
// speech recogniser scripted, the clipboard and the keys faked, and the end
// of a take replaced by one that keeps what each finished take hands over.

#include "core/AppEnvironment.hpp"
#include "dictation/Capture.hpp"
#include "dictation/Cursor.hpp"
#include "dictation/Dictation.hpp"
#include "dictation/Filming.hpp"
#include "dictation/Hotkey.hpp"
#include "dictation/Surroundings.hpp"
#include "dictation/TakeSwitch.hpp"
#include "dictation/tests/FakeAccessibility.hpp"
#include "dictation/tests/GrantedPermissions.hpp"
#include "dictation/tests/TakeParts.hpp"
#include "formatting/FormatModel.hpp"
#include "lipreading/VideoReader.hpp"
#include "lipreading/VideoTake.hpp"
#include "lipreading/tests/VideoFolders.hpp"
#include "models/Models.hpp"
#include "models/tests/ScriptedDownloader.hpp"
#include "models/tests/TestRouting.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/input/FakeKeySource.hpp"
#include "platform/media/DeviceList.hpp"
#include "platform/permissions/PermissionSystem.hpp"
#include "speech/AudioRecognition.hpp"
#include "speech/Reader.hpp"
#include "store/Dataset.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/Finish.hpp"
#include "tests/support/MovieFile.hpp"
#include "tests/support/RecordingTelemetry.hpp"
#include "tests/support/TemporaryHome.hpp"
#include "tests/support/TestDevices.hpp"

#include <QDir>
#include <QImage>
#include <QThreadPool>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace veltrin::testing {

using platform::CaptureKind;

// A reader that writes down what reaches it, slowly on every other buffer.
class ScriptedReader final : public Reader {
public:
    struct Log {
        std::mutex mutex;
        std::vector<QString> calls; // "open" or "hear"
        std::vector<float> samples;
        std::vector<std::size_t> opened; // where in `samples` each take began
    };

    explicit ScriptedReader(Log& log)
        : m_log(log)
    {
    }

    QString model() const override { return QStringLiteral("scripted"); }
    Instant ran() const override { return platform::ContinuousClock::shared().now(); }
    QString settled() const override { return {}; }
    void warm() override { }
    void forget() override
    {
        const std::lock_guard lock(m_log.mutex);
        m_log.calls.push_back(QStringLiteral("open"));
        m_log.opened.push_back(m_log.samples.size());
    }
    void learn(const QStringList&) override { }
    void prompt(const std::optional<QString>&) override { }
    void hear(std::span<const float> samples) override
    {
        if (m_heard++ % 2 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::lock_guard lock(m_log.mutex);
        m_log.calls.push_back(QStringLiteral("hear"));
        m_log.samples.insert(m_log.samples.end(), samples.begin(), samples.end());
    }
    QString read() override { return {}; }

private:
    Log& m_log;
    int m_heard = 0;
};

// The user's clipboard; counts the reads of its snapshots.
class UserClipboard final : public platform::SystemClipboard {
public:
    qint64 change() override { return 1; }
    std::optional<platform::ClipboardContents> read(const std::function<bool()>&) override
    {
        ++reads;
        return platform::ClipboardContents {};
    }
    std::optional<qint64> write(const platform::ClipboardContents&) override { return 2; }

    std::atomic<int> reads = 0;
};

class Keys final : public platform::KeyPoster {
public:
    bool canPost() override { return true; }
    bool paste(Paste) override
    {
        ++pastes;
        return true;
    }
    bool pressReturn() override { return true; }

    std::atomic<int> pastes = 0;
};

inline QByteArray pcm(std::vector<qint16> samples)
{
    QByteArray bytes(qsizetype(2 * samples.size()), Qt::Uninitialized);
    for (std::size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian(samples[i], bytes.data() + 2 * i);
    return bytes;
}

// An end of a take that keeps what it is handed, and ends the take as the
// program does only when told to.
class HandedOver final : public EndOfTake {
public:
    using EndOfTake::EndOfTake;
    platform::TaskHandle start(Handover handover) override
    {
        ended.push_back(handover);
        return ends ? EndOfTake::start(std::move(handover)) : platform::TaskHandle {};
    }
    std::vector<Handover> ended;
    bool ends = false;
};

class CaptureView : public ::testing::Test {
public:
    CaptureView()
        : devices(TestDevices::install())
    {
        finish(audio.use(QStringLiteral("/models/scripted"), platform::ComputeUnits::cpuOnly, Engine::parakeet,
            QStringLiteral("scripted")));
    }
    ~CaptureView() override { devices.unplugAll(); }

    // The sound server's default source: what automatic choice takes
    // without a built-in microphone.
    static testing::TestDevice defaultMicrophone(const QString& name)
    {
        auto device = TestDevices::microphone(name, name);
        device.isDefault = true;
        return device;
    }

    static double seconds() { return std::chrono::duration<double>(platform::ContinuousClock::shared().now()).count(); }

    void source(const char16_t* raw) { ASSERT_TRUE(defaults.set(QStringLiteral("source"), QString::fromUtf16(raw))); }

    bool runs(bool camera, bool microphone)
    {
        return view.runs(CaptureKind::camera) == camera && view.runs(CaptureKind::microphone) == microphone;
    }

    // A take starts, and its reset has run on the capture's queues.
    void startTake()
    {
        takes.setRecording(true);
        view.frameQueue().sync([] {});
    }

    // The take is dropped, and the capture's queues know.
    void stopTake()
    {
        takes.cancel();
        view.frameQueue().sync([] {});
    }

    // One microphone buffer, as the session hands it over.
    void deliver(const QByteArray& bytes, platform::MediaTime at)
    {
        view.soundQueue().sync([&] { view.captureOutput({ true, true, bytes, at }); });
    }

    testing::TemporaryHome home;
    testing::FakeClock clock;
    testing::UseFakeClock useClock { clock };
    TestDevices& devices;
    platform::DeviceList& list = platform::DeviceList::shared(); // one list for the run, as in the program
    GrantedPermissions permissions;
    platform::Defaults& defaults = platform::Defaults::standard();
    testing::TestRouting routed { defaults };
    testing::RecordingTelemetry telemetry;
    ScriptedReader::Log log;
    AudioRecognition audio { defaults, routed.routing,
        [this](const QString&, platform::ComputeUnits, Engine, const QString&) {
            return std::make_unique<ScriptedReader>(log);
        } };
    Dictation dictation;
    Surroundings surroundings { platform::Accessibility::shared(), [] { return std::nullopt; } };
    testing::ScriptedDownloader downloader;
    Formatting formatting;
    Models models { Model::Services { downloader, telemetry, platform::ContinuousClock::shared() }, routed.routing };
    FormatModel formatModel { models(FormatModel::model, Downloader::Kind::format), formatting, defaults };
    platform::SerialQueue pasting { QStringLiteral("cursor.paste") };
    UserClipboard clipboard;
    Keys keys;
    Cursor cursor { { clipboard, clipboard, keys, platform::Accessibility::shared(), [] { return std::nullopt; },
                        [] { return true; } },
        pasting };
    std::optional<platform::FrontApplication> frontApplication;
    FakeAccessibility accessibility; // what the take reads of the application in front
    std::vector<Cue> cues;
    VideoReader reader;
    Dataset dataset { home.path() + QStringLiteral("/support") };
    HandedOver end { endOfTakeServices(*this, { .play = [this](Cue cue) { cues.push_back(cue); } }) };
    std::vector<EndOfTake::Handover>& ended = end.ended; // what finished takes handed over
    platform::FakeKeySource keySource;
    Hotkey hotkey { keySource };
    Capture view { dictation, audio, reader, telemetry, { list, permissions, defaults } };
    TakeSwitch takes { view, dictation, surroundings, cursor, end, hotkey,
        { [this] { return frontApplication; }, accessibility, [this](Cue cue) { cues.push_back(cue); } } };
};

} // namespace veltrin::testing
