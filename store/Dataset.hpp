#pragma once
// The dictation store: every kept take as a Sample with its folder of media
// (audio.wav, video.mov) under samples(), the timings of takes as Latency
// records, earned badges, and the pages, counts and means the settings show.
//
// - One Dataset per store folder. The program's is made by the composition
//   root (Veltrin) in the support directory and kept for the run; tests make
//   their own over a folder of their choice.
// - The container (the file "dataset.store") is opened once, at construction.
//   When it cannot be opened the store runs on without it: container() is
//   null and every operation answers empty or absent, as each one says.
// - Durability: keep() saves a take's record only after its files are synced
//   under their names, and its folder and the samples folder with them (the
//   syncs are issued together, so they share the disk's flushes); a saved
//   record never names a cut-short file, also after a power cut. A folder
//   whose sync fails twice (the support folder's too, which names the samples
//   folder once a keep made it) keeps the take without its files, logged.
// - Leftovers: a keep that never finished (a killed process, a power cut)
//   leaves a folder that no record names. Opening an existing store removes
//   such folders when they are older than an hour and hold only what an
//   unfinished keep leaves (nothing, unfinished ".partial" files, or the
//   keep's mark "keeping.partial" with its audio.wav and video.mov); it logs
//   how many went. Each leaves samples() at once, in one rename into
//   "samples.removing" beside it, and its files are removed on a thread of
//   their own (the destructor waits for them). A store file made by this open removes nothing, and a
//   folder with anything else in it (a complete take of an older version
//   without its record, a link, a folder) always stays. Links are never
//   followed. The newest takes' folders lose a stale "keeping.partial" (the
//   process ended between the record and the mark's removal): newest first,
//   up to the first folder without one, as every open removes them.
// - Threads: keep(), measure() and forgetWaits() may be called from any
//   thread (keep from an executor's: it awaits); their writes run one at a
//   time, in call order, on the serial queue "dataset.writes", each with a
//   context of its own. page() and discard() use the main context: main
//   thread only. waits() and sent() read on a queue of their own and come
//   back to the caller's executor.
// - No operation throws for a store failure; statistics() throws what its
//   reader throws, FileReadUnknownError without a store, and
//   CancellationError when cancelled.
// - activity() and lifetime() read a store file with SQL over a read-only
//   connection of their own, on the calling thread, inside one read
//   transaction; they never write. They throw StoreError (SQLite's message;
//   a lock held past 250 ms is its busy error), CorruptFileError and, when
//   `token` stops before a step or during one, CancellationError.
// - A take's `folder` becomes a path only through Paths::child, and discard()
//   never removes the samples folder itself.

#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/core/WallClock.hpp"
#include "platform/persistence/PersistentContainer.hpp"
#include "platform/system/LaterRemoval.hpp"
#include "store/Activity.hpp"
#include "store/FileReadUnknownError.hpp"
#include "store/Lifetime.hpp"
#include "store/Sample.hpp"
#include "store/Take.hpp"
#include "store/Waits.hpp"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace veltrin {

class Dataset {
public:
    static constexpr double rate = 24000.0; // hertz, the take's audio
    static constexpr int channels = 1;
    static constexpr double fps = 30.0; // the camera's frame rate
    static constexpr int perPage = 25; // samples in one page of the history

    // What the dictation engine hands over at the end of a take.
    using Take = veltrin::Take;

    // A store in `supportDirectory` (made when missing): the file
    // "dataset.store" and the folder "samples" in it.
    explicit Dataset(const QString& supportDirectory);
    ~Dataset();
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    [[nodiscard]] const std::shared_ptr<platform::PersistentContainer>& container() const { return m_container; }
    [[nodiscard]] const QString& samples() const { return m_samples; }
    // Takes the folder at `path` (a take folder inside samples()) out of
    // samples() at once and removes it on a thread of its own; any thread.
    // Throws FileError when it cannot be moved, and then removes nothing.
    void removeTakeFolder(const QString& path) { m_removal.remove(path); }

