#include "platform/animation/AnimationPackage.hpp"

#include "platform/concurrency/MainQueue.hpp"
#include "platform/system/Files.hpp"

#include <rlottie.h>
#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace veltrin::platform {

struct VectorAnimation::Player {
    std::unique_ptr<rlottie::Animation> animation;
    QImage scratch; // one frame, drawn before it is copied into its cell
};

VectorAnimation::VectorAnimation(std::unique_ptr<Player> player, double startFrame)
    : m_player(std::move(player))
    , m_frameRate(m_player->animation->frameRate())
    , m_frameCount(m_player->animation->totalFrame())
    , m_startFrame(startFrame)
{
    std::size_t width = 0;
    std::size_t height = 0;
    m_player->animation->size(width, height);
    m_size = QSize(int(width), int(height));
}

VectorAnimation::~VectorAnimation() = default;

double VectorAnimation::duration() const
{
    // rlottie's own duration() is the time of the last frame, one frame short.
    return double(m_frameCount) / m_frameRate;
}

void VectorAnimation::render(std::size_t frame, QImage& sheet, const QRect& cell)
{
    if (MainQueue::isMain())
        throw std::logic_error("vector animations are not rendered on the main thread");
    if (sheet.format() != QImage::Format_ARGB32_Premultiplied)
        throw std::invalid_argument("the sheet must be ARGB32_Premultiplied");
    if (cell.isEmpty() || !sheet.rect().contains(cell))
        throw std::invalid_argument("the cell must lie inside the sheet");
    // rlottie clears the whole stride of every row of a surface, so a surface
    // inside the sheet would wipe the cells beside this one: the frame is
    // drawn into a buffer of the cell's size and copied in.
    QImage& scratch = m_player->scratch;
    if (scratch.size() != cell.size())
        scratch = QImage(cell.size(), QImage::Format_ARGB32_Premultiplied);
    rlottie::Surface surface(reinterpret_cast<uint32_t*>(scratch.bits()), std::size_t(cell.width()),
        std::size_t(cell.height()), std::size_t(scratch.bytesPerLine()));
    m_player->animation->renderSync(std::min(frame, m_frameCount - 1), surface, false);
    const auto rowBytes = std::size_t(cell.width()) * 4;
    for (int y = 0; y < cell.height(); ++y)
        std::memcpy(sheet.scanLine(cell.y() + y) + std::size_t(cell.x()) * 4, scratch.constScanLine(y), rowBytes);
}

std::shared_ptr<AnimationPackage> AnimationPackage::open(const QString& path)
{
    const QByteArray bytes = Files::whole(path).bytes();
    std::shared_ptr<AnimationPackage> package(new AnimationPackage);
    // Each animation is handed to rlottie as its own text: rlottie reads some
    // members in the order they are written (a shape's "ty" comes first).
    try {
        simdjson::ondemand::parser parser;
        const simdjson::padded_string text(bytes.constData(), std::size_t(bytes.size()));
        simdjson::ondemand::document document = parser.iterate(text);
        for (simdjson::ondemand::field member : document.get_object()) {
            const QString id = QString::fromUtf8(std::string_view(member.unescaped_key()));
            simdjson::ondemand::object object = member.value().get_object();
            const std::string_view animation = object.raw_json();
            simdjson::ondemand::parser inner;
            const simdjson::padded_string innerText(animation);
            simdjson::ondemand::document fields = inner.iterate(innerText);
            double start = 0;
            if (fields.get_object()["ip"].get_double().get(start) || !std::isfinite(start))
                throw AnimationError(QStringLiteral("the animation \"%1\" of %2 has no start frame").arg(id, path));
            auto player = std::make_unique<VectorAnimation::Player>();
            // Not kept in rlottie's process-wide model cache: the package holds it.
            player->animation
                = rlottie::Animation::loadFromData(std::string(animation), id.toStdString(), std::string(), false);
            if (!player->animation || player->animation->frameRate() <= 0 || player->animation->totalFrame() == 0)
                throw AnimationError(QStringLiteral("the animation \"%1\" of %2 cannot be loaded").arg(id, path));
            package->m_animations.insert_or_assign(
                id, std::unique_ptr<VectorAnimation>(new VectorAnimation(std::move(player), start)));
        }
    } catch (const simdjson::simdjson_error& error) {
        throw AnimationError(
            QStringLiteral("%1 is not an object of animations: %2").arg(path, QString::fromUtf8(error.what())));
    }
    return package;
}

AnimationPackage::~AnimationPackage() = default;

QList<QString> AnimationPackage::ids() const
{
    QList<QString> ids;
    for (const auto& [id, animation] : m_animations)
        ids.append(id);
    return ids;
}

VectorAnimation* AnimationPackage::animation(const QString& id) const
{
    const auto found = m_animations.find(id);
    return found == m_animations.end() ? nullptr : found->second.get();
}

} // namespace veltrin::platform
