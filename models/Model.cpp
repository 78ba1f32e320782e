/*
 * Carries one catalogue model through its phases: download() brings the files to m_folder and
 * normally ends in compiling, compile() loads them accelerated and ends in ready, open() loads
 * them for use, and remove() returns to missing. A download is one task, held in m_downloading,
 * which later callers join; fetch() runs in it and clears it as its last step. remove() tells a
 * running fetch() through m_removed that the files must go. Loads are followed by a QPointer
 * check, because the model can be destroyed meanwhile.
 */
#include "models/Model.hpp"

#include "catalog/Catalog.hpp"
#include "core/AppEnvironment.hpp"
#include "models/ErrorField.hpp"
#include "models/JoinableTask.hpp"
#include "models/ModelChoice.hpp"
#include "models/ModelDownloadError.hpp"
#include "models/PersonalReleases.hpp"
#include "models/RemoveQuietly.hpp"
#include "models/Routing.hpp"
#include "models/VideoReleases.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/core/Paths.hpp"
#include "platform/system/Files.hpp"
#include "service/APIError.hpp"

#include <QPointer>

#include <cassert>
#include <cmath>

namespace veltrin {
namespace {

QCoro::Task<> nothingToFetch()
{
    co_return;
}

// No network, or no answer: the service's model list and the storage's
// parts fail this way alike.
bool isUnreachable(const std::exception_ptr& failure)
{
    const APIError::Case kind = APIError::from(failure).kind();
    return kind == APIError::Case::unreachable || kind == APIError::Case::timedOut;
}

} // namespace

Model::Model(CatalogModel entry, ModelKind kind, Services services, QObject* parent)
    : Model(std::move(entry), kind, kind == ModelKind::speech ? Downloader::Kind::audio : Downloader::Kind::video,
        services, parent)
{
}

// Without a kind, folderFor() uses the catalogue naming even for a personal entry, and fetch()
// passes no graph names.
Model::Model(CatalogModel entry, Downloader::Kind family, Services services, QObject* parent)
    : Model(std::move(entry), std::nullopt, family, services, parent)
{
}

Model::Model(
    CatalogModel entry, std::optional<ModelKind> kind, Downloader::Kind family, Services services, QObject* parent)
    : QObject(parent)
    , m_entry(std::move(entry))
    , m_kind(kind)
    , m_family(family)
    , m_folder(folderFor(m_entry, kind))
    , m_services(services)
{
    // Files found on disk start as compiling, not ready: ready is reached in compile(), after a
    // load has succeeded.
    m_state.phase = m_folder && platform::Files::exists(*m_folder) ? Phase::compiling : Phase::missing;
}

Model::~Model() = default;

std::optional<QString> Model::folderFor(const CatalogModel& entry, std::optional<ModelKind> kind)
{
    if (entry.personal && kind)
        return platform::Paths::child(
            kind == ModelKind::speech ? PersonalReleases::folder() : VideoReleases::folder(), entry.id);
    // Stored folder names of the first releases: never change them.
    static const QHash<QString, QString> legacy {
        { QStringLiteral("audio/v2"), QStringLiteral("audio-v2") },
        { QStringLiteral("audio/v3"), QStringLiteral("audio-v3") },
        { QStringLiteral("audio/nemotron-v1"), QStringLiteral("nemotron-v1") },
        { QStringLiteral("video/v3"), QStringLiteral("video-v4") },
        { QStringLiteral("video/v4"), QStringLiteral("video-v5") },
        { QStringLiteral("format/v1"), QStringLiteral("format-v1") },
        { QStringLiteral("diarize/v1"), QStringLiteral("diarize-v1") },
    };
    QString name = legacy.value(entry.id);
    // Ids outside the table have each slash replaced: "audio/v4" becomes "audio-v4.model". The
    // table also shifts some numbers, as "video/v3" lives in "video-v4", so a folder name cannot
    // be told from the id alone.
    if (name.isEmpty())
        name = QString(entry.id).replace(QLatin1Char('/'), QLatin1Char('-')) + QStringLiteral(".model");
    return platform::Paths::child(AppEnvironment::supportDirectory(), name);
}

void Model::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void Model::logFailure(const QString& message, const std::exception_ptr& error, std::optional<double> done)
{
    TelemetrySink::Properties fields { { QStringLiteral("model"), id() },
        { QStringLiteral("error"), errorField(error) } };
    if (done)
        fields.emplace(QStringLiteral("done"), TelemetrySink::Value::real(*done));
    m_services.telemetry.log(TelemetrySink::Level::error, message, std::move(fields));
}

QCoro::Task<> Model::download()
{
    const QPointer<Model> self(this);
    while (true) {
        if (const std::shared_ptr<JoinableTask> running = m_downloading) {
            // Read before the wait: a caller who arrives after the cancel goes round again for a
            // new download, while one whose download is cancelled during the wait returns.
            const bool cancelled = running->isCancelled();
            co_await JoinableTask::join(running);
            if (cancelled && self)
                continue;
            co_return;
        }
        if (m_state.phase != Phase::missing && m_state.phase != Phase::failed)
            co_return;
        // The task begins on a later turn, when the registry may be gone.
        auto started = JoinableTask::start(
            [self = QPointer(this)](std::stop_token token) { return self ? self->fetch(token) : nothingToFetch(); });
        // Stored before fetch() begins on its later turn, so a second caller joins this task and
        // fetch() can clear it at its end.
        m_downloading = started;
        co_await JoinableTask::join(started);
        co_return;
    }
}

void Model::cancelDownload()
{
    if (m_downloading)
        m_downloading->cancel();
}

QCoro::Task<> Model::fetch(std::stop_token token)
{
    if (!m_folder) {
        logFailure(QStringLiteral("model download failed"),
            std::make_exception_ptr(ModelDownloadError(
                ModelDownloadError::Code::badServerResponse, QStringLiteral("the model id is no folder name"))),
            0.0);
        setState({ Phase::failed });
    } else if (platform::Files::exists(*m_folder)) {
        // No network is needed when the folder is there, as after an open() that failed:
        // download() then takes the model from failed back to compiling.
        setState({ Phase::compiling });
    } else {
        setState(State::downloading(0));
        const QPointer<Model> weak(this);
        auto report = [weak](double fraction) {
            platform::MainQueue::async([weak, fraction] {
                // A report queued before the download ended can run after it; without the phase
                // check it would put the model back into downloading.
                if (weak && weak->m_state.phase == Phase::downloading)
                    weak->setState(State::downloading(fraction));
            });
        };
        std::optional<QSet<QString>> graphs;
        if (m_kind == ModelKind::video)
            graphs = VideoReleases::graphNames();
        std::exception_ptr failure;
        try {
            co_await m_services.downloader.fetch(
                m_family, id(), *m_folder, std::move(graphs), std::move(report), token);
        } catch (...) {
            failure = std::current_exception();
        }
        const bool cancelled = token.stop_requested();
        if (std::exchange(m_removed, false)) {
            // Removed meanwhile: the removal wins, whatever the download left.
            deleteFiles();
            setState({ Phase::missing });
        } else if (!failure) {
            if (m_state.phase != Phase::downloading || cancelled)
                remove();
            else
                setState({ Phase::compiling });
        } else {
            // A cancelled download writes no error line and ends as missing, which
            // Following::move() retries while the model is still chosen; other failures end as
            // failed, where the move stops. download() accepts both phases for a new try.
            if (!cancelled)
                logFailure(QStringLiteral("model download failed"), failure,
                    m_services.downloader.resumable(*m_folder).value_or(0.0));
            setState(cancelled ? State { Phase::missing } : State { Phase::failed, 0, isUnreachable(failure) });
        }
    }
    // Cleared before JoinableTask resumes its joiners, so a download() that goes round again
    // starts a new task rather than finding this one.
    m_downloading.reset();
}

QCoro::Task<> Model::open(Loader loader)
{
    // Until compile() has made the model ready, open() loads it for the CPU only.
    const auto units
        = m_state.phase == Phase::ready ? platform::ComputeUnits::accelerated : platform::ComputeUnits::cpuOnly;
    const QPointer<Model> self(this);
    std::exception_ptr failure;
    try {
        // Thrown inside the try so that a model without a folder is logged and marked failed just
        // as a failed load is.
        if (!m_folder)
            throw ModelDownloadError(
                ModelDownloadError::Code::badServerResponse, QStringLiteral("the model has no folder"));
        co_await loader(*m_folder, units);
    } catch (...) {
        failure = std::current_exception();
    }
    // The load finishes on a later turn, when the registry may be gone: the
    // caller still hears how it ended, but nothing here is touched.
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    if (failure) {
        setState({ Phase::failed });
        logFailure(QStringLiteral("model load failed"), failure, std::nullopt);
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> Model::compile(Loader loader)
{
    const auto started = m_services.clock.now();
    const QPointer<Model> self(this);
    std::exception_ptr failure;
    try {
        if (!m_folder)
            throw ModelDownloadError(
                ModelDownloadError::Code::badServerResponse, QStringLiteral("the model has no folder"));
        co_await loader(*m_folder, platform::ComputeUnits::accelerated);
    } catch (...) {
        failure = std::current_exception();
    }
    // The load finishes on a later turn, when the registry may be gone: the
    // caller still hears how it ended, but nothing here is touched.
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    // Unlike in open(), the phase stays as it is, so a model already opened for the CPU is not
    // marked failed.
    if (failure) {
        logFailure(QStringLiteral("model load failed"), failure, std::nullopt);
        std::rethrow_exception(failure);
    }
    // The model may have been removed during the load; setting ready would then claim files that
    // are gone.
    if (m_state.phase != Phase::compiling && m_state.phase != Phase::ready)
        co_return;
    setState({ Phase::ready });
    // Seconds to one decimal, halves away from zero.
    const double tenths = std::chrono::duration<double>(m_services.clock.now() - started).count() * 10;
    // A load of 2.25 s gives 22.5 tenths, rounded to 23 and logged as 2.3.
    m_services.telemetry.log(TelemetrySink::Level::info, QStringLiteral("model ready"),
        { { QStringLiteral("model"), id() },
            { QStringLiteral("compile_s"), TelemetrySink::Value::real(double(std::llround(tenths)) / 10) } });
}

void Model::remove()
{
    deleteFiles();
    if (m_downloading) {
        // Deleting above is not enough, as the download can write until it stops; fetch() sees
        // this flag and deletes again.
        m_removed = true;
        m_downloading->cancel();
    }
    setState({ Phase::missing });
}

void Model::deleteFiles()
{
    if (m_folder) {
        removeQuietly(*m_folder);
        // The unfinished download goes too, so no part of it is left to resume.
        removeQuietly(*m_folder + QStringLiteral(".partial"));
    }
}

QList<CatalogModel> Model::list(const Catalog& catalog, ModelKind kind)
{
    return catalog.list(kind);
}

std::optional<CatalogModel> Model::kept(const Routing& routing, ModelKind kind)
{
    const std::optional<CatalogModel> routed = routing.chosen(kind);
    if (!routed || !routed->personal)
        return routed;
    // A personal choice is paired with the first catalogue model of the same engine, which
    // Following::tidy() then leaves on disk. Without such a model the answer is none.
    for (const CatalogModel& model : list(routing.catalog(), kind)) {
        if (!model.personal && model.engine == routed->engine)
            return model;
    }
    return std::nullopt;
}

bool Model::chooses(const Catalog& catalog, const CatalogModel& entry, const QStringList& codes, ModelKind kind)
{
    // The entry goes first and may appear again in the list; the choice is compared by value, so
    // an equal catalogue copy counts too.
    QList<CatalogModel> models { entry };
    models.append(list(catalog, kind));
    return ModelChoice::choose(models, codes) == entry;
}

} // namespace veltrin
