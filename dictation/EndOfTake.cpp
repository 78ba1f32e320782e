/*
 * Turns the capture of a finished take into pasted text, published state and a stored sample, with
 * one coroutine per take on a queue the takes share. run() passes a single Run through read(),
 * rules(), insert(), publish() and keep(); each step fills in fields that later ones depend on,
 * and a false answer skips the steps after it. The movie is finished alongside. Ends, behind one
 * mutex, counts the takes still under way and holds the callbacks with which hasten() cuts a
 * formatting short.
 */
#include "dictation/EndOfTake.hpp"

#include "catalog/Catalog.hpp"
#include "core/Source.hpp"
#include "core/SpokenLanguage.hpp"
#include "core/TelemetrySink.hpp"
#include "dictation/Cursor.hpp"
#include "dictation/Filming.hpp"
#include "dictation/Surroundings.hpp"
#include "dictation/Tracking.hpp"
#include "formatting/Filler.hpp"
#include "formatting/FormatModel.hpp"
#include "formatting/Joining.hpp"
#include "formatting/SendIt.hpp"
#include "lipreading/VideoTake.hpp"
#include "platform/concurrency/Continuation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/RunOn.hpp"
#include "platform/core/Log.hpp"
#include "speech/AudioRecognition.hpp"
#include "store/Dataset.hpp"
#include "store/Language.hpp"

#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace veltrin {

namespace {

const platform::Log log(QStringLiteral("dictation"));

// Seconds on the continuous clock.
double now()
{
    return std::chrono::duration<double>(platform::ContinuousClock::shared().now()).count();
}

// "dictation_finished"'s "outcome".
enum class Outcome { pasted, copied, unrecognised, unrecorded };
constexpr StoredRawValues<Outcome, 4> outcomes { { u"pasted", u"copied", u"unrecognised", u"unrecorded" } };

} // namespace

// What one take's task computes on its way.
struct EndOfTake::Run {
    Handover take;
    AudioRecognition::Reading speech {};
    VideoReader::Lips chosen {}; // the text that was read and its model
    std::optional<double> recognised {}; // when the chosen text was known; none before
    QString cleaned {};
    // None when no command was looked for or found; an empty string when the command was the whole
    // text. insert() treats the two cases differently.
    std::optional<QString> split {}; // the text before a trailing "send it"
    Formatting::Result formatted {};
    QString context {};
    // None means that nothing reached the application or the clipboard; publish() and keep() take
    // a result with `copied` false as pasted.
    std::optional<Cursor::Result> result {};
    bool commandOnly = false;

    // Also false when there is no text at all, so a take without any text is treated like one read
    // from the lips.
    [[nodiscard]] bool spoken() const { return !speech.text.isEmpty(); }
    // Whether the take's job is still the latest of `dictation`.
    [[nodiscard]] bool isLatest(const Dictation& dictation) const { return dictation.isLatest(take.job); }

    // Reports "dictation_finished", except for a test take.
    void report(
        TelemetrySink& telemetry, Outcome outcome, Mode mode, const std::optional<QString>& sample, bool sendIt) const
    {
        if (take.testing)
            return;
        TelemetrySink::Properties properties {
            { QStringLiteral("outcome"), outcomes.rawValue(outcome) },
            { QStringLiteral("mode"), modes.rawValue(mode) },
            { QStringLiteral("app_id"), take.front },
            { QStringLiteral("send_it"), sendIt },
        };
        // Whole milliseconds, cut off and not rounded: 0.4567 s is reported as 456. The property
        // is left out when the take was never read.
        if (const std::optional<double> seconds = latency())
            properties.emplace(
                QStringLiteral("latency_ms"), TelemetrySink::Value::integer(qint64(std::trunc(*seconds * 1000))));
        if (sample)
            properties.emplace(QStringLiteral("sample_id"), *sample);
        telemetry.event(QStringLiteral("dictation_finished"), std::move(properties));
    }
    // Recognised - release, in seconds; none before the take was read.
    [[nodiscard]] std::optional<double> latency() const
    {
        if (!recognised)
            return std::nullopt;
        return *recognised - take.release;
    }

