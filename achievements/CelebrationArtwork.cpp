/*
 * Supplies celebration sprite sheets from a disk cache, rendering those that are missing. The
 * constructor queues a task that works out the cache folder; warmUp() and prepare() run behind it
 * on the same queue, so they find either the folder or the stored error. load() tries the cache
 * file and hands a miss to the Worker, which renders, encodes and writes the sheet on its own
 * queue. Errors and cancellation travel back to the caller through the awaited tasks.
 */
#include "achievements/CelebrationArtwork.hpp"

#include "achievements/CelebrationError.hpp"
#include "achievements/CelebrationSheet.hpp"
#include "models/Leftovers.hpp"
#include "platform/animation/AnimationPackage.hpp"
#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/RunOn.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/core/Bundle.hpp"
#include "platform/core/Paths.hpp"
#include "platform/system/FileError.hpp"
#include "platform/system/Files.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <array>
#include <cassert>
#include <cerrno>
#include <cmath>

namespace veltrin {

namespace {

const QString packageName = QStringLiteral("celebration.json");
const QString family = QStringLiteral("v");
// Starts with the family letter, so folders made under an earlier value are still found by the
// sweep. Changing it gives the folder a new name, and every sheet is rendered afresh.
const QString version = QStringLiteral("v1-");

using platform::checkCancellation;

// The lower-case hex SHA-256 of the package's bytes.
QString digestOf(const QString& source)
{
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        // A failed open is split in two: a missing package becomes noSuchFile, while one that
        // exists but cannot be opened is reported as a read error.
        if (!file.exists())
            throw CelebrationError(CelebrationError::Code::noSuchFile);
        throw platform::FileError(QStringLiteral("read"), source, EACCES);
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        throw platform::FileError(QStringLiteral("read"), source, EIO);
    return QString::fromLatin1(hash.result().toHex());
}

// The cache file's frames, or none when it is missing, unreadable or invalid.
CelebrationArtwork::Frames cached(const QString& file)
{
    try {
        return CelebrationFrames::read(file);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Every frame of `animation` in one sheet. Never on the main thread.
CelebrationArtwork::Frames render(platform::VectorAnimation& animation, const std::stop_token& token)
{
    checkCancellation(token);
    const CelebrationSheet sheet(animation.duration());
    if (sheet.frames <= 0)
        throw CelebrationError(CelebrationError::Code::invalidValue);
    QImage image(sheet.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw CelebrationError(CelebrationError::Code::invalidValue);
    // A new QImage holds uninitialised pixels, so whatever the animation leaves undrawn would
    // otherwise show noise.
    image.fill(Qt::transparent);
    QList<QRectF> rectangles;
    rectangles.reserve(sheet.frames);
    // Cell i shows the animation at i / framesPerSecond seconds, rounded down to a source frame.
    // With an animation at half the sheet's rate, cells 4 and 5 both take frame 2.
    for (int i = 0; i < sheet.frames; ++i) {
        // Checked for each frame, so a stopped request costs at most the frame being drawn.
        checkCancellation(token);
        // rlottie counts whole frames from the start.
        const auto frame
            = std::size_t(std::floor(double(i) / CelebrationSheet::framesPerSecond * animation.frameRate()));
        animation.render(frame, image, sheet.cell(i));
        rectangles.append(sheet.rectangle(i));
    }
    return std::make_shared<const CelebrationFrames>(std::move(image), std::move(rectangles), sheet.duration());
}

void writeQuietly(const QString& file, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(file).path()))
        return;
    // QSaveFile writes to a temporary file and puts it in place on commit, so a reader cannot meet
    // a half-written sheet. After a short write there is no commit and the data is discarded.
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size())
        (void)out.commit();
}

} // namespace

// Renders missing sheets on a queue of its own; holds the package once opened.
class CelebrationArtwork::Worker {
public:
    explicit Worker(std::optional<QString> source)
        : m_source(std::move(source))
    {
    }

    platform::SerialQueue& queue() { return m_queue; }

