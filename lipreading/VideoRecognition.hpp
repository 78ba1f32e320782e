#pragma once
// One loaded lip-reading model: turns runs of 96 × 96 grey mouth crops,
// sampled at 25 frames per second, into text.
//
// A model folder holds "tokens.txt" (one token piece per line, U+2581 where a
// word starts), "tdt.bin" (the decoder weights, see Transducer) and the
// compiled encoder "FastEncoder.mlmodelc", whose functions "f50" … "f250"
// each take exactly that many frames ("windows", float16 [1, L, 1, 96, 96],
// and "length", int32 [1]) and give one 640-wide joint-space vector
// ("projected", [1, S, 640]) and one greedy token ("ctc", int32 [1, S]) per
// pair of frames.
//
// Contract
// - Opening throws the file's `FileError` when "tdt.bin" or "tokens.txt"
//   cannot be read, the encoder's `MLError` when it does not load, and
//   `CorruptFileError` for a "tdt.bin" of another size, fewer than 1024
//   pieces, a "tokens.txt" that is not UTF-8, or an encoder that lacks a
//   function or whose "windows" does not end in 96. The encoder loads only
//   through the checked load of the machine-learning layer.
// - `encode` throws `CorruptFileError` for crops that are not 9216 bytes, a
//   range that is empty, outside the crops or longer than 250 frames, and an
//   encoder result without "projected" or "ctc", with fewer than (n + 1) / 2
//   steps, a width other than 640 or a "ctc" that is not int32; it throws the
//   encoder's `MLError` when predicting fails.
// - `queue` ("video") runs the work of every take on this recogniser. The
//   recogniser must outlive its takes; its destructor first runs the work
//   queued on it. `read` must not be called on `queue`.
// - `speedUp` runs on the caller's thread, concurrently with takes: it loads
//   the encoder for the accelerated path and swaps each length in under a
//   lock held only for the swap; a prediction in flight keeps the encoder it
//   took. When that load fails every length stays on the processor.
// - Everything else is immutable after opening.

#include "lipreading/MouthCrop.hpp"
#include "lipreading/Transducer.hpp"
#include "platform/concurrency/SerialQueue.hpp"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace veltrin {

namespace platform {
class Model;
}

class VideoRecognition final {
public:
    using Clip = QList<QByteArray>; // 9216-byte crops, 96 × 96 grey, row-major

    static constexpr double fps = 25.0;
    static constexpr int side = MouthCrop::side;
    static constexpr std::array<int, 5> lengths { 50, 100, 150, 200, 250 };
    static constexpr int longest = 250;
    static constexpr int shortest = 16;
    static constexpr int least = 1024; // pieces "tokens.txt" holds at least
    static constexpr std::array<int, 5> durations = Transducer::durations;

    [[nodiscard]] static QString model() { return QStringLiteral("video/v4"); }
    [[nodiscard]] static QString release() { return QStringLiteral("video-v5"); }
    // The base model's folder: the support directory and `release`.
    [[nodiscard]] static QString graphs();
    [[nodiscard]] static QStringList graphNames() { return { QStringLiteral("FastEncoder.mlmodelc") }; }
    // The encoder input level of each grey value, rounded to float16.
    [[nodiscard]] static const std::array<float, 256>& levels();
    // Whether a personal release trained from `base` is one this recogniser reads.
    [[nodiscard]] static bool reads(const std::optional<QString>& base);

    struct Encoded {
        std::vector<float> features; // 640 per encoder step, one step per two frames
        std::vector<int> alignment; // per frame: 0 when silent, else its token + 1
    };

    explicit VideoRecognition(QString directory = graphs());
    ~VideoRecognition();
    VideoRecognition(const VideoRecognition&) = delete;
    VideoRecognition& operator=(const VideoRecognition&) = delete;

    [[nodiscard]] const QString& directory() const { return m_directory; }
    // "video/v4" for the base folder, otherwise the folder's name (a personal release's id).
    [[nodiscard]] QString id() const;
    [[nodiscard]] platform::SerialQueue& queue() { return m_queue; }

    // Reads a whole clip, in chunks of at most 250 frames cut at quiet points.
    [[nodiscard]] QString read(const Clip& clip);
    void speedUp();

    // Encodes crops [from, to) of `crops`.
    [[nodiscard]] Encoded encode(const Clip& crops, qsizetype from, qsizetype to) const;
    [[nodiscard]] std::vector<int> decode(std::span<const float> features) const;
    [[nodiscard]] QString detokenize(std::span<const int> ids) const;

private:
    [[nodiscard]] std::shared_ptr<const platform::Model> encoder(int length) const;

    QString m_directory;
    mutable std::mutex m_swapping;
    std::map<int, std::shared_ptr<const platform::Model>> m_encoders; // guarded by m_swapping
    Transducer m_decoder;
    std::vector<QString> m_pieces;
    // Last, so that it is destroyed first: the work it still runs reads the rest.
    platform::SerialQueue m_queue { QStringLiteral("video") };
};

} // namespace veltrin
