/*
 * Downloads a model archive in resumable pieces and turns it into a ready model folder. A fetch
 * moves download onto its own queue, which looks up an address, probes the archive's tag and size,
 * and compares them with the note left by an earlier attempt. Missing bytes are then loaded batch
 * by batch, each part through range and get, and appended in order. The length of the zip on disk
 * is the only record of progress, so the note must match the archive before that length is
 * trusted. Unpacking and compiling happen beside the target, which is replaced last.
 */
#include "models/Bucket.hpp"

#include "models/Leftovers.hpp"
#include "models/ModelDownloadError.hpp"
#include "models/ModelList.hpp"
#include "models/RemoveQuietly.hpp"
#include "platform/archive/ZipArchive.hpp"
#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/RunOn.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/concurrency/Wakeup.hpp"
#include "platform/json/Reader.hpp"
#include "platform/json/Writer.hpp"
#include "platform/ml/PackageCompiler.hpp"
#include "platform/system/FileError.hpp"
#include "platform/system/FileSystem.hpp"
#include "platform/system/Files.hpp"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>

#include <algorithm>

namespace veltrin {
namespace {

namespace http = platform::http;
namespace json = platform::json;
namespace Schemas = Components::Schemas;
namespace Files = platform::Files;
using platform::FileSystem;

[[noreturn]] void badResponse(const QString& why)
{
    throw ModelDownloadError(ModelDownloadError::Code::badServerResponse, why);
}

// Only the name localhost and literal loopback addresses count. Other names do not parse as an
// address and are refused without a lookup.
bool isLoopback(const QString& host)
{
    if (host.compare(QLatin1StringView("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// An absolute address that may be loaded: https, or http to this machine.
std::optional<QUrl> storageAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https" || (scheme == u"http" && isLoopback(url.host())))
        return url;
    return std::nullopt;
}

// The digit check comes first because toLongLong would also take signs and surrounding spaces. The
// empty text needs its own test, since all_of is true for it.
std::optional<qint64> decimal(QStringView text)
{
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt; // beyond 64 bits: not ok
}

// A missing, unreadable or malformed note gives nullopt just like an absent one, so the caller
// starts over. Sizes below 1 are refused, which also keeps the progress divisions from dividing by
// zero.
std::optional<Bucket::Object> readObject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        const json::Value value = json::parse(file.readAll());
        const json::Object* object = value.object();
        if (!object || !object->contains(QStringLiteral("etag")) || !object->contains(QStringLiteral("bytes")))
            return std::nullopt;
        const auto etag = object->at(QStringLiteral("etag")).toString();
        const auto bytes = object->at(QStringLiteral("bytes")).toInteger();
        if (!etag || !bytes || *bytes < 1)
            return std::nullopt;
        return Bucket::Object { *etag, *bytes };
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Replaces the file at `path` in one step, through a new sibling.
void writeObject(const QString& path, const Bucket::Object& object)
{
    const QByteArray bytes = json::write(
        json::Object { { QStringLiteral("etag"), object.etag }, { QStringLiteral("bytes"), object.bytes } });
    const QString fresh = path + QStringLiteral(".new");
    // A sibling left by an interrupted write would otherwise be in the way of the new file.
    removeQuietly(fresh);
    {
        // The inner scope closes the file before it is renamed over the old one.
        const auto file = FileSystem::shared().createFile(fresh);
        file->writeAll(bytes);
    }
    FileSystem::shared().rename(fresh, path);
}

// Replaces every model package at the top of `folder` by its compiled graph.
void compile(const QString& folder)
{
    // The names are listed before anything changes, so the compiled folders added below are not
    // visited.
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!name.endsWith(QStringLiteral(".mlpackage")))
            continue;
        const QString package = folder + QLatin1Char('/') + name;
        const QString compiled = platform::PackageCompiler::shared().compile(package);
        // sizeof counts the terminating zero, so 10 - 1 = 9 characters are cut and the dot stays:
        // "a.mlpackage" becomes "a." and then "a.mlmodelc".
        const QString target
            = folder + QLatin1Char('/') + name.chopped(int(sizeof("mlpackage") - 1)) + QStringLiteral("mlmodelc");
        removeQuietly(target);
        Files::move(compiled, target);
        // The package goes only after its compiled graph is in place, so a failed compile or move
        // leaves it there.
        Files::removeTree(package);
    }
}

} // namespace

// The parts of one batch in flight, on the fetch's queue. Only that queue
// touches it.
struct Bucket::Batch {
    std::stop_source stop; // stops every part; linked to the fetch's token
    std::vector<std::optional<QByteArray>> parts;
    std::exception_ptr failure; // the first part that failed
    int running = 0;
    std::vector<int> finished; // indexes in completion order, not yet counted
    platform::Wakeup* waiting = nullptr; // the batch's wait, while it waits
};

Bucket::Bucket(Client client, std::shared_ptr<http::Transport> storage)
    : m_client(std::move(client))
    , m_storage(std::move(storage))
{
}

QCoro::Task<Schemas::Models> Bucket::models(std::stop_token token) const
{
    co_return co_await ModelList::fetch(m_client, token);
}

// Gathers the id and address of every kind of model in the list and takes the first entry with the
// wanted id. If that entry's address may not be loaded the lookup fails; later entries with the
// same id are not tried.
QCoro::Task<QUrl> Bucket::link(QString model, std::stop_token token) const
{
    const Schemas::Models answer = co_await models(token);
    std::vector<std::pair<QString, QString>> pairs {
        { answer.audio._public.id, answer.audio._public.url },
        { answer.video._public.id, answer.video._public.url },
        { answer.format.id, answer.format.url },
    };
    if (answer.catalog) {
        for (const auto& entry : answer.catalog->speech)
            pairs.emplace_back(entry.id, entry.url);
        for (const auto& entry : answer.catalog->video)
            pairs.emplace_back(entry.id, entry.url);
    }
    if (answer.nemotron)
        pairs.emplace_back(answer.nemotron->id, answer.nemotron->url);
    if (answer.diarize)
        pairs.emplace_back(answer.diarize->id, answer.diarize->url);
    for (const auto* personal : { &answer.audio.personalized, &answer.video.personalized }) {
        // A personalized model may be listed without an address; it then counts as not in the
        // list.
        if (*personal && (*personal)->url)
            pairs.emplace_back((*personal)->id, *(*personal)->url);
    }
    for (const auto& [id, url] : pairs) {
        if (id != model)
            continue;
        if (const auto address = storageAddress(url))
            co_return *address;
        badResponse(QStringLiteral("the model list gives no address that may be loaded for ") + model);
    }
    badResponse(QStringLiteral("the model list does not hold ") + model);
}

// Splits the address into a base of scheme and authority and a path that carries the query: path
// /a%20b with query x=1 is sent as /a%20b?x=1. The parts stay fully encoded, because decoding and
// encoding again could change the signed text.
QCoro::Task<http::Exchange> Bucket::get(QUrl url, QString range, std::stop_token token) const
{
    // The transport appends the request's path to the base address and drops
    // the base's query, so the signed query travels in the path.
    QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    if (url.hasQuery())
        path += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    QUrl base;
    base.setScheme(url.scheme());
    base.setAuthority(url.authority(QUrl::FullyEncoded), QUrl::StrictMode);
    // Without "identity" the network layer would ask for gzip and unpack it,
    // and the lengths would no longer be the archive's.
    http::Request request { QStringLiteral("GET"), path,
        { { QStringLiteral("Range"), range }, { QStringLiteral("Accept-Encoding"), QStringLiteral("identity") } } };
    QString operation = QStringLiteral("storage");
    co_return co_await m_storage->send(std::move(request), nullptr, std::move(base), std::move(operation), token);
}

// Asks for the first byte only, since the answer's Content-Range also tells the full size: "bytes
// 0-0/5000" gives 5000. A size of "*" is not decimal and is refused. A 403 here is a bad server
// response, not Refused, so it does not lead to a renewed address.
QCoro::Task<Bucket::Object> Bucket::head(QUrl url, std::stop_token token) const
{
    const http::Exchange exchange = co_await get(std::move(url), QStringLiteral("bytes=0-0"), token);
    const auto etag = exchange.response.fields.value(QStringLiteral("ETag"));
    const auto contentRange = exchange.response.fields.value(QStringLiteral("Content-Range"));
    if (exchange.response.status != 206 || !etag || !contentRange)
        badResponse(QStringLiteral("the storage's probe answered ") + QString::number(exchange.response.status));
    const QStringList pieces = contentRange->split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const auto total = pieces.isEmpty() ? std::nullopt : decimal(pieces.last());
    if (!total || *total < 1)
        badResponse(QStringLiteral("the storage's probe gives no usable size"));
    co_return Object { *etag, *total };
}

// Loads one part, at most partSize bytes and shorter at the archive's end. For 40,000,000 bytes,
// the part from 33,554,432 asks for 33554432-39999999, which is 6,445,568 bytes. Transport errors
// and 5xx answers are retried after pauses of 1 and 2 seconds; the third failure is thrown. Other
// statuses are not retried.
QCoro::Task<QByteArray> Bucket::range(QUrl url, qint64 from, qint64 upTo, QString etag, std::stop_token token) const
{
    const qint64 end = std::min(upTo, from + partSize);
    const qint64 last = end - 1;
    const QString bytes = QString::number(from) + QLatin1Char('-') + QString::number(last);
    for (int tries = 1;; ++tries) {
        std::optional<http::Exchange> exchange;
        try {
            exchange.emplace(co_await get(url, QStringLiteral("bytes=") + bytes, token));
        } catch (const http::TransportError& error) {
            // A cancelled request is passed on at once, as trying again would delay the stop.
            if (error.code() == http::TransportError::Code::cancelled || tries >= triesOfAPart)
                throw;
        }
        const int status = exchange ? exchange->response.status : 0;
        // The pause stands outside the handler because co_await is not allowed in a catch block.
        // Without an exchange there is always a try left, since the handler rethrows on the last
        // one.
        if (!exchange || (status >= 500 && tries < triesOfAPart)) {
            co_await platform::ContinuousClock::shared().sleep(std::chrono::seconds(tries), token);
            continue;
        }
        if (status == 403)
            throw Refused(Refused::Case::expired);
        const qint64 length = last - from + 1;
        // Tag, range and length must all match, or bytes of another archive or another position
        // could end up in the zip. A 200 answer with the whole archive is refused as well.
        if (status == 206 && exchange->response.fields.value(QStringLiteral("ETag")) == etag
            && exchange->response.fields.value(QStringLiteral("Content-Range"))
                   .value_or(QString())
                   .startsWith(QStringLiteral("bytes ") + bytes + QLatin1Char('/'))
            && exchange->body && exchange->body->bytes.size() == length)
            co_return exchange->body->bytes;
        badResponse(QStringLiteral("the storage answered a part with ") + QString::number(status));
    }
}

// Lets no exception from the load escape; the outcome goes into the batch. Only the first failure
// is kept, because stopping the siblings makes them fail too, and their cancellations would hide
// the cause.
QCoro::Task<> Bucket::part(std::shared_ptr<Batch> batch, int index, QUrl url, qint64 from, Object object) const
{
    try {
        batch->parts[size_t(index)]
            = co_await range(std::move(url), from, object.bytes, object.etag, batch->stop.get_token());
    } catch (...) {
        if (!batch->failure) {
            batch->failure = std::current_exception();
            batch->stop.request_stop();
        }
    }
    --batch->running;
    batch->finished.push_back(index);
    // The pointer is cleared before the wake, so two parts that end close together wake one wait
    // only once.
    if (batch->waiting)
        std::exchange(batch->waiting, nullptr)->wake();
}

// Starts all parts at once and returns their bytes in the order of starts, whatever order they
// finish in. On a failure it still waits for every part to end before rethrowing, and the parts
// that did arrive are dropped with the batch.
QCoro::Task<std::vector<QByteArray>> Bucket::batch(
    QUrl url, std::vector<qint64> starts, Object object, qint64 offset, Report report, std::stop_token token) const
{
    auto state = std::make_shared<Batch>();
    state->parts.resize(starts.size());
    // The full count is set before the first part starts: a part runs as soon as it is called and
    // may finish before the next one is created.
    state->running = int(starts.size());
    // If the token is already stopped, the callback runs right here and the parts start with a
    // stopped token.
    const std::stop_callback linked(token, [state] { state->stop.request_stop(); });
    std::vector<QCoro::Task<>> children;
    for (size_t i = 0; i < starts.size(); ++i)
        children.push_back(part(state, int(i), url, starts[i], object));

    qint64 done = offset;
    while (true) {
        // Several parts may have finished since the last pass, so the list is taken whole and
        // emptied. Progress counts bytes in order of arrival: for four full parts of a new
        // download, the third one arriving first already reports 0.25.
        for (const int index : std::exchange(state->finished, {})) {
            if (const auto& bytes = state->parts[size_t(index)]; bytes && !state->failure) {
                done += bytes->size();
                report(double(done) / double(object.bytes));
            }
        }
        if (state->running == 0)
            break;
        // No part can finish between the check of running and this registration, because the queue
        // is not given up before the co_await. A wake-up can therefore not be missed.
        platform::Wakeup wakeup;
        state->waiting = &wakeup;
        co_await wakeup;
    }
    if (state->failure)
        std::rethrow_exception(state->failure);
    std::vector<QByteArray> parts;
    // Without a failure each part holds its bytes, so the optionals can be read unchecked.
    for (auto& bytes : state->parts)
        parts.push_back(std::move(*bytes));
    co_return parts;
}

QCoro::Task<> Bucket::fetch(
    Kind, QString model, QString into, std::optional<QSet<QString>> graphs, Report report, std::stop_token token)
{
    // A queue of its own: unpacking and compiling block it for as long as they take.
    const auto queue = std::make_shared<platform::SerialQueue>(QStringLiteral("models.fetch"));
    // The lambda is no coroutine itself; it copies its captures into download's parameters, so the
    // download does not depend on the lambda staying alive. It does use this, so the Bucket must
    // outlive the fetch.
    auto body = [this, model = std::move(model), into = std::move(into), graphs = std::move(graphs),
                    report = std::move(report), token]() { return download(model, into, graphs, report, token); };
    co_await platform::runOn(*queue, std::move(body));
}

QCoro::Task<> Bucket::download(
    QString model, QString into, std::optional<QSet<QString>> graphs, Report report, std::stop_token token) const
{
    const QString partial = into + QStringLiteral(".partial");
    const QString zip = partial + QStringLiteral("/model.zip");
    const QString described = partial + QStringLiteral("/model.json");
    const QString unpacked = partial + QStringLiteral("/model");

    QUrl url = co_await link(model, token);
    const Object object = co_await head(url, token);

    // A missing note compares unequal too. Bytes whose archive is unknown or has changed are
    // thrown away, since appending to them would mix two archives.
    if (readObject(described) != object)
        removeQuietly(partial);
    Files::makeFolder(partial);
    // The note is written before the zip exists, so the zip never holds bytes without a note of
    // their archive.
    writeObject(described, object);
    if (!Files::exists(zip)) {
        try {
            (void)FileSystem::shared().createFile(zip);
        } catch (const platform::FileError& error) {
            throw ModelDownloadError(ModelDownloadError::Code::fileWriteUnknown, error.description());
        }
    }

    {
        const auto file = FileSystem::shared().openForAppending(zip);
        qint64 offset = file->size();
        // A zip longer than the archive cannot be a prefix of it, so it is emptied. One of exactly
        // the right length skips the loop and goes straight to unpacking.
        if (offset > object.bytes) {
            file->truncate(0);
            offset = 0;
        }
        report(double(offset) / double(object.bytes));

        bool renewable = true;
        while (offset < object.bytes) {
            std::vector<qint64> starts;
            // Parts start at the current length, not at multiples of partSize. With 10 MiB present
            // of 100 MiB, they start at 10, 42 and 74 MiB, and the last one is 26 MiB long.
            for (qint64 start = offset; start < object.bytes && int(starts.size()) < partsAtOnce; start += partSize)
                starts.push_back(start);
            std::vector<QByteArray> parts;
            while (true) {
                bool expired = false;
                try {
                    parts = co_await batch(url, starts, object, offset, report, token);
                } catch (const Refused&) {
                    if (!renewable)
                        throw;
                    // Only noted here, because the renewal below needs co_await, which a catch
                    // block does not allow.
                    expired = true;
                }
                if (!expired)
                    break;
                // Once per fetch: a fresh address for the same archive, and
                // the whole batch again (progress falls back to its start).
                renewable = false;
                url = co_await link(model, token);
                // The new address is probed before use: bytes of a changed archive must not follow
                // those already in the zip.
                if (co_await head(url, token) != object)
                    badResponse(QStringLiteral("the archive changed while its address was renewed"));
            }
            // Written only once the whole batch has arrived, and in order of position. An
            // interruption here leaves a shorter prefix, from which the next fetch goes on.
            for (const QByteArray& bytes : parts) {
                file->writeAll(bytes);
                offset += bytes.size();
            }
        }
    }

    // The steps below are given no token, so this is the last point where a cancel ends the
    // download.
    platform::checkCancellation(token);
    removeQuietly(unpacked);
    try {
        platform::ZipArchive::extract(zip, unpacked);
    } catch (const platform::ArchiveError& error) {
        // The zip was complete and still could not be unpacked, so keeping it would make each
        // later fetch fail the same way.
        removeQuietly(partial);
        throw ModelDownloadError(ModelDownloadError::Code::fileReadCorruptFile, QString::fromUtf8(error.what()));
    }
    // Unneeded graphs are dropped before compiling, which spares the work on them.
    if (graphs)
        Leftovers::dropUnusedGraphs(unpacked, *graphs);
    compile(unpacked);

    Files::makeFolder(QFileInfo(into).absolutePath());
    // The earlier model stays in place until the new one is unpacked and compiled, so a failure
    // before this line leaves it usable.
    removeQuietly(into);
    Files::move(unpacked, into);
    removeQuietly(partial);
}

// Reads only the disk and does not ask whether the archive has changed since. An empty zip gives
// 0, not nullopt. With 25 MiB of 100 MiB present the result is 0.25.
std::optional<double> Bucket::resumable(const QString& into) const
{
    const QString partial = into + QStringLiteral(".partial");
    const auto object = readObject(partial + QStringLiteral("/model.json"));
    const QFileInfo zip(partial + QStringLiteral("/model.zip"));
    if (!object || !zip.exists() || !zip.isFile())
        return std::nullopt;
    return double(zip.size()) / double(object->bytes);
}

} // namespace veltrin
