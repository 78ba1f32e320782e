/*
 * Runs a take's audio through a resampler into the loaded reader and returns its text, optionally
 * cut down to the words a speaker decision keeps. The public coroutines are thin: each posts a
 * private method to m_queue, and those methods share the take's state without locks because the
 * queue runs them one at a time. install() is the exception in shape, since it suspends while a
 * pool thread builds the reader. Other calls can run in that gap, so it checks m_asked again after
 * resuming.
 */
#include "speech/AudioRecognition.hpp"

#include "core/Vocabulary.hpp"
#include "models/Routing.hpp"
#include "platform/concurrency/Continuation.hpp"
#include "platform/concurrency/RunOn.hpp"
#include "platform/core/Log.hpp"
#include "platform/dsp/Resampler.hpp"
#include "speech/Nemotron.hpp"
#include "speech/Parakeet.hpp"
#include "speech/SaidTokens.hpp"
#include "speech/SpeakerAnalysis.hpp"
#include "speech/Speakers.hpp"

#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace veltrin {

namespace {

constexpr int capturedChannels = 1;

const platform::Log& log()
{
    static const platform::Log log(QStringLiteral("speech"));
    return log;
}

// Logs at debug level and swallows the error, so a failure in one buffer does not end the take.
// `what` must be Latin-1, while the exception's text is read as UTF-8.
void ignore(const char* what, const std::exception& error)
{
    log().debug(QStringLiteral("%1 failed, ignored: %2").arg(QLatin1StringView(what), QString::fromUtf8(error.what())));
}

} // namespace

std::unique_ptr<Reader> AudioRecognition::reader(
    const QString& folder, platform::ComputeUnits units, Engine engine, const QString& name)
{
    switch (engine.value) {
    case Engine::parakeet:
        return std::make_unique<Parakeet>(folder, name, std::make_shared<const Parakeet::Graphs>(folder, units));
    case Engine::nemotron:
        return std::make_unique<Nemotron>(folder, name, units);
    }
    // Reached only when the engine holds a value outside the cases above; throwing keeps a null
    // reader from being returned.
    throw std::runtime_error("there is no reader for the engine");
}

// Counts the reader builds still on the thread pool. It is held by shared_ptr because a job still
// touches the mutex and condition after its last count-down, when the destructor may already have
// gone on.
struct AudioRecognition::Building {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0; // guarded by mutex
};

AudioRecognition::AudioRecognition(
    const platform::Defaults& defaults, const Routing& routing, Build build, std::optional<OwnerFilter> filter)
    : m_defaults(defaults)
    , m_routing(routing)
    , m_build(std::move(build))
    , m_filter(filter)
    , m_building(std::make_shared<Building>())
{
}

AudioRecognition::~AudioRecognition()
{
    // Every call made before has begun on the worker, so each use() has started its build.
    m_queue.sync([] {});
    // Waiting releases the mutex so that the jobs can count down. With no build running the
    // predicate holds at once and nothing blocks.
    std::unique_lock lock(m_building->mutex);
    m_building->ended.wait(lock, [this] { return m_building->running == 0; });
}

QCoro::Task<std::unique_ptr<Reader>> AudioRecognition::built(Build build, QString folder, platform::ComputeUnits units,
    Engine engine, QString name, bool warmed, std::shared_ptr<Building> building)
{
    // Counted here, before the job is queued, and not inside the job: otherwise the destructor
    // could see zero while a build was still waiting for a pool thread.
    if (building) {
        const std::lock_guard lock(building->mutex);
        ++building->running;
    }
    platform::Continuation<std::unique_ptr<Reader>> done;
    QThreadPool::globalInstance()->start([done, build, folder, units, engine, name, warmed, building]() mutable {
        try {
            std::unique_ptr<Reader> reader = build(folder, units, engine, name);
            if (warmed)
                reader->warm();
            done.resume(std::move(reader));
        } catch (...) {
            // An exception must not leave the pool job, so it travels through the continuation and
            // is thrown again at the co_await below.
            done.fail(std::current_exception());
        }
        // The count drops only after the continuation was resumed or failed, so once the
        // destructor sees zero, every counted result has been handed over.
        if (building) {
            const std::lock_guard lock(building->mutex);
            --building->running;
            building->ended.notify_all();
        }
    });
    co_return co_await done;
}

QCoro::Task<> AudioRecognition::open()
{
    auto body = [this] { opened(); };
    co_await platform::runOn(m_queue, std::move(body));
}

QCoro::Task<> AudioRecognition::hear(QByteArray audio)
{
    auto body = [this, audio = std::move(audio)] { heard(audio); };
    co_await platform::runOn(m_queue, std::move(body));
}

