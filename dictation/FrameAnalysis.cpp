/*
 * Passes one camera frame down a chain of optionals, from face box to crop fit, in which an empty
 * step leaves the later ones empty too. Whatever was reached is then handed on in a fixed order:
 * the movie's crop, the crop clip and the streaming take, the mouth motion, and last the
 * description of the face for drawing.
 */
#include "dictation/Sampling.hpp"

#include "lipreading/Face.hpp"
#include "lipreading/MouthCrop.hpp"

#include <cstring>

namespace veltrin::frames {

namespace {

QImage greyImage(const QByteArray& crop)
{
    QImage image(MouthCrop::side, MouthCrop::side, QImage::Format_Grayscale8);
    // Copied row by row because QImage pads its scan lines to a multiple of four bytes, while the
    // crop's rows follow each other directly: row 2 starts at byte 2 * side. The crop must hold
    // side * side bytes.
    for (int row = 0; row < MouthCrop::side; ++row)
        std::memcpy(image.scanLine(row), crop.constData() + row * MouthCrop::side, MouthCrop::side);
    return image;
}

} // namespace

std::optional<Sighting> look(
    Tracking& tracking, const platform::BgraFrame& frame, const platform::MediaTime& when, const Outlets& outlets)
{
    const QSize size(frame.width(), frame.height());
    Blaze* const blaze = tracking.blaze();
    const std::optional<Blaze::Face> found = blaze ? blaze->find(frame) : std::nullopt;
    const std::optional<MouthCrop::Square> square = found ? MouthCrop::square(found->box, size) : std::nullopt;
    Mesh* const mesh = square && blaze ? tracking.mesh() : nullptr;
    const std::optional<std::vector<QPointF>> points
        = mesh ? MouthCrop::measure(frame, found->box, *square, *blaze, *mesh) : std::nullopt;
    const std::optional<Face> face = points ? Face::make(*points, found->box.width()) : std::nullopt;
    const std::optional<MouthCrop::Anchors> anchors = face ? MouthCrop::anchors(*points) : std::nullopt;
    const std::optional<MouthCrop::Fit> fit = anchors ? MouthCrop::fit(*anchors) : std::nullopt;

    if (tracking.recording && fit && tracking.filming)
        tracking.filming->follow(fit->mouth());

    std::optional<MouthCrop::Region> region;
    if (tracking.recording) {
        // Called for frames without a face too. A face box that gave no search square is passed on
        // as no face.
        region = tracking.cutting.add(frame, square ? std::optional(found->box) : std::nullopt, square, anchors);
        if (tracking.video) {
            const QList<QByteArray> cropped = tracking.cutting.cropped();
            // `offered` counts the crops already sent: with 10 sent and 12 in the clip, mid(10)
            // sends the last two.
            if (tracking.offered < cropped.size()) {
                tracking.video->offer(cropped.mid(tracking.offered));
                tracking.offered = cropped.size();
            }
        }
    }
    // Comes before the early return, so the mouth motion also learns of frames without a face.
    outlets.show(tracking.mouth.read(face, when.seconds()));

    if (!found)
        return std::nullopt;
    Sighting sighting { .frame = size, .box = found->box, .landmarks = {}, .blaze = {}, .window = {}, .cut = {} };
    if (!tracking.showing)
        return sighting;
    if (square && fit) {
        if (const auto cut = MouthCrop::cut(frame, *square, *fit, region ? &*region : nullptr))
            sighting.cut = greyImage(*cut);
    }
    if (anchors && marks::showsRecognizer(tracking.marks))
        sighting.landmarks = *anchors;
    if (marks::showsMediaPipe(tracking.marks)) {
        // Without mesh points the face finder's own marks are shown instead.
        if (points)
            sighting.blaze = *points;
        else
            sighting.blaze.assign(found->marks.begin(), found->marks.end());
    }
    if (fit) {
        const std::array<QPointF, 4> corners = fit->corners();
        sighting.window.assign(corners.begin(), corners.end());
    }
    return sighting;
}

} // namespace veltrin::frames