    // What the store keeps of the take.
    [[nodiscard]] Take kept(const Catalog& catalog, QList<SpokenLanguage> languages, std::optional<QString> video) const
    {
        // The recogniser's `text` can differ from what it `heard`; the difference decides below
        // what is stored as the formatted text.
        const bool filtered = spoken() && speech.text != speech.heard;
        const QString& text = chosen.text;
        Take kept;
        kept.audio = take.pcm;
        kept.offset = take.offset;
        // Moves the wall-clock press forward by the delay until capture began, measured on the
        // continuous clock: held 10.0 and started 10.25 give a time 250 ms after the press.
        kept.recordedAt = take.pressedAt.addMSecs(std::llround((take.started - take.held) * 1000));
        kept.duration = take.release - take.started;
        kept.mode = source::rawValues.rawValue(spoken() ? Source::audio : Source::video);
        kept.appId = take.front;
        kept.context = context;
        kept.output = spoken() ? speech.heard : text;
        kept.model = chosen.model;
        // An empty `formatted` stands for "same as the input", so it is stored only when no
        // formatting ran, the speech was not filtered and the text equals what would have been
        // formatted. When filtered speech ends with no formatted text, as for a lone command, the
        // text that was read is stored instead.
        if (filtered && formatted.text.isEmpty())
            kept.formatted = text;
        else if (!formatted.took && !filtered && formatted.text == split.value_or(cleaned))
            kept.formatted = QString();
        else
            kept.formatted = formatted.text;
        kept.words = count(text);
        kept.languages = std::move(languages);
        kept.engine = catalog.engine(chosen.model);
        kept.video = std::move(video);
        return kept;
    }
};

// The finishing of the take's movie, which runs alongside the rest as a child
// task of the take's with a stop token of its own: stopped before it starts,
// it leaves the movie unfinished; stopped while it runs, it gives no file.
class EndOfTake::Movie {
public:
    // Starts the finishing at once. Without a movie the continuation is resumed here with no file,
    // so that path() and end() do not wait for a task that was never spawned.
    Movie(std::shared_ptr<Filming> movie, platform::Executor& on)
    {
        if (!movie) {
            m_done.resume(std::nullopt);
            return;
        }
        m_task = platform::spawn(
            on, [movie = std::move(movie), done = m_done](std::stop_token token) mutable -> QCoro::Task<> {
                std::optional<QString> path;
                if (!token.stop_requested())
                    path = co_await movie->finish();
                // The stop may have come while finish() was suspended, so the token is asked again
                // and a file that is already complete is withheld.
                if (token.stop_requested())
                    path.reset();
                // Reached after a stop as well: end() cancels and then waits on this very
                // continuation.
                done.resume(std::move(path));
            });
    }

    // The finished movie's file, or none.
    QCoro::Task<std::optional<QString>> path()
    {
        // Set before the wait, so that end() neither cancels a finishing whose file was asked for
        // nor awaits the continuation a second time.
        m_awaited = true;
        co_return co_await m_done;
    }
    // Stops the finishing when its file was not asked for, and waits for it to end.
    QCoro::Task<> end()
    {
        if (m_awaited)
            co_return;
        m_task.cancel();
        co_await path();
    }

private:
    platform::Continuation<std::optional<QString>> m_done;
    platform::TaskHandle m_task;
    bool m_awaited = false;
};

// The takes in their end, and the formattings that hasten() gives up.
struct EndOfTake::Ends {
    std::mutex mutex;
    int count = 0; // guarded by mutex
    bool hastened = false; // guarded by mutex
    std::vector<platform::Continuation<>> idle; // guarded by mutex: resumed when count reaches 0
    std::map<quint64, std::function<void()>> formatting; // guarded by mutex: each gives one up
    quint64 next = 0; // guarded by mutex

