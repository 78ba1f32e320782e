/*
 * Writes camera frames into a temporary square movie cropped around the mouth. create() fixes the
 * frame size, the side of the square and the start time; follow() moves the square, and add()
 * places each accepted frame on a fixed-rate time grid counted from that start. finish() gives the
 * file's path only when at least one frame was written.
 */
#include "dictation/Filming.hpp"

#include "platform/core/Log.hpp"
#include "platform/core/Paths.hpp"
#include "platform/media/MovieWriter.hpp"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace veltrin {
namespace {

using platform::MediaTime;
using platform::MovieWriter;

// How many grid steps `at` lies after `start`, to the nearest step, in exact
// arithmetic; nothing before `start` or beyond what 64 bits hold.
std::optional<std::int64_t> gridIndex(const MediaTime& start, const MediaTime& at)
{
    if (at < start)
        return std::nullopt;
    __int128 later = 0;
    __int128 earlier = 0;
    __int128 scale = 0;
    // Multiplies crosswise instead of dividing, so times with different scales compare without
    // rounding.
    if (__builtin_mul_overflow(__int128(at.value()), start.timeScale(), &later)
        || __builtin_mul_overflow(__int128(start.value()), at.timeScale(), &earlier)
        || __builtin_mul_overflow(__int128(at.timeScale()), start.timeScale(), &scale))
        return std::nullopt;
    __int128 steps = 0; // (at - start) x rate, over `scale`
    if (__builtin_sub_overflow(later, earlier, &steps) || __builtin_mul_overflow(steps, MovieWriter::rate, &steps))
        return std::nullopt;
    // Compares the remainder with what is missing to a whole step, which avoids doubling it. At a
    // rate of 30, 50/600 s after the start is 2.5 steps and gives index 3.
    const __int128 index = steps / scale + (steps % scale >= scale - steps % scale ? 1 : 0);
    if (index > std::numeric_limits<std::int64_t>::max())
        return std::nullopt;
    return std::int64_t(index);
}

// round() with halves away from zero, then into [0, highest]; not a number is 0.
int clamped(double position, int highest)
{
    const double rounded = std::round(position);
    if (std::isnan(rounded))
        return 0;
    return int(std::min(std::max(rounded, 0.0), double(highest)));
}

} // namespace

std::unique_ptr<Filming> Filming::create(const platform::BgraFrame& first, MediaTime at)
{
    const int width = first.width();
    const int height = first.height();
    if (width < 2 || height < 2)
        return nullptr;
    // Halving and doubling in integers makes the side even: 481 becomes 480. Frames under 2 pixels
    // were turned away above, as they would give 0.
    const int side = std::min({ width, height, largestSide }) / 2 * 2;
    const QString folder = platform::Paths::privateTemporary();
    if (folder.isEmpty())
        return nullptr;
    const QString path
        = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mov");
    try {
        auto writer = std::make_unique<MovieWriter>(path, side, first.colorimetry());
        return std::unique_ptr<Filming>(new Filming(std::move(writer), at, QSize(width, height)));
    } catch (const platform::MovieError& error) {
        platform::Log(QStringLiteral("camera"))
            .error(QStringLiteral("movie not started: %1").arg(QString::fromUtf8(error.what())));
        return nullptr;
    }
}

Filming::Filming(std::unique_ptr<MovieWriter> writer, MediaTime start, QSize size)
    : m_start(start)
    , m_writer(std::move(writer))
    , m_size(size)
{
    const int side = m_writer->side();
    // Centred until follow() is first called: a side of 480 in a 640x480 frame starts at x 80, y
    // 0.
    m_crop = QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side);
}

Filming::~Filming() = default;

const QString& Filming::path() const
{
    return m_writer->path();
}

bool Filming::isReadyForMoreMediaData() const
{
    return m_writer->isReadyForMoreMediaData();
}

void Filming::add(const platform::BgraFrame& frame, MediaTime at)
{
    // A frame is dropped, not queued, when the writer is busy; one of another size is dropped
    // because the crop was computed for the first frame's size.
    if (!isReadyForMoreMediaData() || frame.width() != m_size.width() || frame.height() != m_size.height())
        return;
    const auto index = gridIndex(m_start, at);
    // Only a written frame sets m_last, which finish() reads as the sign that the movie has
    // content.
    if (index && m_writer->append(frame, m_crop.topLeft(), *index))
        m_last = at;
}

void Filming::follow(QPointF mouth)
{
    // Centres the square on the mouth but keeps it inside the frame: with width 640, side 480 and
    // the mouth at x 600, 360 is limited to 160.
    m_crop.moveTo(clamped(mouth.x() - m_crop.width() * 0.5, m_size.width() - m_crop.width()),
        clamped(mouth.y() - m_crop.height() * 0.5, m_size.height() - m_crop.height()));
}

QCoro::Task<std::optional<QString>> Filming::finish()
{
    if (!m_last) {
        m_writer->cancel();
        co_return std::nullopt;
    }
    const QString path = m_writer->path();
    if (!co_await m_writer->finish())
        co_return std::nullopt;
    co_return path;
}

} // namespace veltrin
