#include "store/Dataset.hpp"

#include "platform/concurrency/RunOn.hpp"
#include "platform/core/Log.hpp"
#include "platform/core/Paths.hpp"
#include "platform/persistence/PersistenceError.hpp"
#include "platform/system/FileError.hpp"
#include "platform/system/FileSystem.hpp"
#include "store/AchievementBadge.hpp"
#include "store/Latency.hpp"
#include "store/Wave.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <cerrno>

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

// Writes the take's audio into a file that must not exist yet; a file that
// could not be written whole is removed again.
void writeAudio(const QString& path, const QByteArray& audio)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return;
    const QByteArray bytes = wave(audio, Dataset::rate, Dataset::channels);
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError)
        file.remove();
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
    , m_writing(QStringLiteral("dataset.writes"))
    , m_reading(QStringLiteral("dataset.reads"))
{
    // A failure shows when the file is opened.
    QDir().mkpath(supportDirectory);
    m_container = openContainer(supportDirectory + QStringLiteral("/dataset.store"));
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
    QDir().mkpath(m_samples);
    platform::FileSystem& files = platform::FileSystem::shared();
    QString name = stamp;
    for (int attempt = 1; attempt <= folderAttempts; ++attempt) {
        name = attempt == 1 ? stamp : stamp + QLatin1Char('-') + QString::number(attempt);
        // Exclusive: a take never shares a folder with another, so its files
        // are never replaced and discarding one never removes the other's.
        try {
            files.createFolder(m_samples + QLatin1Char('/') + name);
            return { name, true };
        } catch (const platform::FileError& error) {
            if (error.error() != EEXIST)
                break;
        }
    }
    return { name, false };
}

std::optional<QString> Dataset::keepNow(const Take& take, const QString& zone)
{
    const auto [name, made] = makeFolder(take.recordedAt);
    if (made) {
        const QString folder = m_samples + QLatin1Char('/') + name;
        if (take.video)
            QFile::rename(*take.video, folder + QStringLiteral("/video.mov"));
        if (!take.audio.isEmpty())
            writeAudio(folder + QStringLiteral("/audio.wav"), take.audio);
    }
    if (!m_container)
        return std::nullopt;

    const auto context = m_container->newContext();
    const auto sample = std::make_shared<Sample>(take, name, zone);
    try {
        context->insert(sample);
        context->save();
    } catch (const PersistenceError& error) {
        log().error(QStringLiteral("A take cannot be stored: %1").arg(error.message()));
        return std::nullopt;
    }
    return sample->identifier();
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

void Dataset::discard(const std::shared_ptr<Sample>& sample)
{
    if (!m_container || !sample)
        return;
    platform::PersistentContext& context = m_container->mainContext();
    try {
        context.remove(sample);
    } catch (const PersistenceError& error) {
        log().error(QStringLiteral("A take cannot be discarded: %1").arg(error.message()));
        return;
    }
    try {
        context.save();
    } catch (const PersistenceError& error) {
        // The record stays, and so do its files: a take is never left without its media.
        log().error(QStringLiteral("A take cannot be discarded: %1").arg(error.message()));
        context.rollback();
        return;
    }
    const std::optional<QString> folder = platform::Paths::child(m_samples, sample->folder());
    if (!folder)
        return;
    const QFileInfo info(*folder);
    if (info.isSymLink())
        QFile::remove(*folder);
    else if (info.isDir())
        QDir(*folder).removeRecursively();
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

} // namespace veltrin
