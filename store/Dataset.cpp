#include "store/Dataset.hpp"

#include "platform/concurrency/RunOn.hpp"
#include "platform/core/Log.hpp"
#include "platform/core/Paths.hpp"
#include "platform/persistence/PersistenceError.hpp"
#include "platform/persistence/ReadConnection.hpp"
#include "platform/system/FileError.hpp"
#include "platform/system/FileSystem.hpp"
#include "store/AchievementBadge.hpp"
#include "store/Latency.hpp"
#include "store/StoreError.hpp"
#include "store/Wave.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <latch>
#include <vector>

namespace veltrin {
namespace {

using platform::Condition;
using platform::FetchRequest;
using platform::PersistenceError;

const platform::Log& log()
{
    static const platform::Log log(QStringLiteral("store"));
    return log;
}

// How many names a take folder tries before its creation counts as failed;
// more takes than this in one millisecond do not happen.
constexpr int folderAttempts = 100;

std::shared_ptr<platform::PersistentContainer> openContainer(const QString& file)
{
    try {
        return platform::PersistentContainer::open(
            file, { &Sample::entity(), &Latency::entity(), &AchievementBadge::entity() });
    } catch (const PersistenceError& error) {
        log().error(QStringLiteral("The dictation store cannot be opened: %1").arg(error.message()));
        return nullptr;
    }
}

// Names inside a take folder (stored: the uploader and older runs' folders
// rely on them). Every file that is not finished yet ends in ".partial".
const QString audioName = QStringLiteral("audio.wav");
const QString videoName = QStringLiteral("video.mov");
const QString partialSuffix = QStringLiteral(".partial");
// In a take folder from just after its creation until its keep has tried to
// save the record: a folder that no record names and that still holds it was
// left by a keep that never finished (the process was killed or lost power).
const QString keepingName = QStringLiteral("keeping.partial");

// How much of the audio is written before its way to the disk is started:
// each piece travels while the next is written, and the sync after the last
// waits for little more than the disk's flush.
constexpr qsizetype writeAhead = qsizetype(512) * 1024;

// A take folder older than this is never one that a keep is still filling.
constexpr qint64 leftoverAgeMilliseconds = 60 * 60 * 1000;

// The most takes whose folders an open looks at for a stale keep mark.
constexpr qint64 markedTakesLimit = 16;

QString inFolder(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name;
}

// Writes a file whole under the temporary name `target` plus ".partial"
// (`write` fills it), then renames it to `target`, its bytes not yet synced:
// `target` is never a cut-short file. Throws FileError; a failure leaves
// neither name.
void writeNamed(platform::FileSystem& files, const QString& target,
    const std::function<void(platform::FileSystem::OpenFile&)>& write)
{
    const QString partial = target + partialSuffix;
    std::unique_ptr<platform::FileSystem::OpenFile> file = files.createFile(partial);
    try {
        write(*file);
        file.reset();
        files.rename(partial, target);
    } catch (const platform::FileError&) {
        file.reset();
        try {
            files.removeFile(partial);
        } catch (const platform::FileError&) {
        }
        throw;
    }
}

// How the movie came into the take folder.
enum class Placement { moved, copied };

// Moves the movie into the take folder as `target`, its bytes not yet synced.
// Across file systems (the engine's movie may sit in the runtime folder) it is
// copied whole under a temporary name, and the original stays until the copy
// is synced. Throws FileError; the movie then stays where it was.
Placement placeMovie(platform::FileSystem& files, const QString& source, const QString& target)
{
    try {
        files.rename(source, target);
        return Placement::moved;
    } catch (const platform::FileError& error) {
        if (error.error() != EXDEV)
            throw;
    }
    QFile movie(source);
    if (!movie.open(QIODevice::ReadOnly))
        throw platform::FileError(QStringLiteral("read"), source, EIO);
    writeNamed(files, target, [&](platform::FileSystem::OpenFile& file) {
        constexpr qint64 chunk = 1 << 20;
        for (QByteArray bytes = movie.read(chunk); !bytes.isEmpty(); bytes = movie.read(chunk))
            file.writeAll(bytes);
        if (movie.error() != QFileDevice::NoError)
            throw platform::FileError(QStringLiteral("read"), source, EIO);
    });
    return Placement::copied;
}

// Runs every one of `syncs` at the same time on `pool`, and `meanwhile` on
// the calling thread while they run; answers which syncs threw FileError
// (non-zero). Syncs issued together share the disk's flushes: one after the
// other, each one waits for a flush of its own.
std::vector<char> syncTogether(
    QThreadPool& pool, const std::vector<std::function<void()>>& syncs, const std::function<void()>& meanwhile)
{
    std::vector<char> failed(syncs.size(), 0); // not vector<bool>: each thread writes its own element
    std::latch done(static_cast<std::ptrdiff_t>(syncs.size()));
    // The syncs use this frame: it is left only after the last of them, even by a throw.
    struct Wait {
        std::latch& done;
        ~Wait() { done.wait(); }
    } wait { done };
    for (size_t index = 0; index < syncs.size(); ++index)
        pool.start([&syncs, &failed, &done, index] {
            try {
                syncs[index]();
            } catch (const platform::FileError&) {
                failed[index] = 1;
            }
            done.count_down();
        });
    meanwhile();
    done.wait();
    return failed;
}

// Whether the names in `folder` are on the disk, its sync having `failed`
// once: a failed sync is tried once more, and a second failure is logged.
bool folderSynced(platform::FileSystem& files, const QString& folder, bool failed)
{
    if (!failed)
        return true;
    try {
        files.syncFolder(folder);
        return true;
    } catch (const platform::FileError& error) {
        log().error(QStringLiteral("A take is kept without its recording, since its folder cannot be synced: %1")
                        .arg(error.description()));
        return false;
    }
}

// Whether a take folder no record names holds only what an unfinished keep
// leaves: nothing, only unfinished files, or the keep's mark with the files
// it writes. Anything else (another file, a folder, a link) may be wanted.
bool isLeftover(const QStringList& names)
{
    if (std::all_of(names.begin(), names.end(), [](const QString& name) { return name.endsWith(partialSuffix); }))
        return true;
    static const QStringList written { keepingName, audioName, videoName, audioName + partialSuffix,
        videoName + partialSuffix };
    return names.contains(keepingName)
        && std::all_of(names.begin(), names.end(), [](const QString& name) { return written.contains(name); });
}

// Removes `folder` when it is a leftover older than `before` (ms since 1970),
// itself and every file in it; answers whether it went.
bool removeLeftover(platform::FileSystem& files, platform::LaterRemoval& removal, const QString& folder, qint64 before)
{
    try {
        if (files.modified(folder) >= before)
            return false;
        QStringList names;
        for (const platform::FileSystem::Entry& entry : files.entries(folder)) {
            if (entry.kind != platform::FileSystem::Entry::Kind::file
                || files.modified(inFolder(folder, entry.name)) >= before)
                return false;
            names.append(entry.name);
        }
        if (!isLeftover(names))
            return false;
        removal.remove(folder);
        return true;
    } catch (const platform::FileError& error) {
        log().error(
            QStringLiteral("A take folder left by an unfinished keep cannot be removed: %1").arg(error.description()));
        return false;
    }
}

// A kept take's folder still marked as being kept: the process ended between
// saving the record and removing the mark, which is stale now. A mark that
// is a folder is not ours and stays.
enum class Mark { removed, absent, stays };
Mark removeStaleMark(platform::FileSystem& files, const QString& folder)
{
    try {
        files.removeFile(inFolder(folder, keepingName));
        return Mark::removed;
    } catch (const platform::FileError& error) {
        if (error.error() == ENOENT)
            return Mark::absent;
        if (error.error() != EISDIR)
            log().error(QStringLiteral("A kept take's keep mark cannot be removed: %1").arg(error.description()));
        return Mark::stays;
    }
}

std::optional<double> mean(platform::PersistentContext& context, Latency::Field field, Condition::Comparison comparison)
{
    FetchRequest request;
    request.conditions.append({ field, comparison, 0.0 });
    request.sort = platform::SortOrder { Latency::recordedAtField, false };
    request.limit = 10;
    try {
        const auto records = context.fetch<Latency>(request);
        if (records.isEmpty())
            return std::nullopt;
        double sum = 0;
        for (const auto& record : records)
            sum += platform::storedReal(record->value(field));
        return sum / static_cast<double>(records.size());
    } catch (const PersistenceError& error) {
        log().error(QStringLiteral("Timings cannot be read: %1").arg(error.message()));
        return std::nullopt;
    }
}

} // namespace

Dataset::Dataset(const QString& supportDirectory)
    : m_samples(supportDirectory + QStringLiteral("/samples"))
    , m_removal(m_samples + QStringLiteral(".removing"))
    , m_writing(QStringLiteral("dataset.writes"))
    , m_reading(QStringLiteral("dataset.reads"))
{
    // The syncs that a keep issues together: the audio, a movie, the take
    // folder and the samples folder.
    m_syncing.setMaxThreadCount(4);
    // Takes come minutes apart: threads that ended after the pool's usual 30 s
    // idle would be made anew in every keep (about 60 µs for the four).
    m_syncing.setExpiryTimeout(-1);
    m_syncing.setObjectName(QStringLiteral("dataset.syncs"));
    // A failure shows when the file is opened. The takes and their texts
    // are the user's alone, so is the folder that holds them.
    QDir().mkpath(supportDirectory);
    QFile::setPermissions(supportDirectory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_container = openContainer(supportDirectory + QStringLiteral("/dataset.store"));
    // A store made just now knows none of the folders beside it (a damaged
    // file may have been set aside): every one of them is kept.
    if (m_container && !m_container->created())
        removeLeftovers();
}

void Dataset::removeLeftovers()
{
    platform::FileSystem& files = platform::FileSystem::shared();
    QList<platform::FileSystem::Entry> entries;
    try {
        entries = files.entries(m_samples);
    } catch (const platform::FileError& error) {
        if (error.error() != ENOENT)
            log().error(QStringLiteral("The take folders cannot be read: %1").arg(error.description()));
        return;
    }
    QSet<QString> named;
    try {
        for (const platform::StoredValue& folder :
            m_container->newContext()->values(Sample::entity(), Sample::folderField))
            named.insert(platform::storedText(folder));
    } catch (const PersistenceError& error) {
        log().error(QStringLiteral("The take folders cannot be matched to takes: %1").arg(error.message()));
        return;
    }
    const qint64 before = platform::WallClock::shared().millisecondsSince1970() - leftoverAgeMilliseconds;
    int removed = 0;
    for (const platform::FileSystem::Entry& entry : std::as_const(entries)) {
        if (entry.kind == platform::FileSystem::Entry::Kind::folder && !named.contains(entry.name)
            && removeLeftover(files, m_removal, inFolder(m_samples, entry.name), before))
            ++removed;
    }
    if (removed > 0)
        log().info(QStringLiteral("Removed %1 take folders that unfinished keeps left").arg(removed));
    removeStaleMarks();
}

// Keeps run one at a time and each removes its mark right after its record
// is saved, so a mark outlives its keep only in the last take kept before
// the process ended; every open removes it. The newest takes are looked at,
// newest first, up to the first whose folder holds no mark: the folders
// before it were looked at by an earlier open. A look is a file removal, too
// slow to make in each of 100,000 folders at every start.
void Dataset::removeStaleMarks()
{
    platform::FileSystem& files = platform::FileSystem::shared();
    QList<std::shared_ptr<Sample>> newest;
    try {
        FetchRequest request;
        request.sort = platform::SortOrder { platform::SortOrder::saved, false };
        request.limit = markedTakesLimit;
        newest = m_container->newContext()->fetch<Sample>(request);
    } catch (const PersistenceError& error) {
        log().error(QStringLiteral("The newest takes cannot be read: %1").arg(error.message()));
        return;
    }
    int marks = 0;
    for (const std::shared_ptr<Sample>& sample : std::as_const(newest)) {
        const std::optional<QString> folder = platform::Paths::child(m_samples, sample->folder());
        if (!folder)
            continue;
        const Mark mark = removeStaleMark(files, *folder);
        if (mark == Mark::absent)
            break;
        marks += mark == Mark::removed ? 1 : 0;
    }
    if (marks > 0)
        log().info(QStringLiteral("Removed the keep mark from %1 kept takes").arg(marks));
}

Dataset::~Dataset() = default;

QCoro::Task<std::optional<QString>> Dataset::keep(Take take)
{
    const QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    // The body is a named local: g++ 12 destroys a lambda temporary with
    // captures twice when it sits in the co_await expression.
    auto body = [this, take = std::move(take), zone] { return keepNow(take, zone); };
    co_return co_await platform::runOn(m_writing, std::move(body));
}

std::pair<QString, bool> Dataset::makeFolder(const QDateTime& recordedAt)
{
    const QString stamp = recordedAt.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    platform::FileSystem& files = platform::FileSystem::shared();
    bool created = false;
    try {
        files.createFolder(m_samples);
        created = true;
    } catch (const platform::FileError&) {
        // Already there, as after the first take; else making the take's folder fails next.
    }
    // The samples folder's own name is on the disk once the support folder
    // is synced; until then every take's files may vanish with it.
    if (created || !m_samplesNamed) {
        const QString support = QFileInfo(m_samples).path();
        bool failed = false;
        try {
            files.syncFolder(support);
        } catch (const platform::FileError&) {
            failed = true;
        }
        m_samplesNamed = folderSynced(files, support, failed);
    }
    QString name = stamp;
    for (int attempt = 1; attempt <= folderAttempts; ++attempt) {
        name = attempt == 1 ? stamp : stamp + QLatin1Char('-') + QString::number(attempt);
        // Exclusive: a take never shares a folder with another, so its files
        // are never replaced and discarding one never removes the other's.
        try {
            files.createFolder(inFolder(m_samples, name));
            return { name, true };
        } catch (const platform::FileError& error) {
            if (error.error() != EEXIST)
                break;
        }
    }
    return { name, false };
}

// The order on the disk: the folder is marked as being kept; the movie and
// the audio get their names in it (a folder so marked and named by no record
// is a leftover, whatever its files hold); then the files, the take folder
// and the samples folder are synced together, and only after all of them is
// the record saved: a saved record never names a cut-short file, even after
// a power cut. A file whose sync fails is taken out again (the movie goes
// back where it was) and the folder synced once more. A folder whose sync
// fails twice leaves every file in it out the same way, since their names
// may not survive a power cut: the take folder's, the samples folder's,
// which holds the take folder's own name, and the support folder's, which
// holds the samples folder's name once it is made; that is logged. File failures
// leave that file out (never half of it) and are otherwise silent.
std::optional<QString> Dataset::keepNow(const Take& take, const QString& zone)
{
    platform::FileSystem& files = platform::FileSystem::shared();
    const auto [name, made] = makeFolder(take.recordedAt);
    const bool samplesNamed = m_samplesNamed;
    const QString folder = inFolder(m_samples, name);
    // The record is made while the syncs run, and saved only after them.
    std::unique_ptr<platform::PersistentContext> context;
    std::shared_ptr<Sample> sample;
    const auto makeRecord = [&] {
        if (!m_container)
            return;
        context = m_container->newContext();
        sample = std::make_shared<Sample>(take, name, zone);
        context->insert(sample);
    };
    if (made) {
        try {
            (void)files.createFile(inFolder(folder, keepingName));
        } catch (const platform::FileError&) {
        }
        const QString movie = inFolder(folder, videoName);
        std::optional<Placement> placed;
        if (take.video) {
            try {
                placed = placeMovie(files, *take.video, movie);
            } catch (const platform::FileError&) {
            }
        }
        const QString audio = inFolder(folder, audioName);
        bool written = false;
        if (!take.audio.isEmpty()) {
            try {
                const QByteArray header = waveHeader(take.audio.size(), Dataset::rate, Dataset::channels);
                writeNamed(files, audio, [&](platform::FileSystem::OpenFile& file) {
                    file.writeAll(header);
                    const QByteArrayView samples(take.audio);
                    for (qsizetype at = 0; at < samples.size(); at += writeAhead) {
                        file.writeAll(samples.sliced(at, std::min(writeAhead, samples.size() - at)));
                        file.startWriting();
                    }
                });
                written = true;
            } catch (const platform::FileError&) {
            }
        }
        std::vector<std::function<void()>> syncs;
        if (written)
            syncs.emplace_back([&] { files.syncFile(audio); });
        if (placed)
            syncs.emplace_back([&] { files.syncFile(movie); });
        syncs.emplace_back([&] { files.syncFolder(folder); });
        syncs.emplace_back([&] { files.syncFolder(m_samples); });
        const std::vector<char> failed = syncTogether(m_syncing, syncs, makeRecord);
        const bool audioFailed = written && failed[0];
        const bool movieFailed = placed && failed[written ? 1 : 0];
        const bool folderKept = folderSynced(files, folder, failed[failed.size() - 2]);
        const bool namesKept = folderSynced(files, m_samples, failed.back()) && folderKept && samplesNamed;
        bool takenOut = false;
        if (written && (audioFailed || !namesKept)) {
            try {
                files.removeFile(audio);
                takenOut = true;
            } catch (const platform::FileError&) {
            }
        }
        if (placed) {
            const bool out = movieFailed || !namesKept;
            try {
                if (out && *placed == Placement::moved)
                    files.rename(movie, *take.video);
                else if (out)
                    files.removeFile(movie);
                else if (*placed == Placement::copied)
                    files.removeFile(*take.video);
                takenOut = takenOut || out;
            } catch (const platform::FileError&) {
            }
        }
        if (takenOut && folderKept) {
            try {
                files.syncFolder(folder);
            } catch (const platform::FileError&) {
            }
        }
    } else {
        makeRecord();
    }
    const std::optional<QString> identifier = context ? save(*context, *sample) : std::nullopt;
    if (made) {
        try {
            files.removeFile(inFolder(folder, keepingName));
        } catch (const platform::FileError&) {
        }
    }
    return identifier;
}

std::optional<QString> Dataset::save(platform::PersistentContext& context, const Sample& sample)
{
    try {
        context.save();
    } catch (const PersistenceError& error) {
        log().error(QStringLiteral("A take cannot be stored: %1").arg(error.message()));
        return std::nullopt;
    }
    return sample.identifier();
}

void Dataset::measure(double micBoot, double cameraBoot, std::optional<double> audioLatency,
    std::optional<double> videoLatency, std::optional<double> formatLatency)
{
    if (!m_container)
        return;
    const QDateTime now
        = QDateTime::fromMSecsSinceEpoch(platform::WallClock::shared().millisecondsSince1970(), Qt::UTC);
    m_writing.async([container = m_container, now, micBoot, cameraBoot, audioLatency, videoLatency, formatLatency] {
        const auto context = container->newContext();
        const auto latency = std::make_shared<Latency>(micBoot, cameraBoot, audioLatency, videoLatency, formatLatency);
        latency->setRecordedAt(now);
        try {
            context->insert(latency);
            context->save();
        } catch (const PersistenceError& error) {
            log().error(QStringLiteral("Timings cannot be stored: %1").arg(error.message()));
        }
    });
}

QList<std::shared_ptr<Sample>> Dataset::page(const std::optional<QDateTime>& before)
{
    if (!m_container)
        return {};
    FetchRequest request;
    if (before)
        request.conditions.append(
            { Sample::recordedAtField, Condition::Comparison::less, platform::storedValue(*before) });
    request.sort = platform::SortOrder { Sample::recordedAtField, false };
    request.limit = perPage;
    try {
        return m_container->mainContext().fetch<Sample>(request);
    } catch (const PersistenceError& error) {
        log().error(QStringLiteral("The history cannot be read: %1").arg(error.message()));
        return {};
    }
}

bool Dataset::discard(const std::shared_ptr<Sample>& sample)
{
    if (!m_container || !sample)
        return false;
    platform::PersistentContext& context = m_container->mainContext();
    try {
        context.remove(sample);
    } catch (const PersistenceError& error) {
        log().error(QStringLiteral("A take cannot be discarded: %1").arg(error.message()));
        return false;
    }
    try {
        context.save();
    } catch (const PersistenceError& error) {
        // The record stays, and so do its files: a take is never left without its media.
        log().error(QStringLiteral("A take cannot be discarded: %1").arg(error.message()));
        context.rollback();
        return false;
    }
    const std::optional<QString> folder = platform::Paths::child(m_samples, sample->folder());
    if (!folder)
        return true;
    const QFileInfo info(*folder);
    if (info.isSymLink())
        QFile::remove(*folder);
    else if (info.isDir())
        QDir(*folder).removeRecursively();
    return true;
}

QCoro::Task<Waits> Dataset::waits()
{
    if (!m_container)
        co_return Waits {};
    auto body = [container = m_container] {
        const auto context = container->newContext();
        using Comparison = Condition::Comparison;
        return Waits {
            mean(*context, Latency::micBootField, Comparison::greater),
            mean(*context, Latency::cameraBootField, Comparison::greater),
            mean(*context, Latency::audioLatencyField, Comparison::isNotNull),
            mean(*context, Latency::videoLatencyField, Comparison::isNotNull),
            mean(*context, Latency::formatLatencyField, Comparison::isNotNull),
        };
    };
    co_return co_await platform::runOn(m_reading, std::move(body));
}

void Dataset::forgetWaits()
{
    if (!m_container)
        return;
    m_writing.async([container = m_container] {
        const auto context = container->newContext();
        context->removeAll(Latency::entity());
        try {
            context->save();
        } catch (const PersistenceError& error) {
            log().error(QStringLiteral("Timings cannot be forgotten: %1").arg(error.message()));
        }
    });
}

QCoro::Task<> Dataset::writesDone()
{
    co_await platform::runOn(m_writing, [] {});
}

QCoro::Task<std::optional<std::pair<qint64, qint64>>> Dataset::sent()
{
    if (!m_container)
        co_return std::nullopt;
    auto body = [container = m_container]() -> std::optional<std::pair<qint64, qint64>> {
        const auto context = container->newContext();
        try {
            const qint64 total = context->count(Sample::entity());
            const qint64 waiting = context->count(
                Sample::entity(), { { Sample::isUploadedField, Condition::Comparison::equal, qint64(0) } });
            return std::pair { total - waiting, total };
        } catch (const PersistenceError& error) {
            log().error(QStringLiteral("Uploaded takes cannot be counted: %1").arg(error.message()));
            return std::nullopt;
        }
    };
    co_return co_await platform::runOn(m_reading, std::move(body));
}

namespace {

using platform::ReadConnection;

// The SQL over the store file's table of takes, ZSAMPLE; times are seconds
// since 2001, and a take's day is its local calendar day.
const QString localDay = QStringLiteral("date(CAST(ZRECORDEDAT + 978307200 AS INTEGER), 'unixepoch', 'localtime')");
const QString usageColumns
    = QStringLiteral("sum(max(0, coalesce(ZDURATION, 0))), sum(max(0, coalesce(ZWORDS, 0))), count(*),\n"
                     "sum(CASE WHEN ZMODE = ?1 THEN max(0, coalesce(ZDURATION, 0)) ELSE 0 END),\n"
                     "sum(CASE WHEN ZMODE = ?1 THEN max(0, coalesce(ZWORDS, 0)) ELSE 0 END)");
const QString applicationsBefore = QStringLiteral("SELECT coalesce(ZAPPID, ''), ") + usageColumns
    + QStringLiteral("\nFROM ZSAMPLE WHERE ZRECORDEDAT < ?2 GROUP BY coalesce(ZAPPID, '')");
const QString applicationsPerDay = QStringLiteral("SELECT ") + localDay
    + QStringLiteral(" AS day, coalesce(ZAPPID, ''), ") + usageColumns
    + QStringLiteral(
        "\nFROM ZSAMPLE WHERE ZRECORDEDAT >= ?2 AND ZRECORDEDAT <= ?3\nGROUP BY day, coalesce(ZAPPID, '')");
const QString streakQuery = QStringList {
    QStringLiteral("WITH RECURSIVE active(day) AS ("),
    QStringLiteral("    SELECT date(CAST(? + 978307200 AS INTEGER), 'unixepoch', 'localtime')"),
    QStringLiteral("    UNION ALL"),
    QStringLiteral("    SELECT date(day, '-1 day') FROM active"),
    QStringLiteral("    WHERE EXISTS ("),
    QStringLiteral("        SELECT 1 FROM ZSAMPLE"),
    QStringLiteral("        WHERE ZRECORDEDAT >= strftime('%s', day, 'utc') - 978307200"),
    QStringLiteral("          AND ZRECORDEDAT < strftime('%s', date(day, '+1 day'), 'utc') - 978307200"),
    QStringLiteral("          AND ZRECORDEDAT <= ?"),
    QStringLiteral("    )"),
    QStringLiteral(")"),
    QStringLiteral("SELECT count(*) - 1 FROM active"),
}.join(QLatin1Char('\n'));

const QString lifetimeTotals = QStringLiteral(
    "SELECT sum(max(0, coalesce(ZDURATION, 0))), sum(max(0, coalesce(ZWORDS, 0))), max(coalesce(ZWORDS, 0)),\n"
    "       count(CASE WHEN ZMODE = ?1 THEN 1 END),\n"
    "       sum(CASE WHEN ZMODE = ?1 THEN max(0, coalesce(ZDURATION, 0)) END),\n"
    "       sum(CASE WHEN ZMODE = ?1 THEN max(0, coalesce(ZWORDS, 0)) END),\n"
    "       count(DISTINCT CASE WHEN coalesce(ZAPPID, '') NOT IN ('', ?2) THEN ZAPPID END)\n"
    "FROM ZSAMPLE");
const QString lifetimeDays = QStringLiteral("SELECT CAST(julianday(") + localDay
    + QStringLiteral(") AS INTEGER),\n       sum(max(0, coalesce(ZDURATION, 0)))\nFROM ZSAMPLE GROUP BY 1 ORDER BY 1");
const QString lifetimeLanguages
    = QStringLiteral("SELECT count(*) FROM ZSAMPLE WHERE ZLANGUAGE != '' GROUP BY ZLANGUAGE");

const QString unopened = QStringLiteral("Could not open dictation statistics.");

TakeSums sumsAt(const ReadConnection::Row& row, int first)
{
    return { row.real(first), row.integer(first + 1), row.integer(first + 2), row.real(first + 3),
        row.integer(first + 4) };
}

// "2024-03-31" as a date; a null text or anything but three integers that
// form a date is a corrupt file.
QDate dayOf(const ReadConnection::Row& row, int column)
{
    if (row.isNull(column))
        throw CorruptFileError();
    QList<int> parts;
    for (const QString& piece : row.text(column).split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int value = piece.toInt(&ok);
        if (ok)
            parts.append(value);
    }
    if (parts.size() != 3)
        throw CorruptFileError();
    const QDate date(parts[0], parts[1], parts[2]);
    if (!date.isValid())
        throw CorruptFileError();
    return date;
}

// Runs `body` over a read-only connection to `file`, with the engine's
// failures as StoreError.
template <class Body> auto readStoreFile(const QString& file, const std::stop_token& token, Body body)
{
    try {
        ReadConnection connection(file, token);
        return connection.snapshot([&] { return body(connection); });
    } catch (const PersistenceError& error) {
        throw StoreError(error.message().isEmpty() ? unopened : error.message());
    }
}

} // namespace

Activity Dataset::activity(const QString& file, const QDateTime& start, const QDateTime& now, const QString& silent,
    const std::stop_token& token)
{
    return readStoreFile(file, token, [&](ReadConnection& connection) {
        Activity activity;
        const double startSeconds = platform::storedDate(start);
        const double nowSeconds = platform::storedDate(now);
        connection.query(applicationsBefore, { silent, startSeconds }, [&](const ReadConnection::Row& row) {
            activity.apps.append({ std::nullopt, row.text(0), sumsAt(row, 1) });
        });
        const QDate today = now.toLocalTime().date();
        bool activeToday = false;
        connection.query(applicationsPerDay, { silent, startSeconds, nowSeconds }, [&](const ReadConnection::Row& row) {
            const QDate day = dayOf(row, 0);
            activeToday = activeToday || day == today;
            activity.apps.append({ day, row.text(1), sumsAt(row, 2) });
        });
        const QDate anchor = activeToday ? today : today.addDays(-1);
        connection.query(streakQuery, { platform::storedDate(anchor.startOfDay()), nowSeconds },
            [&](const ReadConnection::Row& row) { activity.streak = row.integer(0); });
        return activity;
    });
}

Lifetime Dataset::lifetime(const QString& file, const QString& silent, const QString& own, const std::stop_token& token)
{
    return readStoreFile(file, token, [&](ReadConnection& connection) {
        Lifetime lifetime;
        connection.query(lifetimeTotals, { silent, own }, [&](const ReadConnection::Row& row) {
            lifetime.seconds = row.real(0);
            lifetime.words = row.integer(1);
            lifetime.longestTake = row.integer(2);
            lifetime.silentTakes = row.integer(3);
            lifetime.silentSeconds = row.real(4);
            lifetime.silentWords = row.integer(5);
            lifetime.apps = row.integer(6);
        });

        std::optional<qint64> previous;
        qint64 run = 0;
        connection.query(lifetimeDays, {}, [&](const ReadConnection::Row& row) {
            const qint64 day = row.integer(0);
            lifetime.activeDays += 1;
            run = previous && *previous == day - 1 ? run + 1 : 1;
            lifetime.longestRun = std::max(lifetime.longestRun, run);
            lifetime.busiestDay = std::max(lifetime.busiestDay, row.real(1));
            previous = day;
        });

        // A language counts once it has ten takes and a twentieth of all
        // takes that carry a language.
        QList<qint64> counts;
        connection.query(lifetimeLanguages, {}, [&](const ReadConnection::Row& row) { counts.append(row.integer(0)); });
        qint64 total = 0;
        for (const qint64 count : counts)
            total += count;
        lifetime.languages
            = std::ranges::count_if(counts, [&](qint64 count) { return count >= 10 && 20 * count >= total; });
        return lifetime;
    });
}

} // namespace veltrin
