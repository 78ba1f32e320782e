#pragma once
// The objects of a take from the press to the kept take, made in the
// composition root's order and wired as it wires them: the X11 key source and
// the shortcut monitor, the Parakeet reader over a tiny model package that
// spells " World." (or the script it is given) whatever it hears, the cursor
// pasting over the test's own X server and accessibility bus, the end of the
// take, the capture over the test's devices and the take switch. The test
// brings the routing, the store, telemetry, the cue player and the
// permissions, which it makes as it needs. Beside them: the end of a take's
// services over a test's own objects (`endOfTakeServices`), and the desktop
// a take is dictated into (`HelloDesk`).

#include "core/SpokenLanguage.hpp"
#include "dictation/AudioFeed.hpp"
#include "dictation/Capture.hpp"
#include "dictation/Cue.hpp"
#include "dictation/Cursor.hpp"
#include "dictation/Dictation.hpp"
#include "dictation/EndOfTake.hpp"
#include "dictation/Hotkey.hpp"
#include "dictation/Surroundings.hpp"
#include "dictation/TakeSwitch.hpp"
#include "dictation/tests/ActiveWindow.hpp"
#include "formatting/FormatModel.hpp"
#include "formatting/SendIt.hpp"
#include "lipreading/VideoReader.hpp"
#include "models/Models.hpp"
#include "models/tests/ScriptedDownloader.hpp"
#include "models/tests/TestRouting.hpp"
#include "platform/clipboard/X11Clipboard.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/dsp/Resampler.hpp"
#include "platform/input/KeyPoster.hpp"
#include "platform/input/XInputKeySource.hpp"
#include "platform/media/DeviceList.hpp"
#include "platform/permissions/PermissionSystem.hpp"
#include "speech/AudioRecognition.hpp"
#include "speech/Parakeet.hpp"
#include "speech/tests/ParakeetScript.hpp"
#include "store/Dataset.hpp"
#include "tests/support/AccessibleApplication.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/Finish.hpp"
#include "tests/support/TestDevices.hpp"
#include "tests/support/XTestKeyboard.hpp"

#include <QThreadPool>

#include <algorithm>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>

namespace veltrin::testing {

// The test's microphone (the sound server's default source, what the
// automatic choice takes) and camera, unplugged when it goes.
struct TakeDevices {
    TakeDevices()
    {
        TestDevice microphone = TestDevices::microphone(QStringLiteral("mic-1"), QStringLiteral("Mic"));
        microphone.isDefault = true;
        devices.plug(microphone);
        devices.plug(TestDevices::camera(QStringLiteral("usb-1"), QStringLiteral("Cam")));
    }
    ~TakeDevices() { devices.unplugAll(); }
    TakeDevices(const TakeDevices&) = delete;
    TakeDevices& operator=(const TakeDevices&) = delete;