    // Worker queue only.
    Frames frames(CelebrationEmoji emoji, const QString& cacheFile, const std::stop_token& token)
    {
        assert(!platform::MainQueue::isMain());
        checkCancellation(token);
        // Tried only while there is neither a package nor a stored error, so a failed open is not
        // repeated: later requests rethrow the first exception.
        if (!m_package && !m_packageError) {
            if (!m_source)
                throw CelebrationError(CelebrationError::Code::noSuchFile);
            try {
                m_package = platform::AnimationPackage::open(*m_source);
            } catch (...) {
                m_packageError = std::current_exception();
            }
        }
        if (m_packageError)
            std::rethrow_exception(m_packageError);
        checkCancellation(token);
        platform::VectorAnimation* animation = m_package->animation(celebration::rawValue(emoji));
        if (!animation)
            throw CelebrationError(CelebrationError::Code::noSuchFile);
        // Another request for the same emoji may have written it meanwhile.
        if (Frames written = cached(cacheFile))
            return written;
        Frames rendered = render(*animation, token);
        // Encoding comes before the last cancellation check, so a request stopped during it writes
        // nothing. An encoding error goes to the caller, unlike a failed write.
        const QByteArray bytes = rendered->encoded();
        checkCancellation(token);
        writeQuietly(cacheFile, bytes);
        return rendered;
    }

private:
    std::optional<QString> m_source;
    std::shared_ptr<platform::AnimationPackage> m_package;
    std::exception_ptr m_packageError;
    // Declared last so that it is destroyed first, while the package its items use still exists.
    platform::SerialQueue m_queue { QStringLiteral("celebration.renderer") };
};

std::optional<QString> CelebrationArtwork::bundledPackage()
{
    const platform::Bundle bundle = platform::Bundle::main();
    // An empty path means that the program is not running from a bundle.
    if (bundle.path().isEmpty())
        return std::nullopt;
    const QString path = bundle.resources() + QLatin1Char('/') + packageName;
    return QFileInfo::exists(path) ? std::optional(path) : std::nullopt;
}

// The worker gets a copy of `source` because the folder task below still needs the value and moves
// it away. Hashing the package happens on the queue, so constructing the artwork does not wait for
// it.
CelebrationArtwork::CelebrationArtwork(std::optional<QString> source, std::optional<QString> cacheDirectory)
    : m_worker(std::make_unique<Worker>(source))
    , m_queue(std::make_unique<platform::SerialQueue>(QStringLiteral("celebration.artwork")))
{
    // The folder task: the first item of the queue, so every call sees its outcome.
    m_queue->post([this, source = std::move(source), cacheDirectory = std::move(cacheDirectory)] {
        // A posted task has no caller to throw to, so the exception is stored and cacheFile()
        // rethrows it for each later request.
        try {
            if (!source)
                throw CelebrationError(CelebrationError::Code::noSuchFile);
            const QString base
                = cacheDirectory.value_or(platform::Paths::caches() + QStringLiteral("/app.veltrin/Celebrations"));
            const QString name = version + digestOf(*source);
            Leftovers::dropEarlierReleases(family, name, base);
            // Set last, so it is filled only when the steps before it succeeded.
            m_directory = base + QLatin1Char('/') + name;
        } catch (...) {
            m_directoryError = std::current_exception();
        }
    });
}

// Defined here because destroying the unique_ptr needs the complete Worker type, which the header
// only declares.
CelebrationArtwork::~CelebrationArtwork() = default;

QString CelebrationArtwork::cacheFile(CelebrationEmoji emoji) const
{
    // No lock is needed: the folder task was queued first, and these fields are not written after
    // it.
    if (m_directoryError)
        std::rethrow_exception(m_directoryError);
    return m_directory + QLatin1Char('/') + celebration::rawValue(emoji) + QStringLiteral(".frames");
}

QCoro::Task<CelebrationArtwork::Frames> CelebrationArtwork::load(
    CelebrationEmoji emoji, QString file, std::stop_token token)
{
    checkCancellation(token);
    // A hit is decoded right here and never waits behind a sheet being rendered; only a miss goes
    // to the worker's queue.
    if (Frames frames = cached(file))
        co_return frames;
    auto body = [this, emoji, file, token] { return m_worker->frames(emoji, file, token); };
    co_return co_await platform::runOn(m_worker->queue(), std::move(body));
}

QCoro::Task<> CelebrationArtwork::warmUp(QList<CelebrationEmoji> emoji, std::stop_token token)
{
    auto body = [this, emoji = std::move(emoji), token]() -> QCoro::Task<> {
        for (const CelebrationEmoji each : emoji) {
            checkCancellation(token);
            const QString file = cacheFile(each);
            // Tests only that the file exists, which avoids decoding it. A damaged file therefore
            // passes the warm-up and is replaced when prepare() fails to decode it.
            if (platform::Files::exists(file))
                continue;
            (void)co_await load(each, file, token);
        }
    };
    co_await platform::runOn(*m_queue, std::move(body));
}

QCoro::Task<QMap<CelebrationEmoji, CelebrationArtwork::Frames>> CelebrationArtwork::prepare(
    CelebrationEmoji primary, CelebrationEmoji secondary, std::stop_token token)
{
    auto body = [this, primary, secondary, token]() -> QCoro::Task<QMap<CelebrationEmoji, Frames>> {
        QMap<CelebrationEmoji, Frames> frames;
        const std::array<CelebrationEmoji, 2> both { primary, secondary };
        // Loaded one after the other. When both emoji are equal, the second pass normally reads
        // the file the first one wrote, and insert() replaces the single entry.
        for (const CelebrationEmoji each : both) {
            const QString file = cacheFile(each);
            Frames loaded = co_await load(each, file, token);
            frames.insert(each, std::move(loaded));
        }
        co_return frames;
    };
    co_return co_await platform::runOn(*m_queue, std::move(body));
}

} // namespace veltrin
