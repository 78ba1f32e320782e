#include "dictation/EndOfTake.hpp"

#include "catalog/Catalog.hpp"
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
#include "speech/AudioRecognition.hpp"
#include "store/Dataset.hpp"
#include "store/Language.hpp"

#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

namespace veltrin {

namespace {

// Seconds on the continuous clock.
double now()
{
    return std::chrono::duration<double>(platform::ContinuousClock::shared().now()).count();
}

// The stored value of "dictation_finished"'s "outcome".
enum class Outcome { pasted, copied, unrecognised, unrecorded };

QString rawValue(Outcome outcome)
{
    switch (outcome) {
    case Outcome::pasted:
        return QStringLiteral("pasted");
    case Outcome::copied:
        return QStringLiteral("copied");
    case Outcome::unrecognised:
        return QStringLiteral("unrecognised");
    case Outcome::unrecorded:
        break;
    }
    return QStringLiteral("unrecorded");
}

} // namespace

// What one take's task computes on its way.
struct EndOfTake::Run {
    Handover take;
    AudioRecognition::Reading speech {};
    Lips chosen {}; // the text that was read and its model
    double recognised = 0; // when the chosen text was known
    QString cleaned {};
    std::optional<QString> split {}; // the text before a trailing "send it"
    Formatting::Result formatted {};
    QString context {};
    std::optional<Cursor::Result> result {};
    bool commandOnly = false;

    [[nodiscard]] bool isLatest() const { return take.dictation.isLatest(take.job); }

