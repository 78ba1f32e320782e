#pragma once
// A package of vector animations: one JSON object whose members map an
// animation's identifier to the animation, in the Lottie format. Animations
// are drawn by rlottie; nothing of it shows here.
//
// Contract
// - open() reads and parses the whole file and loads every animation in it
//   once; the package is immutable afterwards. It throws FileError when the
//   file cannot be read and AnimationError when the text is not an object of
//   animations or one of them cannot be loaded: a package is used whole or
//   not at all.
// - Image assets embedded in an animation (data URLs) are decoded by the
//   image loader that ships with rlottie.
// - Frames are counted as integers from the animation's start frame: frame 0
//   is the start frame. duration() is frameCount() / frameRate(), the time
//   the frames take to play once.
// - render() draws one frame into a cell of a sheet in
//   QImage::Format_ARGB32_Premultiplied, stretched to the cell (the aspect
//   ratio is not kept); pixels outside the cell are never touched. It refuses
//   the main thread (std::logic_error), since a frame can take milliseconds.
//   One animation renders on one thread at a time; different animations of a
//   package may render at the same time.

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>

namespace veltrin::platform {

class AnimationError : public std::runtime_error {
public:
    explicit AnimationError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

class VectorAnimation {
public:
    ~VectorAnimation();
    VectorAnimation(const VectorAnimation&) = delete;
    VectorAnimation& operator=(const VectorAnimation&) = delete;

    [[nodiscard]] double frameRate() const { return m_frameRate; } // frames per second, > 0
    [[nodiscard]] std::size_t frameCount() const { return m_frameCount; } // ≥ 1
    [[nodiscard]] double startFrame() const { return m_startFrame; } // the file's first frame
    [[nodiscard]] double duration() const; // seconds
    [[nodiscard]] QSize size() const { return m_size; } // the animation's own canvas, in pixels

    // Draws `frame` (from the start; past the end draws the last) into
    // `cell` of `sheet`. Throws std::invalid_argument for a sheet of another
    // format or a cell that is empty or not inside the sheet.
    void render(std::size_t frame, QImage& sheet, const QRect& cell);

private:
    friend class AnimationPackage;
    struct Player;
    VectorAnimation(std::unique_ptr<Player> player, double startFrame);

    std::unique_ptr<Player> m_player;
    double m_frameRate = 0;
    std::size_t m_frameCount = 0;
    double m_startFrame = 0;
    QSize m_size;
};

class AnimationPackage {
public:
    [[nodiscard]] static std::shared_ptr<AnimationPackage> open(const QString& path);
    ~AnimationPackage();
    AnimationPackage(const AnimationPackage&) = delete;
    AnimationPackage& operator=(const AnimationPackage&) = delete;

    // Every identifier, in ascending order.
    [[nodiscard]] QList<QString> ids() const;
    // The animation of `id`, or null when the package has none; owned by the package.
    [[nodiscard]] VectorAnimation* animation(const QString& id) const;

private:
    AnimationPackage() = default;
    std::map<QString, std::unique_ptr<VectorAnimation>> m_animations;
};

} // namespace veltrin::platform