    TestDevices& devices = TestDevices::install();
};

// Capture is granted (the devices are the test's own); posting keys is as the
// desktop says.
class CaptureGranted final : public platform::PermissionSystem {
public:
    bool isGranted(platform::Permission permission) override
    {
        return permission != platform::Permission::accessibility
            || platform::PermissionSystem::shared().isGranted(permission);
    }
    void open(const QUrl&) override { }
    bool isSettingsApplication(qint64) override { return false; }
    void activateApplication() override { }
};

// Holds a queue at one of its items until released (at the latest when it goes).
struct Gate {
    std::promise<void> promise;
    bool open = false;
    void hold(platform::SerialQueue& queue)
    {
        queue.async([held = promise.get_future().share()] { held.wait(); });
    }
    void release()
    {
        if (!std::exchange(open, true))
            promise.set_value();
    }
    ~Gate() { release(); }
};

// The end of a take's hooks: the composition root's own reading and
// formatting unless a test gives its own, and otherwise silent, without
// languages and without "send it".
struct EndOfTakeHooks {
    decltype(EndOfTake::Services::read) read = [](AudioRecognition& recogniser) { return recogniser.read(); };
    decltype(EndOfTake::Services::format) format
        = [](FormatModel& holder, QString text) { return holder.format(std::move(text)); };
    decltype(EndOfTake::Services::play) play = [](Cue) {};
    decltype(EndOfTake::Services::languages) languages = [] { return QList<SpokenLanguage> {}; };
    decltype(EndOfTake::Services::sendIt) sendIt = [] { return false; };
    decltype(EndOfTake::Services::rules) rules = [] { return nullptr; };
};

// The services of an end of a take over the objects of `parts`, which bear
// the composition root's names (dictation, audio, reader, surroundings,
// formatModel, dataset, telemetry, cursor and the routing's catalog).
template <class Parts> EndOfTake::Services endOfTakeServices(Parts& parts, EndOfTakeHooks hooks)
{
    return EndOfTake::Services {
        .dictation = parts.dictation,
        .audio = parts.audio,
        .video = parts.reader,
        .surroundings = parts.surroundings,
        .formatModel = parts.formatModel,
        .dataset = parts.dataset,
        .telemetry = parts.telemetry,
        .cursor = parts.cursor,
        .catalog = parts.routed.catalog,
        .read = std::move(hooks.read),
        .format = std::move(hooks.format),
        .play = std::move(hooks.play),
        .languages = std::move(hooks.languages),
        .sendIt = std::move(hooks.sendIt),
        .rules = std::move(hooks.rules),
    };
}

// An end of a take that keeps the task of every take it starts, so that a
// test can wait for all of them to end before the objects they use go.
class TrackedEnd final : public EndOfTake {
public:
    using EndOfTake::EndOfTake;
    platform::TaskHandle start(Handover handover) override
    {
        platform::TaskHandle task = EndOfTake::start(std::move(handover));
        const std::lock_guard lock(m_mutex);
        std::erase_if(m_tasks, [](const platform::TaskHandle& started) { return started.isFinished(); });
        m_tasks.push_back(task);
        return task;
    }
    // Whether every take it started has run to its end.
    [[nodiscard]] bool isSettled() const
    {
        const std::lock_guard lock(m_mutex);
        return std::all_of(
            m_tasks.begin(), m_tasks.end(), [](const platform::TaskHandle& started) { return started.isFinished(); });
    }

private:
    mutable std::mutex m_mutex;
    std::vector<platform::TaskHandle> m_tasks; // guarded by m_mutex
};

// The desktop a take is dictated into: the application in front, its line
// holding "Hello" with the caret at its end, the user's clipboard held by
// another client, and the keyboard that types.
struct HelloDesk {
    // Sets it up; what fell short, or nothing.
    [[nodiscard]] std::string arrange()
    {
        if (!fixture.started())
            return "the accessible application did not start";
        activateWindow(fixture.window());
        fixture.command(QStringLiteral("set line Hello"));
        fixture.command(QStringLiteral("focus line"));
        fixture.command(QStringLiteral("caret line 5"));
        if (!waitUntil([&] {
                const auto focused = platform::Accessibility::shared().focused();
                return focused && platform::Accessibility::shared().caret(*focused) == 5;
            }))
            return "the line's caret never stood at 5";
        if (!user.write(users))
            return "the user's clipboard could not be written";
        if (!keyboard.isConnected())
            return "no XTest on the test's X server";
        keyboard.releaseAll();
        return {};
    }

    AccessibleApplication fixture;
    platform::X11Clipboard user;
    const platform::ClipboardContents users { { "text/plain", "the user's own" } };
    XTestKeyboard keyboard;
};

// A Parakeet package whose joint spells `words` on the first encoder frame
// and "." on the second, whatever was heard.
inline ParakeetScript spelling(const QString& words)
{
    ParakeetScript script;
    script.vocabulary = { { QStringLiteral("1"), words }, { QStringLiteral("2"), QStringLiteral(".") } };
    script.steps = { { 0, Parakeet::blank, { 1 }, { 0 } }, { 1, 1, { 2 }, { 0 } } };
    return script;
}

struct TakeParts {
    struct Given {
        TestRouting& routed;
        Dataset& dataset;
        TelemetrySink& telemetry;
        std::function<void(Cue)> play;
        platform::PermissionSystem& permissions;
        QString model; // where the Parakeet package is written
        ParakeetScript script = spelling(QStringLiteral(" World"));
    };

    explicit TakeParts(Given given)
        : routed(given.routed)
        , dataset(given.dataset)
        , telemetry(given.telemetry)
        , play(std::move(given.play))
        , permissions(given.permissions)
    {
        hotkey.setShortcut(Shortcut::standard());
        formatModel.setOn(false);
        writeParakeet(given.model, given.script);
        finish(audio.use(given.model, platform::ComputeUnits::cpuOnly, Engine::parakeet, QStringLiteral("audio/v3")));
        hotkey.isActive = [this] { return !dictation.isProcessing(); };
        QObject::connect(&dictation, &Dictation::isProcessingChanged, &camera,
            [this] { camera.setProcessing(dictation.isProcessing()); });
    }