QCoro::Task<AudioRecognition::Reading> AudioRecognition::read()
{
    auto body = [this] { return finished(); };
    co_return co_await platform::runOn(m_queue, std::move(body));
}

QCoro::Task<bool> AudioRecognition::behind()
{
    auto body = [this] { return m_taking && m_waiting != nullptr; };
    co_return co_await platform::runOn(m_queue, std::move(body));
}

QCoro::Task<> AudioRecognition::use(QString folder, platform::ComputeUnits units, Engine engine, QString name)
{
    // install() takes its arguments by value, so its coroutine frame owns copies that outlast this
    // lambda's captures across the suspension.
    auto body = [this, folder = std::move(folder), units, engine, name = std::move(name)] {
        return install(folder, units, engine, name);
    };
    co_await platform::runOn(m_queue, std::move(body));
}

QCoro::Task<> AudioRecognition::reset()
{
    auto body = [this] { unload(); };
    co_await platform::runOn(m_queue, std::move(body));
}

QCoro::Task<> AudioRecognition::check(QString folder, platform::ComputeUnits units, Engine engine, Build build)
{
    (void)co_await built(std::move(build), std::move(folder), units, engine, QString(), true, nullptr);
}

void AudioRecognition::opened()
{
    m_converter.reset();
    m_converterFailed = false;
    m_taking = true;
    m_diarizing = false;
    // A reader built during the last take takes over here, before the take's first buffer, so one
    // take is never split between two readers.
    if (m_waiting)
        m_loaded = std::move(m_waiting);
    if (!m_loaded)
        return;
    // Clears what the previous take left before the words and language of this one are set. Both
    // are fetched for each take, so a changed setting applies from the next open().
    m_loaded->forget();
    m_loaded->learn(Vocabulary::favoured(m_defaults));
    m_loaded->prompt(m_routing.prompt());
    // The order of the operands matters: begin() is called only when there is a filter and the
    // reader can place its tokens, so no analysis starts that could not be used.
    m_diarizing = m_filter && dynamic_cast<const SaidTokens*>(m_loaded.get()) && m_filter->speakers.begin();
}

void AudioRecognition::heard(const QByteArray& audio)
{
    // An empty buffer must stop here, because resampled() takes empty input as the request to
    // flush, which belongs to the end of the take.
    if (audio.isEmpty() || !m_loaded)
        return;
    const std::optional<std::vector<float>> samples = resampled(audio);
    if (!samples)
        return;
    if (m_diarizing)
        m_filter->speakers.hear(*samples);
    try {
        m_loaded->hear(*samples);
    } catch (const std::exception& error) {
        ignore("hearing", error);
    }
}

AudioRecognition::Reading AudioRecognition::finished()
{
    // Without a loaded reader the take still has to end, or install() would go on parking readers
    // in m_waiting.
    if (!m_loaded) {
        m_taking = false;
        return {};
    }
    Reader& reader = *m_loaded;
    // Flushing brings out the samples the resampler still holds; they go to the analysis and the
    // reader like any other buffer, so the last sounds of the take are not lost.
    if (const std::optional<std::vector<float>> rest = resampled({}); rest && !rest->empty()) {
        if (m_diarizing)
            m_filter->speakers.hear(*rest);
        try {
            reader.hear(*rest);
        } catch (const std::exception& error) {
            ignore("hearing", error);
        }
    }
    m_taking = false;
    std::shared_ptr<Deciding> deciding;
    // The flag is cleared as it is read, so finish() is called at most once for each begin().
    if (std::exchange(m_diarizing, false))
        deciding = m_filter->speakers.finish();
    QString heard;
    bool read = false;
    try {
        heard = reader.read();
        read = true;
    } catch (const std::exception& error) {
        ignore("reading", error);
        // The text decoded before the failure is still worth returning, so the take does not come
        // back empty.
        heard = reader.settled();
    }
    // The analysis settles while the reader decodes its last audio; a failed
    // read does not wait for it.
    const QString text = read && deciding ? ownerWords(reader, heard, deciding) : heard;
    // Must follow ownerWords(), which still reads the take's tokens from the reader.
    reader.forget();
    return { text.trimmed(), heard.trimmed(), reader.model() };
}