    // Called once for each ending() by the deleter of its shared pointer. The waiters are moved
    // out under the lock and resumed after it is released, because a resumed task may come back
    // for the same mutex.
    void leave()
    {
        std::vector<platform::Continuation<>> resumed;
        {
            const std::lock_guard lock(mutex);
            if (--count == 0)
                resumed.swap(idle);
        }
        for (platform::Continuation<>& waiting : resumed)
            waiting.resume();
    }
};

namespace {

// A formatting and its giving up, whichever comes first.
struct FormattingRace {
    // Whoever exchanges this from false to true first resumes `done`; the loser's result or error
    // is dropped. `done` is thus resumed once, even when the formatting and hasten() settle at the
    // same moment.
    std::atomic<bool> settled = false;
    platform::Continuation<Formatting::Result> done;

    void settle(Formatting::Result result)
    {
        if (!settled.exchange(true))
            done.resume(std::move(result));
    }
    void fail(std::exception_ptr error)
    {
        if (!settled.exchange(true))
            done.fail(std::move(error));
    }
};

} // namespace

EndOfTake::EndOfTake(Services services)
    : m_services(std::move(services))
    , m_ends(std::make_shared<Ends>())
{
}

// The count goes up before the pointer exists, so an ended() called straight after this already
// waits. The deleter owns a reference to Ends, which lets an Ending outlive this object.
EndOfTake::Ending EndOfTake::ending()
{
    {
        const std::lock_guard lock(m_ends->mutex);
        ++m_ends->count;
    }
    // Points at the count it takes part in, and leaves it when the last copy goes.
    return Ending(m_ends.get(), [ends = m_ends](const void*) { ends->leave(); });
}

int EndOfTake::inEnd() const
{
    const std::lock_guard lock(m_ends->mutex);
    return m_ends->count;
}

// Setting the flag and taking the callbacks under one lock leaves no gap: a formatting is either
// registered already and given up here, or format() sees the flag and does not start one.
void EndOfTake::hasten()
{
    std::map<quint64, std::function<void()>> givenUp;
    {
        const std::lock_guard lock(m_ends->mutex);
        m_ends->hastened = true;
        givenUp.swap(m_ends->formatting);
    }
    // Run without the lock, since each callback resumes a take that locks the mutex itself to
    // erase its entry.
    for (auto& [id, giveUp] : givenUp)
        giveUp();
}

// The count is checked and the waiter registered under one lock; otherwise the last take could
// leave in between and the waiter would not be resumed.
QCoro::Task<> EndOfTake::ended()
{
    platform::Continuation<> idle;
    {
        const std::lock_guard lock(m_ends->mutex);
        if (m_ends->count == 0)
            co_return;
        m_ends->idle.push_back(idle);
    }
    co_await idle;
}

EndOfTake::~EndOfTake() = default;

// The handover is moved out of the shared pointer when the task runs, so the task's body can run
// only once. Its Ending then lives in the frame of run(), which keeps the take counted until run()
// is over.
platform::TaskHandle EndOfTake::start(Handover handover)
{
    auto shared = std::make_shared<Handover>(std::move(handover));
    return platform::spawn(
        m_queue, [this, shared](std::stop_token token) -> QCoro::Task<> { co_await run(std::move(*shared), token); });
}

// The stop token is not read: what makes a take stop early here is the check that its job is still
// the latest.
QCoro::Task<> EndOfTake::run(Handover handover, std::stop_token)
{
    Run run { std::move(handover) };
    if (run.take.unheard) {
        TelemetrySink::Properties properties;
        if (!run.take.unheard->isEmpty())
            properties.emplace(QStringLiteral("microphone"), *run.take.unheard);
        log.error(run.take.unheard->isEmpty()
                ? QStringLiteral("microphone gave no sound: no microphone found")
                : QStringLiteral("microphone gave no sound: “%1”").arg(*run.take.unheard));
        m_services.telemetry.log(
            TelemetrySink::Level::error, QStringLiteral("microphone gave no sound"), std::move(properties));
    }
    // With neither audio nor readable mouth crops there is nothing to recognise. This way out
    // comes before Movie is made, so no finishing is started.
    if (!run.take.heard && !run.take.usable) {
        co_await unrecorded(run);
        co_return;
    }
    Movie movie(run.take.movie, m_queue);
    // The order matters: publish() needs the result of insert(), and keep() must not run for a
    // take that publish() found to be stale.
    if (co_await read(run)) {
        rules(run);
        if (co_await insert(run) && co_await publish(run))
            co_await keep(run, movie);
    }
    // Returns at once when keep() has already taken the file; on the other ways out it stops the
    // finishing and waits for it.
    co_await movie.end();
}