    // Keeps a take: a new folder of its own (named after its start, to the
    // millisecond, in local time; a clash takes the next free name "…-2",
    // "…-3"), the movie moved in as "video.mov", the audio written as
    // "audio.wav", then the sample saved. Answers the sample's identifier, or
    // absent when no record was stored. File failures leave that file out
    // (never a part of it) and still store the sample; the files stay when
    // the record cannot be saved.
    [[nodiscard]] QCoro::Task<std::optional<QString>> keep(Take take);
    // Stores the timings later, stamped with the time of this call.
    void measure(double micBoot, double cameraBoot, std::optional<double> audioLatency,
        std::optional<double> videoLatency, std::optional<double> formatLatency);

    // Up to perPage samples recorded strictly before `before` (all when absent),
    // newest first, from the main context; empty on any failure.
    [[nodiscard]] QList<std::shared_ptr<Sample>> page(const std::optional<QDateTime>& before);
    // Deletes the sample and saves; only after the save succeeded is its take
    // folder removed. A failed save keeps both (the main context is rolled back).
    // Answers whether the record is gone; a folder left behind is only logged.
    [[nodiscard]] bool discard(const std::shared_ptr<Sample>& sample);
    // Means of the 10 newest qualifying Latency records, per field.
    [[nodiscard]] QCoro::Task<Waits> waits();
    // Deletes every Latency record, on "dataset.writes"; returns at once.
    void forgetWaits();
    // Resumes once every write queued before the call (keeps, timings,
    // forgetWaits) has run: a barrier on "dataset.writes". Awaited on an
    // executor, to which it comes back.
    [[nodiscard]] QCoro::Task<> writesDone();
    // (samples the service has, all samples), or absent.
    [[nodiscard]] QCoro::Task<std::optional<std::pair<qint64, qint64>>> sent();

    // The insights' statistics over the store file. `read(file, now, silent,
    // token)` is the statistics reader's call, which runs on the reader's own
    // worker and returns a QCoro::Task of its statistics.
    template <class Read>
    auto statistics(QString silent, Read read, std::stop_token token)
        -> std::invoke_result_t<Read&, const QString&, const QDateTime&, const QString&, std::stop_token>;

    // The sums of the store file at `file` for a window from `start` to
    // `now` (both included): per application before the window, per local
    // day and application inside it (takes after `now` count nowhere), and
    // the streak. Takes whose mode equals `silent` (case counts) are silent.
    [[nodiscard]] static Activity activity(const QString& file, const QDateTime& start, const QDateTime& now,
        const QString& silent, const std::stop_token& token);
    // The lifetime totals of every take in the store file at `file`; `own`
    // is the application id that `apps` leaves out.
    [[nodiscard]] static Lifetime lifetime(
        const QString& file, const QString& silent, const QString& own, const std::stop_token& token);

private:
    [[nodiscard]] std::optional<QString> keepNow(const Take& take, const QString& zone);
    // Saves the context that holds `sample` as inserted; answers its identifier, or absent on failure.
    [[nodiscard]] static std::optional<QString> save(platform::PersistentContext& context, const Sample& sample);
    // Removes the take folders that unfinished keeps of earlier runs left.
    void removeLeftovers();
    // Removes the keep marks that outlived the newest keeps of earlier runs.
    void removeStaleMarks();
    // Creates the take folder exclusively; answers its name and whether it
    // exists now. Makes the samples folder first when it is missing, and
    // syncs the support folder that names it until a sync holds.
    [[nodiscard]] std::pair<QString, bool> makeFolder(const QDateTime& recordedAt);

    QString m_samples;
    // Whether the samples folder's name is known to be on the disk (its
    // support folder synced after it was made here); on "dataset.writes".
    bool m_samplesNamed = true;
    // Folders leave samples() at once and go on a thread of their own.
    platform::LaterRemoval m_removal;
    std::shared_ptr<platform::PersistentContainer> m_container;
    // Runs a keep's syncs while "dataset.writes" makes its record; made
    // before the writer and gone after it, which waits for its last keep.
    QThreadPool m_syncing;
    platform::SerialQueue m_writing;
    platform::SerialQueue m_reading;
};

template <class Read>
auto Dataset::statistics(QString silent, Read read, std::stop_token token)
    -> std::invoke_result_t<Read&, const QString&, const QDateTime&, const QString&, std::stop_token>
{
    if (!m_container)
        throw FileReadUnknownError();
    const QString file = m_container->file();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(platform::WallClock::shared().millisecondsSince1970());
    auto statistics = co_await read(file, now, silent, token);
    platform::checkCancellation(token);
    co_return statistics;
}

} // namespace veltrin
