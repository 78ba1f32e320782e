/*
 * Runs the asynchronous downloader from a plain synchronous test. serve() has to come first, or
 * the test has to set the storage and script the model list itself, because the address in the
 * list is the storage's. fetch() then starts the task and turns the event loop until it ends,
 * moving the virtual clock on whenever something sleeps. The progress fractions and the seconds
 * passed this way add up over all fetches of one object.
 */
#include "models/tests/DownloadTesting.hpp"

#include "platform/http/NetworkTransport.hpp"
#include "tests/support/ZipWriter.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace veltrin::testing {
namespace {

// Time-outs beyond any answer: no test here is about them.
std::shared_ptr<platform::http::NetworkTransport> transport()
{
    return std::make_shared<platform::http::NetworkTransport>(
        platform::http::NetworkTimeouts { std::chrono::minutes(10), std::chrono::minutes(10) });
}

// `failure` and `done` are the caller's variables and must outlive the task; the other values are
// taken over by the coroutine, so they survive its suspensions.
QCoro::Task<> runFetch(Bucket& bucket, QString model, QString into, std::optional<QSet<QString>> graphs,
    Downloader::Report report, std::exception_ptr& failure, bool& done)
{
    try {
        co_await bucket.fetch(
            Downloader::Kind::audio, std::move(model), std::move(into), std::move(graphs), std::move(report), {});
    } catch (...) {
        // Kept as a pointer instead of escaping, so that `done` is set on failure too and the
        // caller's loop ends.
        failure = std::current_exception();
    }
    done = true;
}

} // namespace

Downloads::Downloads()
    : client(service.url(), nullptr, Retry::none(), transport(), APILog::none())
    , bucket(client, transport())
{
}

QByteArray Downloads::modelList(const QString& id, const std::optional<QString>& address) const
{
    const QString url = address.value_or(storage ? storage->url().toString(QUrl::FullyEncoded) : QString());
    const QString other = QStringLiteral("https://models.example.org/other.zip");
    const auto model = [](const QString& modelID, const QString& modelURL) {
        return QStringLiteral("{\"id\":\"") + modelID + QStringLiteral("\",\"url\":\"") + modelURL
            + QStringLiteral("\"}");
    };
    return (QStringLiteral("{\"audio\":{\"public\":")
        + model(QStringLiteral("audio/v3"), id == u"audio/v3" ? url : other)
        + QStringLiteral("},\"video\":{\"public\":")
        + model(QStringLiteral("video/v4"), id == u"video/v4" ? url : other) + QStringLiteral("},\"format\":")
        + model(QStringLiteral("format/v1"), other) + QStringLiteral(",\"nemotron\":")
        + model(QStringLiteral("audio/nemotron-v1"), id == u"audio/nemotron-v1" ? url : other) + QStringLiteral("}"))
        .toUtf8();
}

void Downloads::serve(QByteArray archive, const QString& id)
{
    if (storage) {
        // The address and the scripted list stay as they are, and the ETag is "v1" again, so a
        // leftover of the previous archive would look like a match.
        storage->setArchive(std::move(archive), "\"v1\"");
        return;
    }
    storage = std::make_unique<FakeStorage>(std::move(archive));
    // The storage must exist by now, since modelList() reads its address. The list is scripted
    // many times over because each fetch asks for it, and a renewal asks once more.
    std::vector<FakeService::Answer> answers(50, FakeService::Answer::json(200, modelList(id)));
    service.script("/models", answers);
}

std::exception_ptr Downloads::fetch(const QString& model, std::optional<QSet<QString>> graphs)
{
    std::exception_ptr failure;
    bool done = false;
    auto report = [this](double fraction) {
        // Guards against reports() being read while a report arrives from another thread.
        const std::lock_guard lock(m_mutex);
        m_reports.push_back(fraction);
    };
    auto task = runFetch(bucket, model, folder(), std::move(graphs), report, failure, done);
    QElapsedTimer bound;
    bound.start();
    // The bound is real time, against a hang; the pauses are virtual. Each turn that finds a
    // sleeper passes one second and counts it, so a pause of three seconds costs three turns and
    // no waiting.
    while (!done && bound.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (clock.sleepers() > 0) {
            clock.advance(std::chrono::seconds(1));
            ++m_paused;
        }
    }
    if (!done)
        throw std::runtime_error("the fetch did not end");
    return failure;
}

std::vector<double> Downloads::reports() const
{
    const std::lock_guard lock(m_mutex);
    return m_reports;
}

int Downloads::modelListRequests() const
{
    int count = 0;
    for (const auto& request : service.requests())
        count += request.path == "/models" ? 1 : 0;
    return count;
}

QByteArray largeArchive(qint64 bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    // A fixed start gives the same bytes on every run. It must not be zero: shifts and
    // exclusive-ors would keep the state at zero and every byte alike.
    quint64 state = 0x9E3779B97F4A7C15ull;
    for (qint64 i = 0; i < bytes; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        data[i] = char(state);
    }
    return zip({ ZipEntry::file(QStringLiteral("weights.bin"), data) }, true);
}

} // namespace veltrin::testing