    TestRouting& routed;
    Dataset& dataset;
    TelemetrySink& telemetry;
    const std::function<void(Cue)> play;
    platform::PermissionSystem& permissions;
    platform::Defaults& defaults = platform::Defaults::standard();

    Dictation dictation;
    platform::Accessibility& accessibility = platform::Accessibility::shared();
    Surroundings surroundings { accessibility };
    platform::XInputKeySource keys;
    Hotkey hotkey { keys };
    ScriptedDownloader downloader;
    Formatting formatting;
    Models models { Model::Services { downloader, telemetry, platform::ContinuousClock::shared() }, routed.routing };
    FormatModel formatModel { models(FormatModel::model, Downloader::Kind::format), formatting, defaults };
    AudioRecognition audio { defaults, routed.routing };
    platform::SerialQueue pasting { QStringLiteral("cursor.paste") };
    Cursor cursor {
        Cursor::Seams { platform::SystemClipboard::shared(), platform::SystemClipboard::primary(),
            platform::KeyPoster::shared(), accessibility, &platform::FrontApplication::current,
            [] { return platform::PermissionSystem::shared().isGranted(platform::Permission::accessibility); } },
        pasting,
    };
    VideoReader reader;
    SendIt::Shipped rules;
    TrackedEnd endOfTake { endOfTakeServices(*this,
        {
            .play = play,
            .languages = [this] { return SpokenLanguage::picked(routed.catalog, defaults); },
            .sendIt = [this] { return SendIt::isOn(defaults); },
            .rules = [this] { return rules.rules(); },
        }) };
    Capture camera { dictation, audio, reader, telemetry, { platform::DeviceList::shared(), permissions, defaults } };
    TakeSwitch takeSwitch { camera, dictation, surroundings, cursor, endOfTake, hotkey,
        { &platform::FrontApplication::current, accessibility, play } };

    // Holds the shortcut (right Control) over a take of two encoder frames of
    // sound, filmed, and lets go; returns once the take has ended and its
    // caret read has run, with what fell short, or nothing. The capture's
    // frame queue waits while the press is taken, so the take's first sound
    // and picture come after the press on the virtual clock. The caret read
    // starts at the release and the paste joins to whatever it has found by
    // then: the take's speech waits behind the hand-offs until the read is
    // over, as it does when a real model takes its time.
    [[nodiscard]] std::string holdAndRelease(XTestKeyboard& keyboard, FakeClock& clock)
    {
        using namespace std::chrono_literals;
        constexpr quint8 rightControl = 105;
        Gate gate;
        gate.hold(camera.frameQueue());
        keyboard.press(rightControl);
        if (!waitUntil([&] { return camera.isRecording(); }, 30s))
            return "the press started no take";
        clock.advance(100ms);
        gate.release();
        // The take is ready, and the camera's movie holds pictures.
        if (!waitUntil([&] { return dictation.isReady(); }, 60s)) {
            std::ostringstream out;
            out << "the take was never ready: camera " << camera.runs(platform::CaptureKind::camera) << " microphone "
                << camera.runs(platform::CaptureKind::microphone) << " wakes " << dictation.wake().mic << " "
                << dictation.wake().camera;
            return out.str();
        }
        if (!waitUntil(
                [&] {
                    return camera.frameQueue().sync([&] {
                        const Tracking& t = camera.tracking();
                        return t.filming && t.grid && t.grid->seconds() > t.filming->start().seconds();
                    });
                },
                60s))
            return "no pictures filmed";
        Gate reading;
        reading.hold(camera.handOffs());
        const auto heard = [&] { return camera.soundQueue().sync([&] { return camera.tracking().audio.size(); }); };
        const qsizetype before = heard();
        // The script spells its second piece only on the reader's second
        // encoder frame, so the take holds two frames of sound.
        constexpr qsizetype twoFrames
            = 2 * Parakeet::frame * audioFeed::rate / platform::Resampler::outputRate * qsizetype(sizeof(qint16));
        if (!waitUntil([&] { return heard() > before && heard() >= twoFrames; }))
            return "the take's sound stopped at " + std::to_string(heard()) + " bytes";
        clock.advance(1s);
        keyboard.release(rightControl);
        if (!waitUntil([&] { return !camera.isRecording(); }, 30s))
            return "the release finished no take";
        if (!waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 30s))
            return "the caret read never ended";
        reading.release();
        return {};
    }
};

} // namespace veltrin::testing
