#pragma once
// The end of a take: what a finished take turns into. The take switch hands
// everything the take captured over (Handover), and the objects it works
// with are the end's own (Services); one task per take then reads
// the speech text (or, when it is empty and the camera saw enough of the
// mouth, the lip-reading text), strips fillers, applies "send it", formats the
// text, joins it to the characters before the caret and pastes it; it then
// publishes the outcome on `Dictation`, plays a cue when something went wrong,
// keeps the take in the store with its audio and movie, records its timings,
// reports "dictation_finished", counts the take and runs the achievement check.
//
// Ways out, one per take (the outcome on `Dictation` and what follows):
//
//   | way out             | answer        | completion | cue    | kept | "dictation_finished" |
//   |---------------------|---------------|------------|--------|------|----------------------|
//   | nothing captured    | unrecorded    | unchanged  | none   | no   | "unrecorded"         |
//   | no text             | unrecognised  | unchanged  | cancel | no   | "unrecognised"       |
//   | text pasted         | words(text)   | pasted     | none   | yes  | "pasted"             |
//   | text only copied    | words(text)   | copied     | error  | yes  | "copied"             |
//   | command only        | words("")     | pasted     | none   | yes  | "pasted"             |
//   | nothing inserted    | words(text)   | absent     | error  | yes  | none                 |
//   | formatted text ""   | words("")     | absent     | cancel | yes  | "unrecognised"       |
//   | test take with text | words(text)   | pasted     | none   | yes  | none                 |
//   | stale               | unchanged     | unchanged  | none   | no   | none                 |
//
// "Nothing inserted" is a paste that failed (the clipboard write), or a
// command-only take while the program is not trusted to post keys: Return
// could not be pressed, so the take does not count as pasted.
//
// A take that the microphone gave no sound at all (`unheard`) is logged once,
// "microphone gave no sound" at level error with the microphone's name, in
// the telemetry and on the program's log, and
// whichever way it goes out, its completion says so
// (DictationCompletion::unheard), unless its text was only copied: "Copied"
// asks more of the user. It has no audio, so it is never kept as a take with
// sound.
//
// - Each take runs as one task on the queue "dictation.end"; takes interleave
//   only at awaits. The task touches `Dictation` only on the main thread (the
//   publication, the outcome of a take without text, the answer, the count);
//   off it, it only asks Dictation::isLatest().
// - Staleness: after recognition, before and after the paste, and once more
//   on the main thread, the task checks that its job is still the latest; a
//   take that is not (the watchdog gave it up) stops there without
//   publishing, pasting or keeping anything. The paste keys themselves go
//   only while the job is the latest (Dictation::whileLatest), so a take
//   given up never pastes, however late its text comes.
// - The movie is finished alongside the rest, as a child task with a stop
//   token of its own; every way out waits for it, and every way out that
//   does not keep the take stops it first. The writer lives until the store
//   has taken its file.
// - The achievement check and the preparation of the front application's icon
//   run only when the composition root has set them; without a check,
//   `Dictation::finished` hears that no badge was earned.
// - Every hook of Services is required; the composition root passes each.
// - The way out of the program: a take is in its end from its release (the
//   take switch takes an Ending for it then) until its task's last step.
//   hasten() makes every take end without formatting from then on (a
//   formatting under way is given up, and the take goes on with its
//   unformatted text, as when the formatting misses its deadline), so that
//   it is pasted and kept soon; ended() waits until no take is in its end.
//   So that it can be given up, a take's formatting runs as a task of its
//   own on "dictation.end", which the take awaits; given up, it runs on to
//   its own end and its answer is dropped.
// - Nothing here fails for the caller: the store keeps its failures to
//   itself, a failing lip-reading read is an empty text.

#include "dictation/Caret.hpp"
#include "dictation/Cue.hpp"
#include "dictation/Dictation.hpp"
// moc cannot parse the C++20 library headers these bring in (<span>); it needs
// none of them, as no signal or slot uses their types.
#ifndef Q_MOC_RUN
#include "formatting/Formatting.hpp"
#include "lipreading/VideoRecognition.hpp"
#include "speech/AudioRecognition.hpp"
#endif
#include "lipreading/VideoReader.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "schemas/StoredEnumeration.hpp"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace veltrin {

class Catalog;
class Cursor;
class Dataset;
class Filming;
class FormatModel;
class HandOff;
class SpokenLanguage;
class Surroundings;
class TelemetrySink;
class VideoTake;

namespace SendIt {
struct Rules;
}

// Not final: the capture's tests stand in for start() to see what a take hands over.
class EndOfTake {
public:
    // The capture mode of a take ("both", or "audio" when the input source is
    // audio), and the source of a kept take's text ("audio" from speech,
    // "video" from the lips), as "dictation_finished" reports them.
    enum class Mode { both, audio, video };
    static constexpr StoredRawValues<Mode, 3> modes { { u"both", u"audio", u"video" } };

    // Held while a take is in its end: from the release until the take's
    // task is over, wherever the take is handed on (copies share one).
    using Ending = std::shared_ptr<const void>;

