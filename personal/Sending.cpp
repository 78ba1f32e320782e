#include "personal/Sending.hpp"

#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/RunOn.hpp"
#include "platform/core/Log.hpp"
#include "platform/core/Paths.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "platform/persistence/PersistenceError.hpp"
#include "platform/persistence/PersistentContainer.hpp"
#include "platform/system/FileError.hpp"
#include "platform/system/FileSystem.hpp"
#include "platform/system/Files.hpp"
#include "platform/text/Words.hpp"
#include "store/Dataset.hpp"
#include "store/Sample.hpp"

#include <QHostAddress>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

// What ends a take or a pass:
//
// | situation                                              | outcome                 |
// |--------------------------------------------------------|-------------------------|
// | nobody signed in                                       | good pass, nothing read |
// | the store cannot be read                               | good pass, no takes     |
// | a folder name that is no single path component         | Halt::take              |
// | a track file that cannot be read, an empty audio file  | Halt::skip              |
// | a mode other than audio or video                       | Halt::take              |
// | the service answers 409                                | new id saved, take      |
// | an undocumented answer                                 | Halt::pass              |
// | a 4xx other than 401, 408 and 429                      | Halt::take              |
// | 408, 429, 5xx, 401, a broken contract, no connection   | Halt::pass              |
// | a track the take does not have                         | Halt::take              |
// | an address that is no https URL (http on loopback)     | Halt::pass              |
// | a track changed or gone since hashing, take discarded  | Halt::skip, silently    |
// | a PUT answered other than 200                          | warning, Halt::pass     |
// | a PUT that cannot be made                              | warning, failed pass    |
// | not "uploaded" after the tracks were sent              | Halt::take              |
// | the take folder cannot be deleted                      | ignored, still uploaded |
// | the store cannot be saved                              | failed pass             |