// Enters the latency under audio or video, the other staying none. Before recognition latency() is
// none, so an unrecorded take gives neither; a take read without finding text enters its latency
// under video.
void EndOfTake::measure(const Run& run, std::optional<double> formatting) const
{
    std::optional<double> audio;
    std::optional<double> video;
    if (run.spoken())
        audio = run.latency();
    else
        video = run.latency();
    m_services.dataset.measure(run.take.wake.mic, run.take.wake.camera, audio, video, formatting);
}

QCoro::Task<> EndOfTake::unrecorded(Run& run)
{
    const Handover& take = run.take;
    auto& services = m_services;
    run.report(services.telemetry, Outcome::unrecorded, take.mode, std::nullopt, false);
    services.cursor.drop();
    measure(run, std::nullopt);
    // May capture by reference because the coroutine stays suspended, with its frame alive, until
    // the main queue has run this. The job is compared again there, as a newer take may have begun
    // in the meantime.
    auto publish = [&take, &dictation = services.dictation] {
        if (dictation.job() != take.job)
            return;
        if (take.unheard)
            dictation.setCompletion(DictationCompletion::unheard(*take.unheard));
        dictation.setProcessing(false);
        dictation.setAnswer(Dictation::Answer { take.job, Dictation::Unrecorded {} });
    };
    co_await platform::runOn(platform::MainQueue::shared(), std::move(publish));
}

QCoro::Task<bool> EndOfTake::read(Run& run)
{
    Handover& take = run.take;
    auto& services = m_services;

    // The rest of the take's hearing has to be over before the speech is read.
    if (take.reading)
        co_await take.reading->done();
    if (take.heard)
        run.speech = co_await services.read(services.audio);
    // The lips are a fallback for empty speech. In the other case the streaming lip-reading take
    // is cancelled, since its text will not be used; with empty speech and no usable crops the
    // chosen text stays empty and the take goes out as unrecognised.
    if (run.speech.text.isEmpty() && take.usable) {
        run.chosen = co_await services.video.read(take.clip, take.take);
    } else {
        if (take.take)
            take.take->cancel();
        run.chosen = VideoReader::Lips { run.speech.text, run.speech.model };
    }
    // Taken before the staleness check and before any formatting, so the latency covers only the
    // time from release to recognised text.
    run.recognised = now();
    if (!run.isLatest(services.dictation))
        co_return false;
    if (!run.chosen.text.isEmpty())
        co_return true;

    run.report(services.telemetry, Outcome::unrecognised, take.mode, std::nullopt, false);
    measure(run, std::nullopt);
    services.cursor.drop();
    auto publish = [&take, &services] {
        if (services.dictation.job() != take.job)
            return;
        if (take.unheard)
            services.dictation.setCompletion(DictationCompletion::unheard(*take.unheard));
        services.dictation.setProcessing(false);
        services.dictation.setAnswer(Dictation::Answer { take.job, Dictation::Unrecognised {} });
        services.play(Cue::cancel);
    };
    co_await platform::runOn(platform::MainQueue::shared(), std::move(publish));
    co_return false;
}

void EndOfTake::rules(Run& run) const
{
    const auto& services = m_services;
    run.cleaned = Filler::strip(run.chosen.text);
    // Leaves `split` none, so for a test take a spoken command stays in the text as ordinary
    // words.
    if (!services.sendIt() || run.take.testing)
        return;
    QStringList codes;
    for (const SpokenLanguage& language : services.languages())
        codes.append(language.code());
    // The command is looked for in English when the user has no dictation languages set.
    if (codes.isEmpty())
        codes.append(QStringLiteral("en"));
    run.split = SendIt::split(run.cleaned, codes, services.rules());
}

