/*
 * Draws the glint by rendering the label into an offscreen image and keeping only what lies under
 * a moving band. Setting a new trigger records the start on the media clock and starts a timer,
 * whose ticks request repaints. The phase is not stored but computed from the clock whenever it is
 * read, so a late or dropped tick changes smoothness and not speed.
 */
#include "ui/AccentSweep.hpp"

#include "platform/layers/MediaClock.hpp"
#include "platform/ui/Easing.hpp"
#include "platform/ui/ItemCanvas.hpp"
#include "platform/ui/TypeScale.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>

#include <cmath>
#include <numbers>

namespace veltrin {

AccentSweep::AccentSweep(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, [this] {
        // The last tick still notifies and repaints after stopping the timer, which clears the
        // final visible band.
        if (phase() >= 1.0)
            m_frames.stop();
        Q_EMIT phaseChanged();
        update();
    });
    connect(this, &AccentSweep::appearanceChanged, this, [this] { update(); });
}

void AccentSweep::setTrigger(int trigger)
{
    if (trigger == m_trigger)
        return;
    m_trigger = trigger;
    // Set before the signals go out, so that listeners reading the phase already see the new
    // sweep.
    m_began = platform::MediaClock::shared().now();
    m_frames.start();
    Q_EMIT triggerChanged();
    Q_EMIT phaseChanged();
    update();
}

double AccentSweep::phaseAt(double t) const
{
    if (!m_began)
        return 1.0;
    const double elapsed = t - *m_began;
    // A time before the start counts as at rest, just like one after the end, so the band is
    // hidden in both cases.
    if (elapsed < 0 || elapsed >= sweepDuration)
        return 1.0;
    return platform::easing::sweep.value(elapsed / sweepDuration);
}

double AccentSweep::phase() const
{
    return phaseAt(platform::MediaClock::shared().now());
}

void AccentSweep::paintBand(QPainter& painter, double w, double h, double phase)
{
    const double b = bandFraction * w;
    // For a width of 100 the band is 36 wide: phase 0 puts its left edge at -36, 0.5 at 32
    // (centred) and 1 at 100. The extra height above and below keeps the tilted band covering the
    // text.
    const QRectF band(phase * (b + w) - b, -0.5 * h, b, 2.0 * h);
    painter.save();
    // Moves the origin to the band's centre and back, so the tilt turns it in place.
    painter.translate(band.center());
    painter.rotate(tiltRadians * 180.0 / std::numbers::pi);
    painter.translate(-band.center());
    QLinearGradient gradient(band.left(), 0, band.right(), 0);
    gradient.setColorAt(0.0, Qt::transparent);
    gradient.setColorAt(0.35, Qt::black);
    gradient.setColorAt(0.65, Qt::black);
    gradient.setColorAt(1.0, Qt::transparent);
    painter.fillRect(band, gradient);
    painter.restore();
}

void AccentSweep::paint(QPainter* painter)
{
    const double p = phase();
    if (p >= 1.0 || m_text.isEmpty())
        return;
    const double scale = platform::pixelRatio(*this);
    QImage image = platform::clearCanvas(*this, scale);
    if (image.isNull())
        return;
    {
        QPainter p2(&image);
        p2.setRenderHint(QPainter::Antialiasing);
        p2.scale(scale, scale);
        const QFont font = platform::TypeScale::font(m_pixelSize, QFont::Weight(m_weight));
        p2.setFont(font);
        p2.setPen(m_color);
        p2.drawText(QRectF(0, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
        // The mask has the canvas's pixel size, so it can be laid over the text one to one once
        // the scale is reset.
        QImage mask(image.size(), QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        {
            QPainter m(&mask);
            m.setRenderHint(QPainter::Antialiasing);
            m.scale(scale, scale);
            paintBand(m, width(), height(), p);
        }
        p2.resetTransform();
        // Keeps the text's pixels multiplied by the mask's alpha; where the band is clear, the
        // text vanishes.
        p2.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p2.drawImage(0, 0, mask);
    }
    painter->drawImage(QRectF(0, 0, width(), height()), image);
}

} // namespace veltrin
