#pragma once
// The background uploader of kept takes: while someone is signed in, every
// take not yet uploaded is offered to the service ("/samples") oldest first,
// with the size and SHA-256 digest of each of its tracks; the tracks the
// service asks for are PUT to the presigned addresses it names, and the take
// is offered again to confirm. Once the service answers "uploaded" the take
// folder is deleted and the record marked uploaded (the record stays).
//
// Contract
// - A serial worker: every step runs on its own queue "samples.upload", over
//   a store context of its own made there; the only other thread it touches
//   is the main thread, to read who is signed in at the start of a pass. The
//   folders of uploaded takes leave the samples folder on a queue of their
//   own, "samples.removals" (a move waits on the file system's journal, and
//   the PUTs must not); a pass ends once they are gone. A take's tracks are
//   read and hashed on a queue of their own, "samples.hashing", begun while
//   the take before is offered: hashing and the offer's round trip together
//   took longer than a take's PUTs, which then waited for them.
// - A take's steps keep their order (offer, PUTs, confirmation, mark saved,
//   folder removed), its tracks one after the other, and one PUT is in flight
//   at a time. The takes overlap by one step: while a take's tracks go, the
//   take before is confirmed and the next one is offered and checked (and
//   the one after it read and hashed), and its PUTs wait in the upload
//   transport's line (one per pass) behind this take's, so that they start
//   the moment these are stored, with no wait for the service or this queue
//   between them. A PUT that fails breaks the line: nothing behind it goes.
//   The moment a take's tracks are stored, its confirmation and the offer of
//   the take after the next go out, also while the next take's offer waits
//   for its answer (a service slower than the line then costs the line one
//   answer's wait per take, not a whole round trip). No take is offered past
//   the one after the take whose tracks go, and a take's PUTs join the line
//   only once every take before the one whose tracks go is confirmed.
// - A take whose tracks went is always confirmed, also when the pass fails
//   meanwhile (its tracks are not sent again in the next pass); a take that
//   was only offered when the pass failed waits for the next pass.
// - The marks of uploaded takes are saved together, every marksPerSave takes
//   and at the end of each pass; a take's folder goes only once its mark is
//   saved (a crash before leaves it to be offered again, files and all); a
//   failed save fails the pass (the marks and folders stay for the next save).
//   The first pass of a run that reads the store removes the folders of takes
//   marked uploaded that are still there (a run that ended between a save
//   and the removals), unless a take that waits names the same folder.
// - serve() runs until its token stops: a pass at once, then 30 s after a
//   pass that went through, and after a failed pass twice the last wait, at
//   most 30 minutes (60, 120, ... 1800 s), on the continuous clock.
// - How a take ends a pass (Halt): `take` sets it aside for the rest of the
//   run, `skip` leaves it for the next pass, `pass` fails the pass (later
//   takes wait). The failure table of the take is in Sending.cpp.
// - Nothing is deleted before the service has confirmed the take, and only
//   the take's own folder: a folder name becomes a path only through
//   Paths::child, and a take whose name is refused is set aside before
//   anything is read, sent or deleted.
// - A PUT goes only to an https address (http only to this machine); the
//   signed address never reaches a log, telemetry or an error text. A failed
//   PUT is the telemetry warning "sample upload failed" with "status" (the
//   HTTP status, or the error's description); a PUT stopped because the
//   application quits or the worker stops logs nothing.
// - A track that changed or vanished since it was hashed, or a take
//   discarded meanwhile, is skipped silently: it is no network failure. The
//   record is looked up once the service asks for tracks (while the take
//   before is sent); then every track the service asks for is checked before
//   the first of them goes: one the take does not have sets it aside, and
//   each file is opened and compared with what was hashed (a discarded
//   take's folder is gone by then).
// - The object must outlive serve(); its destructor must not run while
//   serve() runs.

#include "core/TelemetrySink.hpp"
#include "personal/TrackFile.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "schemas/Account.hpp"
#include "schemas/SampleStatus.hpp"
#include "schemas/SampleTrack.hpp"
#include "schemas/SampleUpload.hpp"
#include "service/APIError.hpp"
#include "service/Client.hpp"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace veltrin {

class Dataset;
class Sample;

namespace platform {
class PersistentContext;
}

class Sending {
public:
    struct Services {
        Client client; // the service client (token, retries, error mapping)
        // The PUTs' own transport, outside the client's chain (no token, no
        // retries); the application's waits 60 s for data and 24 h in all.
        std::shared_ptr<platform::http::NetworkTransport> uploads;
        std::function<void(const APIError&)> report; // broken contracts to the crash reporter
        TelemetrySink* telemetry = nullptr;
        platform::ContinuousClock& clock; // sleeps between passes
        // The signed-in person; called on the main thread.
        std::function<std::optional<Components::Schemas::Account>()> person;
    };

    // One track that can be sent.
    struct Media {
        QString track; // "audio" or "video"
        QString file; // the track file's path
        Components::Schemas::SampleTrack digest;
        platform::FileIdentity identity; // when it was hashed
        QByteArray contents; // the bytes hashed, of a small file (else empty: streamed from the file)
    };

    // How a take ends the pass early.
    enum class Halt { take, skip, pass };
    struct Halted : std::exception {
        explicit Halted(Halt halt)
            : halt(halt)
        {
        }
        [[nodiscard]] const char* what() const noexcept override { return "the take halted the pass"; }
        Halt halt;
    };