QCoro::Task<bool> EndOfTake::insert(Run& run)
{
    const Handover& take = run.take;
    auto& services = m_services;
    Dictation& dictation = services.dictation;
    // Posted without waiting, so that the paste is not held up. The job and the words are captured
    // by value because the block may run after this coroutine has moved on.
    auto answer = [&take, &dictation](const QString& words) {
        platform::MainQueue::async([dictation = &dictation, job = take.job, words] {
            if (dictation->job() == job)
                dictation->setAnswer(Dictation::Answer { job, Dictation::Words { words } });
        });
    };
    // Told apart from a missing split: a lone "send it" leaves "" before it, while "see you, send
    // it" leaves text to format and paste.
    run.commandOnly = run.split && run.split->isEmpty();
    if (run.commandOnly) {
        measure(run, std::nullopt);
        if (!run.isLatest(dictation))
            co_return false;
        run.context = services.surroundings.text();
        answer(QString());
        services.cursor.drop();
        // Without the trust to post keys Return cannot be pressed: nothing was done.
        if (services.cursor.isTrusted()) {
            services.cursor.send(take.front);
            // Nothing was pasted, but a result that is not copied lets the later steps count the
            // pressed key as a success.
            run.result = Cursor::Result { false };
        }
        co_return run.isLatest(dictation);
    }

    run.formatted = co_await format(run.split.value_or(run.cleaned));
    // Comes before the staleness check, so the timings of a take that has gone stale during
    // formatting are still recorded.
    measure(run, run.formatted.took);
    if (!run.isLatest(dictation))
        co_return false;
    run.context = services.surroundings.text();
    answer(run.formatted.text);
    if (!run.formatted.text.isEmpty() && !take.testing) {
        const QString joined = Joining::joined(run.formatted.text, take.caret.settled(),
            take.terminal      ? Joining::Target::terminal
                : take.unknown ? Joining::Target::unknown
                               : Joining::Target::field);
        // Naming the front application is what asks the cursor to send after the paste; without a
        // found command it gets none.
        const std::optional<QString> sending = run.split ? std::optional(take.front) : std::nullopt;
        // Lets the cursor pass each guarded step through whileLatest(), which covers a take that
        // goes stale after the check above, while the insertion is suspended.
        auto isCurrent = [dictation = &dictation, job = take.job](
                             const std::function<void()>& step) { return dictation->whileLatest(job, step); };
        run.result = co_await services.cursor.insert(joined, sending, std::move(isCurrent));
    } else {
        services.cursor.drop();
        // A test take with text pastes nothing yet counts as pasted. Empty formatted text leaves
        // the result none, on which publish() and keep() rely.
        if (!run.formatted.text.isEmpty())
            run.result = Cursor::Result { false };
    }
    co_return run.isLatest(dictation);
}

// Races the formatting, in a task of its own, against a callback that hasten() can call. Once
// hastened, the input comes back at once with no duration, so no formatting time is measured.
QCoro::Task<Formatting::Result> EndOfTake::format(QString input)
{
    // What a formatting that missed its deadline gives: the text as the
    // formatting model holder hands it on unformatted.
    auto unformatted = [input](std::optional<double> took) {
        return Formatting::Result { FormatModel::unformatted(input), took };
    };
    auto race = std::make_shared<FormattingRace>();
    quint64 id = 0;
    {
        const std::lock_guard lock(m_ends->mutex);
        if (m_ends->hastened)
            co_return unformatted(std::nullopt);
        id = m_ends->next++;
        // A given-up formatting reports the time it had run: registered at 100.0 and given up at
        // 100.8, it took 0.8 s.
        m_ends->formatting.emplace(
            id, [race, unformatted, began = now()] { race->settle(unformatted(now() - began)); });
    }
    // Holds the race by shared pointer, because after a giving up this task runs on when the
    // awaiting coroutine has already left.
    platform::spawn(m_queue, [this, race, input](std::stop_token) -> QCoro::Task<> {
        try {
            race->settle(co_await m_services.format(m_services.formatModel, input));
        } catch (...) {
            race->fail(std::current_exception());
        }
    });
    // Runs on failure too. After hasten() has swapped the map away, the id is no longer there and
    // the erase does nothing.
    const auto forget = qScopeGuard([ends = m_ends, id] {
        const std::lock_guard lock(ends->mutex);
        ends->formatting.erase(id);
    });
    co_return co_await race->done;
}