QString AudioRecognition::ownerWords(
    const Reader& reader, const QString& heard, const std::shared_ptr<Deciding>& deciding) const
{
    const auto* tokens = dynamic_cast<const SaidTokens*>(&reader);
    if (!tokens)
        return heard;
    const std::optional<SpeakerFilter::Decision> decision = deciding->wait(grace);
    if (!decision) {
        m_filter->telemetry.log(TelemetrySink::Level::warning, QStringLiteral("speaker filter late"),
            { { QStringLiteral("model"), reader.model() } });
        return heard;
    }
    const std::vector<SaidTokens::Said>& said = tokens->said();
    const Pieces& pieces = tokens->pieces();
    // A word starts at the first token and at every token whose piece starts with a space.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < said.size(); ++i) {
        // A token without a piece cannot start a word, so it joins the word before it.
        const QString* piece = pieces[said[i].id];
        if (i == 0 || (piece && piece->startsWith(QLatin1Char(' '))))
            starts.push_back(i);
    }
    // One span per word, from its earliest to its latest token time. Tokens " he", "llo", " world"
    // at 10, 12 and 20 give starts 0 and 2, and the spans 10 to 12 and 20 to 20.
    std::vector<SpeakerFilter::Span> spans;
    for (std::size_t word = 0; word < starts.size(); ++word) {
        const std::size_t end = word + 1 < starts.size() ? starts[word + 1] : said.size();
        SpeakerFilter::Span span { said[starts[word]].at, said[starts[word]].at };
        for (std::size_t i = starts[word]; i < end; ++i) {
            span.first = std::min(span.first, said[i].at);
            span.last = std::max(span.last, said[i].at);
        }
        spans.push_back(span);
    }
    const std::vector<bool> kept = decision->kept(spans);
    std::vector<qint64> ids;
    // The second bound keeps the index inside `kept` if it is shorter than the word list; words
    // without a verdict are then left out.
    for (std::size_t word = 0; word < starts.size() && word < kept.size(); ++word) {
        if (!kept[word])
            continue;
        const std::size_t end = word + 1 < starts.size() ? starts[word + 1] : said.size();
        for (std::size_t i = starts[word]; i < end; ++i)
            ids.push_back(said[i].id);
    }
    // The kept tokens are joined again from their ids, so the text follows the same piece rules as
    // the reader's own.
    return pieces.text(ids);
}

QCoro::Task<> AudioRecognition::install(QString folder, platform::ComputeUnits units, Engine engine, QString name)
{
    // Remembered so that a failed build can put back the earlier request; m_asked changes before
    // the suspension so that later calls can supersede this one.
    const std::optional<QString> previous = m_asked;
    m_asked = folder;
    std::unique_ptr<Reader> fresh;
    try {
        fresh = co_await built(m_build, folder, units, engine, name, false, m_building);
        // Runs after resumption, on the worker. There is no suspension from here to the check of
        // m_asked, so the answer cannot change in between.
        fresh->warm();
    } catch (...) {
        // Only the request that is still the latest may restore the old value; otherwise a failure
        // would undo a newer use() or a reset().
        if (m_asked == folder)
            m_asked = previous;
        throw;
    }
    // A newer folder or a reset() came while this one was building; returning drops `fresh` and
    // leaves the installed readers alone.
    if (m_asked != folder)
        co_return;
    if (m_taking) {
        m_waiting = std::move(fresh);
    } else {
        m_loaded = std::move(fresh);
        // The new reader is the latest one asked for, so an older one left waiting must not
        // replace it at the next open().
        m_waiting.reset();
    }
}

void AudioRecognition::unload()
{
    m_diarizing = false;
    // With no folder asked for, a build still under way fails the comparison in install() and its
    // reader is dropped.
    m_asked.reset();
    m_loaded.reset();
    m_waiting.reset();
    m_converter.reset();
    m_converterFailed = false;
    m_taking = false;
}

std::optional<std::vector<float>> AudioRecognition::resampled(const QByteArray& audio)
{
    // Made on first use in a take and tried once: after a failure the flag stops each later buffer
    // from trying and logging again until open() or unload() clears it.
    if (!m_converter && !m_converterFailed) {
        try {
            m_converter = std::make_unique<platform::Resampler>();
        } catch (const platform::ResampleError& error) {
            ignore("making the resampler", error);
            m_converterFailed = true;
        }
    }
    if (!m_converter)
        return std::nullopt;
    try {
        if (audio.isEmpty())
            return m_converter->flush();
        // An odd last byte is no sample.
        std::vector<qint16> samples(std::size_t(audio.size() / 2 / capturedChannels));
        // Copying avoids reading the byte array through a possibly misaligned qint16 pointer. The
        // size comes from the whole samples: 961 bytes give 480 samples, and 960 bytes are copied.
        std::memcpy(samples.data(), audio.constData(), samples.size() * sizeof(qint16));
        return m_converter->convert(samples);
    } catch (const platform::ResampleError& error) {
        ignore("resampling", error);
        return std::nullopt;
    }
}

} // namespace veltrin