    // Reports "dictation_finished", except for a test take.
    void report(TelemetrySink& telemetry, Outcome outcome, const QString& mode, std::optional<double> latency,
        const std::optional<QString>& sample, bool sendIt) const
    {
        if (take.testing)
            return;
        TelemetrySink::Properties properties {
            { QStringLiteral("outcome"), rawValue(outcome) },
            { QStringLiteral("mode"), mode },
            { QStringLiteral("app_id"), take.front },
            { QStringLiteral("send_it"), sendIt },
        };
        if (latency)
            properties.emplace(
                QStringLiteral("latency_ms"), TelemetrySink::Value::integer(qint64(std::trunc(*latency * 1000))));
        if (sample)
            properties.emplace(QStringLiteral("sample_id"), *sample);
        telemetry.event(QStringLiteral("dictation_finished"), std::move(properties));
    }
    // Recognised - release, in seconds.
    [[nodiscard]] double latency() const { return recognised - take.release; }
    // The latency as the audio latency when speech gave the text, else as the video latency.
    [[nodiscard]] std::pair<std::optional<double>, std::optional<double>> latencies() const
    {
        if (!speech.text.isEmpty())
            return { latency(), std::nullopt };
        return { std::nullopt, latency() };
    }
};

// The finishing of the take's movie, which runs alongside the rest as a child
// task of the take's with a stop token of its own: stopped before it starts,
// it leaves the movie unfinished; stopped while it runs, it gives no file.
class EndOfTake::Movie {
public:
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
                if (token.stop_requested())
                    path.reset();
                done.resume(std::move(path));
            });
    }

    // The finished movie's file, or none.
    QCoro::Task<std::optional<QString>> path()
    {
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

EndOfTake::EndOfTake(Services services)
    : m_services(std::move(services))
{
    if (!m_services.read)
        m_services.read = [](AudioRecognition& audio) { return audio.read(); };
    if (!m_services.format)
        m_services.format = [](FormatModel& model, QString text) { return model.format(std::move(text)); };
    if (!m_services.languages)
        m_services.languages = &SpokenLanguage::picked;
    if (!m_services.sendIt)
        m_services.sendIt = &SendIt::isOn;
    if (!m_services.rules)
        m_services.rules = &SendIt::shipped;
}

EndOfTake::~EndOfTake() = default;

platform::TaskHandle EndOfTake::start(Handover handover)
{
    auto shared = std::make_shared<Handover>(std::move(handover));
    return platform::spawn(
        m_queue, [this, shared](std::stop_token token) -> QCoro::Task<> { co_await run(std::move(*shared), token); });
}

QCoro::Task<> EndOfTake::run(Handover handover, std::stop_token)
{
    Run run { std::move(handover) };
    Handover& take = run.take;
    auto& services = m_services;

    if (!take.heard && !take.usable) {
        run.report(services.telemetry, Outcome::unrecorded, take.mode, std::nullopt, std::nullopt, false);
        services.cursor.drop();
        services.dataset.measure(take.wake.mic, take.wake.camera, std::nullopt, std::nullopt, std::nullopt);
        auto publish = [&take] {
            if (take.dictation.job() != take.job)
                return;
            take.dictation.setProcessing(false);
            take.dictation.setAnswer(Dictation::Answer { take.job, Dictation::Unrecorded {} });
        };
        co_await platform::runOn(platform::MainQueue::shared(), std::move(publish));
        co_return;
    }

    Movie movie(take.movie, m_queue);
    co_await recognise(run, movie);
    co_await movie.end();
}

QCoro::Task<> EndOfTake::recognise(Run& run, Movie& movie)
{
    Handover& take = run.take;
    auto& services = m_services;

    if (take.reading)
        co_await take.reading->done();
    if (take.heard)
        run.speech = co_await services.read(take.audio);
    if (run.speech.text.isEmpty() && take.usable) {
        run.chosen = co_await services.seen(take.clip, take.take);
    } else {
        if (take.take)
            take.take->cancel();
        run.chosen = Lips { run.speech.text, run.speech.model };
    }
    const QString& text = run.chosen.text;
    run.recognised = now();
    if (!run.isLatest())
        co_return;

    const auto [audioLatency, videoLatency] = run.latencies();
    if (text.isEmpty()) {
        run.report(services.telemetry, Outcome::unrecognised, take.mode, run.latency(), std::nullopt, false);
        services.dataset.measure(take.wake.mic, take.wake.camera, audioLatency, videoLatency, std::nullopt);
        services.cursor.drop();
        auto publish = [&take, &services] {
            if (take.dictation.job() != take.job)
                return;
            take.dictation.setProcessing(false);
            take.dictation.setAnswer(Dictation::Answer { take.job, Dictation::Unrecognised {} });
            services.play(Cue::cancel);
        };
        co_await platform::runOn(platform::MainQueue::shared(), std::move(publish));
        co_return;
    }

    run.cleaned = Filler::strip(text);
    if (services.sendIt() && !take.testing) {
        QStringList codes;
        for (const SpokenLanguage& language : services.languages())
            codes.append(language.code());
        if (codes.isEmpty())
            codes.append(QStringLiteral("en"));
        run.split = SendIt::split(run.cleaned, codes, services.rules());
    }

    auto answer = [&take](const QString& words) {
        platform::MainQueue::async([dictation = &take.dictation, job = take.job, words] {
            if (dictation->job() == job)
                dictation->setAnswer(Dictation::Answer { job, Dictation::Words { words } });
        });
    };
    run.commandOnly = run.split && run.split->isEmpty();
    if (run.commandOnly) {
        services.dataset.measure(take.wake.mic, take.wake.camera, audioLatency, videoLatency, std::nullopt);
        if (!run.isLatest())
            co_return;
        run.context = take.surroundings.text();
        answer(QString());
        services.cursor.drop();
        // Without the trust to post keys Return cannot be pressed: nothing was done.
        if (services.cursor.isTrusted()) {
            services.cursor.send(take.front);
            run.result = Cursor::Result { false };
        }
    } else {
        const QString input = run.split.value_or(run.cleaned);
        run.formatted = co_await services.format(take.formatModel, input);
        services.dataset.measure(take.wake.mic, take.wake.camera, audioLatency, videoLatency, run.formatted.took);
        if (!run.isLatest())
            co_return;
        run.context = take.surroundings.text();
        answer(run.formatted.text);
        if (!run.formatted.text.isEmpty() && !take.testing) {
            const QString joined = Joining::joined(run.formatted.text, take.caret.before());
            const std::optional<QString> sending = run.split ? std::optional(take.front) : std::nullopt;
            auto isCurrent = [dictation = &take.dictation, job = take.job] { return dictation->isLatest(job); };
            run.result = co_await services.cursor.insert(joined, sending, std::move(isCurrent));
        } else {
            services.cursor.drop();
            if (!run.formatted.text.isEmpty())
                run.result = Cursor::Result { false };
        }
    }
    if (!run.isLatest())
        co_return;

    // Publication.
    auto publish = [&run, &services] {
        const Handover& take = run.take;
        if (take.dictation.job() != take.job)
            return false;
        if (!run.result)
            take.dictation.setCompletion(std::nullopt);
        else
            take.dictation.setCompletion(
                run.result->copied ? DictationCompletion::copied : DictationCompletion::pasted);
        take.dictation.setProcessing(false);
        if (run.commandOnly || !run.formatted.text.isEmpty()) {
            if (!run.result || run.result->copied)
                services.play(Cue::error);
        } else {
            services.play(Cue::cancel);
        }
        return true;
    };
    if (!co_await platform::runOn(platform::MainQueue::shared(), std::move(publish)))
        co_return;

    // Keeping and reporting.
    const bool spoken = !run.speech.text.isEmpty();
    const bool filtered = spoken && run.speech.text != run.speech.heard;
    const QString& formatted = run.formatted.text;
    Take kept;
    kept.audio = take.pcm;
    kept.offset = take.offset;
    kept.recordedAt = take.pressedAt.addMSecs(std::llround((take.started - take.held) * 1000));
    kept.duration = take.release - take.started;
    kept.mode = spoken ? QStringLiteral("Audio") : QStringLiteral("Video");
    kept.appId = take.front;
    kept.context = run.context;
    kept.output = spoken ? run.speech.heard : text;
    kept.model = run.chosen.model;
    if (filtered && formatted.isEmpty())
        kept.formatted = text;
    else if (!run.formatted.took && !filtered && formatted == run.split.value_or(run.cleaned))
        kept.formatted = QString();
    else
        kept.formatted = formatted;
    kept.words = count(text);
    kept.languages = services.languages();
    kept.engine = Catalog::engine(run.chosen.model);
    kept.video = co_await movie.path();
    const std::optional<QString> sample = co_await services.dataset.keep(std::move(kept));

    const bool inserted = run.result.has_value();
    if (inserted || (!run.commandOnly && formatted.isEmpty())) {
        Outcome outcome = Outcome::pasted;
        if (!run.commandOnly && formatted.isEmpty())
            outcome = Outcome::unrecognised;
        else if (run.result->copied)
            outcome = Outcome::copied;
        run.report(services.telemetry, outcome, spoken ? QStringLiteral("audio") : QStringLiteral("video"),
            run.latency(), sample, run.split.has_value());
    }

    auto counted = [this, &take, inserted] {
        take.dictation.setKept(take.dictation.kept() + 1);
        platform::spawn(platform::MainQueue::shared(),
            [check = check, dictation = &take.dictation, job = take.job, finishes = inserted && !take.testing](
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