QCoro::Task<bool> EndOfTake::publish(Run& run)
{
    auto& services = m_services;
    auto publish = [&run, &services] {
        Dictation& dictation = services.dictation;
        if (dictation.job() != run.take.job)
            return false;
        // The order is a precedence: "copied" hides the silent microphone, which in turn hides
        // "pasted". With no result and a working microphone the completion is cleared.
        if (run.result && run.result->copied)
            dictation.setCompletion(DictationCompletion::copied);
        else if (run.take.unheard)
            dictation.setCompletion(DictationCompletion::unheard(*run.take.unheard));
        else
            dictation.setCompletion(run.result ? std::optional(DictationCompletion::pasted) : std::nullopt);
        dictation.setProcessing(false);
        // Where there was something to insert, a missing or merely copied result plays the error
        // cue; a text that formatting left empty plays the cancel cue instead.
        if (run.commandOnly || !run.formatted.text.isEmpty()) {
            if (!run.result || run.result->copied)
                services.play(Cue::error);
        } else {
            services.play(Cue::cancel);
        }
        return true;
    };
    co_return co_await platform::runOn(platform::MainQueue::shared(), std::move(publish));
}

QCoro::Task<> EndOfTake::keep(Run& run, Movie& movie)
{
    const Handover& take = run.take;
    auto& services = m_services;
    // Waits for the movie, as the store takes its file together with the take. This comes after
    // publish(), so the user does not wait for it.
    std::optional<QString> video = co_await movie.path();
    const std::optional<QString> sample
        = co_await services.dataset.keep(run.kept(services.catalog, services.languages(), std::move(video)));

    const bool inserted = run.result.has_value();
    const bool empty = !run.commandOnly && run.formatted.text.isEmpty();
    // Text that could not be inserted is neither `inserted` nor `empty`, and is kept without a
    // report. `empty` is tested first below because the result is none in that case and must not
    // be dereferenced.
    if (inserted || empty) {
        Outcome outcome = Outcome::pasted;
        if (empty)
            outcome = Outcome::unrecognised;
        else if (run.result->copied)
            outcome = Outcome::copied;
        run.report(
            services.telemetry, outcome, run.spoken() ? Mode::audio : Mode::video, sample, run.split.has_value());
    }

    auto counted = [this, &take, inserted] {
        Dictation& dictation = m_services.dictation;
        dictation.setKept(dictation.kept() + 1);
        // A separate task, so that keep() does not wait for the check. It copies the hook and the
        // job, as the Run may be gone by the time it resumes; `finished` is called only for an
        // inserted take that is no test.
        platform::spawn(platform::MainQueue::shared(),
            [check = check, dictation = &dictation, job = take.job, finishes = inserted && !take.testing](
                std::stop_token) -> QCoro::Task<> {
                bool earned = false;
                if (check)
                    earned = co_await check(true);
                if (finishes && dictation->finished)
                    dictation->finished(job, earned);
            });
        if (prepare) {
            platform::spawn(platform::MainQueue::shared(),
                [prepare = prepare, front = take.front](std::stop_token) -> QCoro::Task<> {
                    QList<QString> ids { front };
                    co_await prepare(std::move(ids));
                });
        }
    };
    co_await platform::runOn(platform::MainQueue::shared(), std::move(counted));
}

} // namespace veltrin