namespace veltrin {

namespace Schemas = Components::Schemas;

namespace {

const platform::Log& log()
{
    static const platform::Log log(QStringLiteral("samples"));
    return log;
}

[[noreturn]] void halt(Sending::Halt halt)
{
    throw Sending::Halted { halt };
}

bool isUploaded(const Schemas::SampleStatus& status)
{
    return status.status.value1 == Schemas::SampleStatus::StatusPayloadValue1::uploaded;
}

// The service's text of a track, known or not.
QString trackText(const Schemas::SampleUpload::TrackPayload& track)
{
    if (track.value2)
        return *track.value2;
    return track.value1 ? track.value1->rawValue() : QString();
}

bool mayPutTo(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1StringView("https"))
        return true;
    if (scheme != QLatin1StringView("http"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1StringView("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<QString> unlessEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

} // namespace

Sending::Sending(Dataset& dataset, Services services)
    : m_dataset(dataset)
    , m_services(std::move(services))
{
    m_context = m_queue.sync([container = m_dataset.container()] { return container->newContext(); });
}

Sending::~Sending()
{
    m_queue.sync([this] { m_context.reset(); });
}

qint64 Sending::milliseconds(double seconds)
{
    if (!std::isfinite(seconds))
        return 0;
    const double milliseconds = seconds * 1000;
    // 2^63 is the first double past the range; every double below it fits.
    constexpr double limit = 9223372036854775808.0;
    if (milliseconds >= limit)
        return std::numeric_limits<qint64>::max();
    if (milliseconds <= -limit)
        return std::numeric_limits<qint64>::min();
    return std::llround(milliseconds);
}

QCoro::Task<> Sending::serve(std::stop_token token)
{
    auto body = [this, token]() { return loop(token); };
    co_await platform::runOn(m_queue, std::move(body));
}

QCoro::Task<> Sending::loop(std::stop_token token)
{
    std::chrono::seconds delay = pause;
    while (!token.stop_requested()) {
        const bool good = co_await pass(token);
        delay = good ? pause : std::min(delay * 2, longestPause);
        try {
            co_await m_services.clock.sleep(delay, token);
        } catch (const platform::CancellationError&) {
            // An interrupted sleep counts as slept; the loop looks at the token.
        }
    }
}

QCoro::Task<bool> Sending::pass(std::stop_token token)
{
    auto person = [this] { return m_services.person(); };
    if (!(co_await platform::runOn(platform::MainQueue::shared(), std::move(person))))
        co_return true;

    QList<std::shared_ptr<Sample>> samples;
    try {
        platform::FetchRequest request;
        request.conditions.append({ Sample::isUploadedField, platform::Condition::Comparison::equal, qint64(0) });
        request.sort = platform::SortOrder { Sample::recordedAtField, true };
        samples = m_context->fetch<Sample>(request);
        if (!std::exchange(m_leftFoldersRemoved, true))
            removeUploadedFolders(samples);
    } catch (const platform::PersistenceError& error) {
        log().error(QStringLiteral("The takes to upload cannot be read: %1").arg(error.message()));
    }

    // The next take to send, oldest first, past those set aside; null after
    // the last, and once the token stops (the pass then failed).
    bool good = true;
    qsizetype position = 0;
    const auto following = [&]() -> std::shared_ptr<Sample> {
        while (position < samples.size()) {
            if (token.stop_requested()) {
                good = false;
                return nullptr;
            }
            std::shared_ptr<Sample> sample = samples.at(position++);
            if (!m_refused.contains(sample->folder()))
                return sample;
        }
        return nullptr;
    };
    // The next take to offer, its tracks read ahead (or, for the first,
    // from now), and the reading of the one after it begun; none after the
    // last.
    std::optional<Reading> ahead;
    const auto nextReading = [&]() -> std::optional<Reading> {
        std::optional<Reading> current = std::move(ahead);
        ahead.reset();
        if (!current) {
            std::shared_ptr<Sample> sample = following();
            if (!sample)
                return std::nullopt;
            current = read(std::move(sample));
        }
        if (std::shared_ptr<Sample> sample = following())
            ahead = read(std::move(sample));
        return current;
    };
    // Whether the pass goes on after a step of the take in `folder` ended so.
    const auto goesOn = [this](const QString& folder, std::optional<Halt> halted) {
        if (halted == Halt::take)
            m_refused.insert(folder);
        return halted != Halt::pass;
    };

    // A take's steps run in order: offer, PUTs, confirmation, finish. While
    // one take's tracks go, the take before is confirmed and the next one is
    // offered, checked and its PUTs handed to the line behind this take's, so
    // that they start the moment these end, with no wait for the service or
    // this queue between them; one PUT is in flight at a time. A take's
    // confirmation and the offer after the next one go the moment its tracks
    // are stored (stored()), not once the next take's offer is answered.
    const std::shared_ptr<Line> line = platform::http::NetworkTransport::line();
    std::deque<QCoro::Task<Offered>> offers; // first offers begun, oldest first (at most two)
    std::optional<Offered> next; // the next take, offered while the one before is sent
    std::optional<QCoro::Task<std::optional<Halt>>> queued; // its PUTs, in the line
    // The confirmations begun, oldest first: of takes whose tracks went.
    struct Confirming {
        std::shared_ptr<Sample> sample;
        QCoro::Task<std::optional<Halt>> answer;
    };
    std::deque<Confirming> confirmations;
    const auto offerNext = [&] {
        if (std::optional<Reading> reading = nextReading())
            offers.push_back(offerTake(std::move(*reading), token));
    };
    // Runs on this queue the moment the tracks of `take` are stored.
    const Stored stored = [&](const Offered& take) {
        confirmations.push_back({ take.sample, confirm(take, token) });
        if (good && offers.size() < 2)
            offerNext();
    };
    offerNext();
    while ((!offers.empty() || next) && good) {
        if (!next) {
            next = co_await offers.front(); // not in a conditional expression: g++ 12 miscompiles that
            offers.pop_front();
        }
        Offered offered = std::move(*next);
        next.reset();
        std::optional<QCoro::Task<std::optional<Halt>>> putting = std::move(queued);
        queued.reset();
        if (!putting && !offered.halted && !isUploaded(offered.status))
            putting = send(offered, token, line, stored);
        const QString folder = offered.sample->folder();
        if (!putting) {
            // No tracks of this take go, so the takes before are confirmed now.
            while (!confirmations.empty()) {
                good = goesOn(confirmations.front().sample->folder(), co_await confirmations.front().answer) && good;
                confirmations.pop_front();
            }
            if (!offered.halted)
                offered.halted = finishing(offered);
            good = goesOn(folder, offered.halted) && good;
            if (!good)
                break;
            if (offers.empty())
                offerNext();
            continue;
        }
        // The next take's offer goes before the confirmation of the take
        // before: its answer is what the line waits for.
        if (offers.empty())
            offerNext();
        while (!confirmations.empty() && confirmations.front().sample != offered.sample) {
            good = goesOn(confirmations.front().sample->folder(), co_await confirmations.front().answer) && good;
            confirmations.pop_front();
        }
        if (!offers.empty() && good) {
            next = co_await offers.front();
            offers.pop_front();
            if (!next->halted && !isUploaded(next->status))
                queued = send(*next, token, line, stored);
        }
        // Once stored, the take's confirmation has begun (stored() above).
        if (!goesOn(folder, co_await *putting))
            good = false;
    }
    // Queued behind PUTs that failed, so none of them went.
    if (queued)
        co_await *queued;
    // Every take whose tracks went is confirmed even when the pass failed,
    // so that they are not sent again in the next pass.
    while (!confirmations.empty()) {
        good = goesOn(confirmations.front().sample->folder(), co_await confirmations.front().answer) && good;
        confirmations.pop_front();
    }
    // Offered while the pass failed; nothing of them was sent.
    if (next && next->halted)
        goesOn(next->sample->folder(), next->halted);
    while (!offers.empty()) {
        const Offered last = co_await offers.front();
        offers.pop_front();
        if (last.halted)
            goesOn(last.sample->folder(), last.halted);
    }
    // Read ahead for an offer that the pass no longer makes.
    if (ahead && ahead->media) {
        try {
            (void)co_await *ahead->media;
        } catch (...) {
        }
    }
    const bool saved = saveMarks();
    m_removals.sync([] {}); // the pass ends once its uploaded takes' folders are gone
    co_return saved&& good;
}

std::optional<Sending::Halt> Sending::haltOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const Halted& error) {
        return error.halt;
    } catch (const platform::PersistenceError& error) {
        log().error(QStringLiteral("An uploaded take cannot be marked: %1").arg(error.message()));
    } catch (...) {
    }
    return Halt::pass;
}

std::vector<Sending::Media> Sending::mediaOf(const QString& folder)
{
    std::vector<Media> media;
    for (const auto& [track, file] : tracks) {
        const QString name = QLatin1StringView(track);
        const QString path = folder + u'/' + QLatin1StringView(file);
        const TrackFile state = TrackFile::of(path, name == QLatin1StringView("video"));
        if (std::holds_alternative<TrackFile::Unreadable>(state.state))
            halt(Halt::skip);
        if (const auto* ready = std::get_if<TrackFile::Ready>(&state.state))
            media.push_back({ name, path, { ready->bytes, ready->sha256 }, ready->identity, ready->contents });
    }
    return media;
}

Sending::Reading Sending::read(std::shared_ptr<Sample> sample)
{
    Reading reading { std::move(sample), std::nullopt, std::nullopt };
    reading.folder = platform::Paths::child(m_dataset.samples(), reading.sample->folder());
    if (reading.folder) {
        auto body = [folder = *reading.folder] { return mediaOf(folder); };
        reading.media.emplace(platform::runOn(m_hashing, std::move(body)));
    }
    return reading;
}

QCoro::Task<Sending::Offered> Sending::offerTake(Reading reading, std::stop_token token)
{
    const std::shared_ptr<Sample> sample = reading.sample;
    Offered offered { sample, {}, {}, {}, std::nullopt };
    std::exception_ptr failure;
    try {
        if (!reading.folder)
            halt(Halt::take);
        offered.folder = *reading.folder;
        offered.media = co_await *reading.media;
        offered.status = co_await offer(sample, offered.media, token);
        // Looked up here, while the take before is sent, not on the way to
        // each PUT: a take discarded since goes with its folder, which
        // put() finds gone.
        if (!isUploaded(offered.status) && !offered.status.uploads.empty() && !stillKept(*sample))
            halt(Halt::skip);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        offered.halted = haltOf(failure);
    co_return offered;
}

std::optional<QCoro::Task<std::optional<Sending::Halt>>> Sending::send(
    Offered& offered, std::stop_token token, const std::shared_ptr<Line>& line, const Stored& stored)
{
    // Every track is checked before the first of them goes.
    std::vector<Put> puts;
    try {
        for (const Schemas::SampleUpload& upload : offered.status.uploads)
            puts.push_back(checked(upload, offered.media));
    } catch (...) {
        offered.halted = haltOf(std::current_exception());
        return std::nullopt;
    }
    return putTracks(std::move(puts), std::move(token), line, offered, stored);
}

QCoro::Task<std::optional<Sending::Halt>> Sending::putTracks(
    std::vector<Put> puts, std::stop_token token, std::shared_ptr<Line> line, Offered take, const Stored& stored)
{
    // All are in the line at once, each to start the moment the one before is stored.
    std::vector<QCoro::Task<>> going;
    going.reserve(puts.size());
    for (Put& track : puts)
        going.push_back(put(std::move(track), token, line));
    std::exception_ptr failure;
    for (QCoro::Task<>& track : going) {
        try {
            co_await track;
        } catch (...) {
            // Those behind a failed PUT end unsent, and the first failure tells.
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        co_return haltOf(failure);
    stored(take);
    co_return std::nullopt;
}

QCoro::Task<std::optional<Sending::Halt>> Sending::confirm(Offered offered, std::stop_token token)
{
    std::exception_ptr failure;
    try {
        offered.status = co_await offer(offered.sample, offered.media, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return haltOf(failure);
    if (!isUploaded(offered.status))
        co_return Halt::take;
    co_return finishing(offered);
}

std::optional<Sending::Halt> Sending::finishing(const Offered& offered)
{
    try {
        finish(*offered.sample, offered.folder);
    } catch (...) {
        return haltOf(std::current_exception());
    }
    return std::nullopt;
}

QCoro::Task<Schemas::SampleStatus> Sending::offer(
    std::shared_ptr<Sample> sample, const std::vector<Media>& media, std::stop_token token)
{
    const std::optional<Schemas::Sample::SourcePayload> source
        = Schemas::Sample::SourcePayload::from(sample->mode().toLower());
    if (!source)
        halt(Halt::take);

    const auto digest = [&](const char* track) -> std::optional<Schemas::SampleTrack> {
        const auto found = std::ranges::find(media, QString::fromLatin1(track), &Media::track);
        return found == media.end() ? std::nullopt : std::optional(found->digest);
    };
    const std::optional<Schemas::SampleTrack> audio = digest("audio");
    const std::optional<Schemas::SampleTrack> video = digest("video");

    Schemas::Sample body {
        sample->identifier(),
        sample->recordedAt().toMSecsSinceEpoch(),
        unlessEmpty(sample->zone()),
        milliseconds(sample->duration()),
        audio && video ? milliseconds(sample->offset()) : 0,
        *source,
        unlessEmpty(sample->appId()),
        unlessEmpty(platform::text::firstGraphemes(sample->context(), contextLimit)),
        sample->output(),
        unlessEmpty(sample->language()),
        unlessEmpty(sample->model()),
        unlessEmpty(sample->formatted()),
    };
    if (audio)
        body.audio = Schemas::Sample::AudioPayload { *audio };
    if (video)
        body.video = Schemas::Sample::VideoPayload { *video };

    // Named: g++ 12 destroys a braced temporary inside a co_await expression twice.
    Operations::SamplesAccept::Input input { {}, { std::move(body) } };
    std::optional<Operations::SamplesAccept::Output> output;
    std::exception_ptr failure;
    try {
        output.emplace(co_await m_services.client.samplesAccept(std::move(input), token));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const APIError error = APIError::from(failure);
        if (m_services.report)
            m_services.report(error);
        if (error.kind() == APIError::Case::rejected && !error.isRetryable())
            halt(Halt::take);
        halt(Halt::pass);
    }
    if (const auto* ok = std::get_if<Operations::SamplesAccept::Ok>(&output->value))
        co_return ok->body.json;
    if (std::holds_alternative<Operations::SamplesAccept::Conflict>(output->value)) {
        // The service holds another take under this id: offer it under a new one after the next launch.
        sample->setIdentifier(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower());
        m_context->save();
        halt(Halt::take);
    }
    halt(Halt::pass);
}

Sending::Put Sending::checked(const Schemas::SampleUpload& upload, const std::vector<Media>& media)
{
    const auto found = std::ranges::find(media, trackText(upload.track), &Media::track);
    if (found == media.end())
        halt(Halt::take);
    QUrl url = QUrl::fromEncoded(upload.url.toUtf8(), QUrl::StrictMode);
    if (!mayPutTo(url))
        halt(Halt::pass);

    // What is sent must be what was offered, from a folder that is still there.
    platform::RegularFile opened;
    try {
        opened = platform::Files::openRegular(found->file);
    } catch (const platform::FileError&) {
        halt(Halt::skip);
    }
    if (opened.identity != found->identity)
        halt(Halt::skip);
    Put put { std::move(url), found->digest.sha256, found->contents, nullptr };
    if (put.contents.isEmpty())
        put.file = std::move(opened.file);
    return put;
}

QCoro::Task<> Sending::put(Put track, std::stop_token token, std::shared_ptr<Line> line)
{
    platform::http::Fields fields;
    fields.append(QStringLiteral("x-amz-checksum-sha256"), track.sha256);
    std::optional<platform::http::Exchange> exchange;
    std::exception_ptr failure;
    try {
        if (track.file)
            exchange.emplace(co_await m_services.uploads->upload(
                std::move(track.url), std::move(fields), std::move(track.file), token, std::move(line)));
        else
            exchange.emplace(co_await m_services.uploads->upload(
                std::move(track.url), std::move(fields), std::move(track.contents), token, std::move(line)));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The transport's own text names the address; the description never does.
        const APIError error = APIError::from(failure);
        if (error.kind() != APIError::Case::cancelled)
            warn(error.description());
        throw error;
    }
    if (exchange->response.status != 200) {
        warn(QString::number(exchange->response.status));
        halt(Halt::pass);
    }
}

bool Sending::stillKept(const Sample& sample)
{
    try {
        return m_context->count(Sample::entity(),
                   { { Sample::identifierField, platform::Condition::Comparison::equal, sample.identifier() },
                       { Sample::folderField, platform::Condition::Comparison::equal, sample.folder() } })
            > 0;
    } catch (const platform::PersistenceError&) {
        return false;
    }
}

void Sending::finish(Sample& sample, const QString& folder)
{
    sample.setUploaded(true);
    m_unmarked.push_back(folder);
    if (m_unmarked.size() >= std::size_t(marksPerSave)) {
        m_context->save();
        removeMarkedFolders();
    }
}

void Sending::removeMarkedFolders()
{
    // Only once their marks are on disk: a take whose folder went before its
    // mark would be offered again after a crash with no files to send. Moved
    // out of the samples folder on a queue of their own: a move waits for the
    // file system's journal, and the next PUT must not wait for it.
    for (QString& folder : std::exchange(m_unmarked, {})) {
        m_removals.async([this, folder = std::move(folder)] {
            try {
                // Out of the samples folder now; its files go while the next take is sent.
                m_dataset.removeTakeFolder(folder);
            } catch (const platform::FileError& error) {
                log().notice(QStringLiteral("An uploaded take's folder stays: %1").arg(error.description()));
            }
        });
    }
}

void Sending::removeUploadedFolders(const QList<std::shared_ptr<Sample>>& waiting)
{
    QSet<QString> kept;
    for (const std::shared_ptr<Sample>& sample : waiting)
        kept.insert(sample->folder());
    QList<platform::FileSystem::Entry> entries;
    try {
        entries = platform::FileSystem::shared().entries(m_dataset.samples());
    } catch (const platform::FileError&) {
        return; // no samples folder yet, or none to read: nothing to remove
    }
    using Comparison = platform::Condition::Comparison;
    const auto named = [this](const QString& name, qint64 uploaded) {
        return m_context->count(Sample::entity(),
                   { { Sample::folderField, Comparison::equal, name },
                       { Sample::isUploadedField, Comparison::equal, uploaded } })
            > 0;
    };
    for (const platform::FileSystem::Entry& entry : std::as_const(entries)) {
        if (entry.kind != platform::FileSystem::Entry::Kind::folder || kept.contains(entry.name))
            continue;
        const std::optional<QString> folder = platform::Paths::child(m_dataset.samples(), entry.name);
        // A folder that a take waiting to be sent names too (two takes of one
        // millisecond in an older version's store, or one kept since the
        // fetch) stays.
        try {
            if (!folder || !named(entry.name, 1) || named(entry.name, 0))
                continue;
            m_dataset.removeTakeFolder(*folder);
        } catch (const platform::PersistenceError& error) {
            log().error(QStringLiteral("The takes of a folder cannot be read: %1").arg(error.message()));
            return;
        } catch (const platform::FileError& error) {
            log().notice(QStringLiteral("An uploaded take's folder stays: %1").arg(error.description()));
        }
    }
}

bool Sending::saveMarks()
{
    if (m_unmarked.empty())
        return true;
    try {
        m_context->save();
        removeMarkedFolders();
        return true;
    } catch (const platform::PersistenceError& error) {
        log().error(QStringLiteral("An uploaded take cannot be marked: %1").arg(error.message()));
        return false;
    }
}

void Sending::warn(const QString& status)
{
    if (m_services.telemetry)
        m_services.telemetry->log(TelemetrySink::Level::warning, QStringLiteral("sample upload failed"),
            { { QStringLiteral("status"), status } });
}

} // namespace veltrin
