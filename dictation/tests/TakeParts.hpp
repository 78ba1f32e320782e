#pragma once
// The objects of a take from the press to the kept take, made in the
// composition root's order and wired as it wires them: the X11 key source and
// the shortcut monitor, the Parakeet reader over a tiny model package that
// spells " World." whatever it hears, the cursor pasting over the test's own X
// server and accessibility bus, the end of the take, the capture over the
// test's devices and the take switch. The test brings the routing, the store,
// telemetry, the cue player and the permissions, which it makes as it needs.

#include "core/SpokenLanguage.hpp"
#include "dictation/Capture.hpp"
#include "dictation/Cue.hpp"
#include "dictation/Cursor.hpp"
#include "dictation/Dictation.hpp"
#include "dictation/EndOfTake.hpp"
#include "dictation/Hotkey.hpp"
#include "dictation/Surroundings.hpp"
#include "dictation/TakeSwitch.hpp"
#include "formatting/FormatModel.hpp"
#include "formatting/SendIt.hpp"
#include "lipreading/VideoReader.hpp"
#include "models/Models.hpp"
#include "models/tests/ScriptedDownloader.hpp"
#include "models/tests/TestRouting.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/input/KeyPoster.hpp"
#include "platform/input/XInputKeySource.hpp"
#include "platform/media/DeviceList.hpp"
#include "platform/permissions/PermissionSystem.hpp"
#include "speech/AudioRecognition.hpp"
#include "speech/Parakeet.hpp"
#include "speech/tests/ParakeetScript.hpp"
#include "store/Dataset.hpp"
#include "tests/support/Finish.hpp"
#include "tests/support/TestDevices.hpp"

#include <functional>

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

// A Parakeet package whose joint spells " World" on the first encoder frame
// and "." on the second, whatever was heard.
inline ParakeetScript worldScript()
{
    ParakeetScript script;
    script.vocabulary
        = { { QStringLiteral("1"), QStringLiteral(" World") }, { QStringLiteral("2"), QStringLiteral(".") } };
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
        writeParakeet(given.model, worldScript());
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
    EndOfTake endOfTake { EndOfTake::Services {
        .dictation = dictation,
        .audio = audio,
        .video = reader,
        .surroundings = surroundings,
        .formatModel = formatModel,
        .dataset = dataset,
        .telemetry = telemetry,
        .cursor = cursor,
        .catalog = routed.catalog,
        .read = [](AudioRecognition& recogniser) { return recogniser.read(); },
        .format = [](FormatModel& holder, QString text) { return holder.format(std::move(text)); },
        .play = play,
        .languages = [this] { return SpokenLanguage::picked(routed.catalog, defaults); },
        .sendIt = [this] { return SendIt::isOn(defaults); },
        .rules = [this] { return rules.rules(); },
    } };
    Capture camera { dictation, audio, reader, telemetry, { platform::DeviceList::shared(), permissions, defaults } };
    TakeSwitch takeSwitch { camera, dictation, surroundings, cursor, endOfTake, hotkey,
        { &platform::FrontApplication::current, accessibility, play } };
};

} // namespace veltrin::testing