    // Everything a finished take hands over. Times are seconds on the
    // continuous clock.
    struct Handover {
        int job = 0; // from Dictation::advance() at the release
        double release = 0; // when the switch turned off
        double started = 0; // when the first capture device delivered (the press when none did)
        double held = 0; // the press
        QDateTime pressedAt; // the press, on the wall clock
        Dictation::Wake wake; // as it was at the release
        Mode mode = Mode::both; // the capture mode: `audio` when the input source is audio
        bool testing = false; // Dictation::isTesting() at the release
        QString front; // the application in front at the press
        bool terminal = false; // that application is a terminal
        bool unknown = false; // nothing names it: there is none, it has no id, or no desktop entry names its id
        Caret caret; // the characters before the caret, read from the press on
        bool heard = false; // the take's audio is not empty
        bool usable = false; // the mouth crops can be read
        VideoRecognition::Clip clip; // the take's mouth crops
        std::shared_ptr<VideoTake> take; // the streaming lip-reading take, or none
        std::shared_ptr<Filming> movie; // the take's movie writer, or none
        double offset = 0; // seconds from the start of the audio to the start of the movie
        QByteArray pcm; // 16-bit samples at Dataset::rate, mono
        std::shared_ptr<HandOff> reading; // the tail of the take's hearing, or none
        Ending ending; // from ending() at the release; none for a take nobody waits for
        // The microphone gave the take no buffer at all: its name (empty
        // when the take had none); none when it gave sound.
        std::optional<QString> unheard;
    };

    // What the task works with: the session state the take publishes on,
    // the recognisers that read it, the reader of the text around the caret,
    // the formatting model's holder, the store, the telemetry sink and the
    // cursor that pastes; all outlive the object.
    struct Services {
        Dictation& dictation;
        AudioRecognition& audio;
        VideoReader& video;
        Surroundings& surroundings;
        FormatModel& formatModel;
        Dataset& dataset;
        TelemetrySink& telemetry;
        Cursor& cursor;
        const Catalog& catalog; // the engine of a kept take's model
        // Ends the take's speech (AudioRecognition::read()).
        std::function<QCoro::Task<AudioRecognition::Reading>(AudioRecognition& audio)> read;
        // Formats a text (FormatModel::format()).
        std::function<QCoro::Task<Formatting::Result>(FormatModel& model, QString text)> format;
        // Plays a cue; main thread.
        std::function<void(Cue)> play;
        // The user's dictation languages; any thread.
        std::function<QList<SpokenLanguage>()> languages;
        // Whether "send it" is on; any thread.
        std::function<bool()> sendIt;
        // The rules "send it" is found by (none: never found); any thread.
        std::function<const SendIt::Rules*()> rules;
    };

    explicit EndOfTake(Services services);
    virtual ~EndOfTake();
    EndOfTake(const EndOfTake&) = delete;
    EndOfTake& operator=(const EndOfTake&) = delete;

    // Starts the end of a take on "dictation.end", on a later turn; returns
    // at once. Any thread (the frame queue hands takes over).
    virtual platform::TaskHandle start(Handover handover);

    // A take in its end from now until the answer and its copies are gone; any thread.
    [[nodiscard]] Ending ending();
    // How many takes are in their end now; any thread.
    [[nodiscard]] int inEnd() const;
    // From now on every take ends without formatting; a formatting under
    // way is given up. Any thread; for the rest of the object's life.
    void hasten();
    // Resumes, on the awaiting executor, once no take is in its end (at once
    // when none is).
    [[nodiscard]] QCoro::Task<> ended();

    // Set by the composition root; main thread. The achievement check, told
    // whether to announce a new badge; true when a badge was new.
    std::function<QCoro::Task<bool>(bool announcing)> check;
    // Loads the names and icons of these applications for the history.
    std::function<QCoro::Task<>(QList<QString> ids)> prepare;

private:
    struct Run;
    class Movie;
    struct Ends;

    QCoro::Task<> run(Handover handover, std::stop_token token);
    // The ways out, in the order a take meets them (see the table). Each
    // answers false when the take stops there: stale, or out by its own way.
    // Nothing captured.
    QCoro::Task<> unrecorded(Run& run);
    // The speech text, else the lip-reading text; no text.
    QCoro::Task<bool> read(Run& run);
    // Fillers stripped, and "send it" looked for.
    void rules(Run& run) const;
    // The command alone, or the formatted text pasted.
    QCoro::Task<bool> insert(Run& run);
    // The formatting of `input`, or its unformatted text once hastened.
    QCoro::Task<Formatting::Result> format(QString input);
    // The outcome on `Dictation` and the cue, on the main thread.
    QCoro::Task<bool> publish(Run& run);
    // The take kept, reported, counted and checked.
    QCoro::Task<> keep(Run& run, Movie& movie);
    // The take's timings: the wakes, the recognition's latency once it was
    // read, and the formatting's when it ran.
    void measure(const Run& run, std::optional<double> formatting) const;

    Services m_services;
    std::shared_ptr<Ends> m_ends; // shared with the Endings it hands out
    // Last, so that it drains before the rest goes.
    platform::SerialQueue m_queue { QStringLiteral("dictation.end") };
};

} // namespace veltrin
