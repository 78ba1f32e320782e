#pragma once
// One downloadable model, tied to its folder, with the state the views show:
// a recognition model of one kind, or a holder's own model (the formatting
// and speaker-filter models), which has no kind. It downloads itself through the downloader, is
// opened and compiled through a loader its owner supplies, and removes itself.
//
// States and the functions that change them:
//
//   | from                 | event                                     | to                  | in        |
//   |----------------------|-------------------------------------------|---------------------|-----------|
//   | (creation)           | the folder exists / does not              | compiling / missing | Model()   |
//   | missing, failed      | a download starts, the folder exists      | compiling           | fetch()   |
//   | missing, failed      | a download starts, no folder              | downloading(0)      | fetch()   |
//   | downloading(p)       | a progress report q                       | downloading(q)      | fetch()   |
//   | downloading(p)       | the downloader returns                    | compiling           | fetch()   |
//   | downloading, missing | it returns after remove() or cancellation | missing (deleted)   | fetch()   |
//   | downloading(p)       | it throws (logged) / throws, cancelled    | failed / missing    | fetch()   |
//   (a download that failed for want of the network is failed, unreachable)
//   | missing              | it ends in any way after remove()         | missing (deleted)   | fetch()   |
//   | any                  | the loader throws in open()               | failed (logged)     | open()    |
//   | compiling            | the loader returns in compile()           | ready (logged)      | compile() |
//   | any                  | remove()                                  | missing             | remove()  |
//
// - A main-thread QObject: every member is called there and every state
//   change happens there. stateChanged() is emitted on real changes only. A
//   model outlives its download task (the registry keeps it for the run).
// - At most one download task: download() joins a running one; only a
//   cancelled one is waited out and replaced. download() never throws: the
//   outcome is in the state and in telemetry ("model download failed").
// - The folder: a personal entry lives in its kind's personal release folder
//   under its id, any other entry in the support directory ("audio/v3" in
//   "audio-v3", "format/v1" in "format-v1", ...; else the id with "/" as "-"
//   plus ".model"). An id that
//   cannot stand as one folder name gives no folder: such a model never
//   touches the disk, and its downloads end failed.

#include "catalog/CatalogModel.hpp"
#include "catalog/ModelKind.hpp"
#include "core/TelemetrySink.hpp"
#include "models/Downloader.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/ml/ComputeUnits.hpp"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace veltrin {

class Catalog;
class JoinableTask;
class Routing;

class Model : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(Phase phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
public:
    // What a model is given by the registry that makes it.
    struct Services {
        Downloader& downloader;
        TelemetrySink& telemetry;
        platform::ContinuousClock& clock;
    };

    enum class Phase { downloading, missing, compiling, ready, failed };
    Q_ENUM(Phase)

    struct State {
        Phase phase = Phase::missing;
        double progress = 0; // downloading: the fraction on disk, 0 to 1; else 0
        // failed: the download could not reach the service or the storage
        // (no network, no answer), so another try may do once it can.
        bool unreachable = false;

        [[nodiscard]] static State downloading(double fraction) { return { Phase::downloading, fraction }; }
        bool operator==(const State&) const = default;
    };

    // The owner's opener: loads or checks the model in `folder` for `units`.
    using Loader = std::function<QCoro::Task<>(QString folder, platform::ComputeUnits units)>;

    // A recognition model of `kind`, downloaded as audio or video.
    Model(CatalogModel entry, ModelKind kind, Services services, QObject* parent = nullptr);
    // A holder's own model, downloaded as `family` (format, diarize).
    Model(CatalogModel entry, Downloader::Kind family, Services services, QObject* parent = nullptr);
    ~Model() override;

    [[nodiscard]] const CatalogModel& entry() const { return m_entry; }
    // None for a holder's own model.
    [[nodiscard]] std::optional<ModelKind> kind() const { return m_kind; }
    [[nodiscard]] Downloader::Kind family() const { return m_family; }
    [[nodiscard]] QString id() const { return m_entry.id; }
    [[nodiscard]] const std::optional<QString>& folder() const { return m_folder; }
    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] Phase phase() const { return m_state.phase; }
    [[nodiscard]] double progress() const { return m_state.progress; }
    [[nodiscard]] bool isOnDisk() const { return m_state.phase == Phase::compiling || m_state.phase == Phase::ready; }

    // Makes sure the model is on disk; returns when the download it started
    // or joined has ended, however it ended.
    QCoro::Task<> download();
    // Whether a download task exists; cancelDownload() asks it to stop.
    [[nodiscard]] bool hasDownload() const { return m_downloading != nullptr; }
    void cancelDownload();
    // Runs the loader on the folder, accelerated when ready, else on the
    // processor; a throwing loader marks the model failed, logs and rethrows.
    QCoro::Task<> open(Loader loader);
    // Runs the loader accelerated and times it; marks a compiling model
    // ready. A throwing loader is logged and rethrown.
    QCoro::Task<> compile(Loader loader);
    // Deletes the folder and the unfinished download; the model is missing.
    // A running download is cancelled, and its end, however it comes,
    // deletes whatever it left and keeps the model missing.
    void remove();

    // Where a model of `entry` lives; none for an id that is no folder name.
    [[nodiscard]] static std::optional<QString> folderFor(const CatalogModel& entry, std::optional<ModelKind> kind);
    // The entry the follower keeps on disk: the routed one, or for a routed
    // personal release the first catalogue entry of its engine.
    [[nodiscard]] static std::optional<CatalogModel> kept(const Routing& routing, ModelKind kind);
    [[nodiscard]] static QList<CatalogModel> list(const Catalog& catalog, ModelKind kind);
    // Whether routing over `entry` followed by the catalogue list picks `entry`.
    [[nodiscard]] static bool chooses(
        const Catalog& catalog, const CatalogModel& entry, const QStringList& codes, ModelKind kind);

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<> fetch(std::stop_token token);
    void setState(State state);
    void deleteFiles();
    Model(
        CatalogModel entry, std::optional<ModelKind> kind, Downloader::Kind family, Services services, QObject* parent);
    void logFailure(const QString& message, const std::exception_ptr& error, std::optional<double> done);

    const CatalogModel m_entry;
    const std::optional<ModelKind> m_kind;
    const Downloader::Kind m_family;
    const std::optional<QString> m_folder;
    Services m_services;
    State m_state;
    std::shared_ptr<JoinableTask> m_downloading; // the one download task, while it exists
    bool m_removed = false; // remove() was called while the download task ran
};

} // namespace veltrin