    // The track table, in order: (track, file name in the take folder).
    static constexpr std::array<std::pair<const char*, const char*>, 2> tracks { {
        { "audio", "audio.wav" },
        { "video", "video.mov" },
    } };
    static constexpr std::chrono::seconds pause { 30 }; // after a good pass
    static constexpr std::chrono::seconds longestPause { 1800 };
    static constexpr qsizetype contextLimit = 16000; // graphemes of the context sent
    // Uploaded takes whose marks are saved together (the rest at the end of the pass).
    static constexpr int marksPerSave = 16;

    // `dataset` must have a container and outlive the worker.
    Sending(Dataset& dataset, Services services);
    ~Sending();
    Sending(const Sending&) = delete;
    Sending& operator=(const Sending&) = delete;

    // Runs the passes until `token` stops. Called on the main thread.
    QCoro::Task<> serve(std::stop_token token);

    // Milliseconds of `seconds`, rounded half away from zero: 0 for a value
    // that is not finite, clamped to 64 bits.
    [[nodiscard]] static qint64 milliseconds(double seconds);

private:
    QCoro::Task<> loop(std::stop_token token);
    QCoro::Task<bool> pass(std::stop_token token);
    // A take offered once: its folder's path, its tracks, the service's
    // answer, and how the offer ended the take when it did.
    struct Offered {
        std::shared_ptr<Sample> sample;
        QString folder;
        std::vector<Media> media;
        Components::Schemas::SampleStatus status;
        std::optional<Halt> halted;
    };

    // A track's PUT once checked: where it goes, its digest, and its bytes
    // (those hashed, or else the open file they stream from).
    struct Put {
        QUrl url;
        QString sha256;
        QByteArray contents;
        std::unique_ptr<QFile> file; // when `contents` is empty
    };
    using Line = platform::http::NetworkTransport::Line;

    // The steps of a take. Each answers how it ended the take, or none when
    // it went through; any failure other than a halt is Halt::pass.
    // A take whose tracks are being read and hashed on m_hashing, begun
    // before its offer; no folder for a refused folder name.
    struct Reading {
        std::shared_ptr<Sample> sample;
        std::optional<QString> folder;
        std::optional<QCoro::Task<std::vector<Media>>> media; // with the folder
    };
    [[nodiscard]] Reading read(std::shared_ptr<Sample> sample);
    QCoro::Task<Offered> offerTake(Reading reading, std::stop_token token);
    // What a pass does the moment a take's tracks are stored; called on
    // m_queue, by the task of the take's PUTs, which the pass awaits.
    using Stored = std::function<void(const Offered&)>;
    // Checks the take's tracks and hands their PUTs to `line`, to call
    // `stored` once they are all stored; none when a check ended the take
    // (its Halt set in `offered`).
    std::optional<QCoro::Task<std::optional<Halt>>> send(
        Offered& offered, std::stop_token token, const std::shared_ptr<Line>& line, const Stored& stored);
    QCoro::Task<std::optional<Halt>> putTracks(
        std::vector<Put> puts, std::stop_token token, std::shared_ptr<Line> line, Offered take, const Stored& stored);
    QCoro::Task<std::optional<Halt>> confirm(Offered offered, std::stop_token token);
    std::optional<Halt> finishing(const Offered& offered);
    // The tracks in `folder`; throws Halted(skip) for one that cannot be read.
    [[nodiscard]] static std::vector<Media> mediaOf(const QString& folder);
    [[nodiscard]] static std::optional<Halt> haltOf(std::exception_ptr failure);
    QCoro::Task<Components::Schemas::SampleStatus> offer(
        std::shared_ptr<Sample> sample, const std::vector<Media>& media, std::stop_token token);
    // One track's PUT of `media` that may go: a track the take has, to an
    // address it may go to, from a file unchanged since hashed; throws Halted.
    [[nodiscard]] static Put checked(const Components::Schemas::SampleUpload& upload, const std::vector<Media>& media);
    // One PUT in `line`; throws its failure (warned of unless cancelled), or
    // Halted(pass) for an answer other than 200.
    QCoro::Task<> put(Put track, std::stop_token token, std::shared_ptr<Line> line);
    [[nodiscard]] bool stillKept(const Sample& sample);
    void finish(Sample& sample, const QString& folder);
    // Saves the marks that finish() has not saved yet; false (logged) when they cannot be.
    bool saveMarks();
    // Removes the folders of m_unmarked, whose marks are saved now.
    void removeMarkedFolders();
    // Removes the folders of takes marked uploaded that are still there (a
    // run ended between a mark's save and its folder's removal), but for
    // those that a take in `waiting`, or any other waiting take, names too.
    void removeUploadedFolders(const QList<std::shared_ptr<Sample>>& waiting);
    void warn(const QString& status);

    Dataset& m_dataset;
    Services m_services;
    platform::SerialQueue m_queue { QStringLiteral("samples.upload") };
    // Moves the folders of takes whose marks are saved out of the samples folder.
    platform::SerialQueue m_removals { QStringLiteral("samples.removals") };
    // Reads and hashes the next take's tracks.
    platform::SerialQueue m_hashing { QStringLiteral("samples.hashing") };
    std::unique_ptr<platform::PersistentContext> m_context; // made, used and destroyed on m_queue
    // The folders of takes marked uploaded in m_context since its last save,
    // removed once the save holds.
    std::vector<QString> m_unmarked;
    QSet<QString> m_refused; // folder names set aside for this run; never stored
    bool m_leftFoldersRemoved = false; // removeUploadedFolders() ran in this run
};

} // namespace veltrin
