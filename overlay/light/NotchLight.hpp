#pragma once
// The drawn notch: a Qt Quick item that only forwards. Every visual change
// becomes a change of the painter's state (NotchPainter, on its own thread),
// and the item shows the newest image the painter presented. It takes no
// mouse input, so clicks pass to what lies behind it.
//
// Main thread: every operation, measuring (the view's size and its window's
// device pixel ratio, 2 without a window) and the marks cache, which keeps
// one image per key for the life of the light. The display link is made
// paused when the item first gets a window, from the clock maker it was
// given; changes sent before that wait in the painter's inbox.

#include "overlay/light/FrameClock.hpp"
#include "overlay/light/NotchCurve.hpp"
#include "overlay/light/NotchLayout.hpp"
#include "overlay/light/NotchMarks.hpp"
#include "overlay/light/NotchPainter.hpp"
#include "overlay/light/NotchPose.hpp"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QQuickItem>

#include <functional>
#include <memory>
#include <optional>

namespace veltrin::platform {
class ContinuousClock;
}

namespace veltrin {

class NotchLight final : public QQuickItem {
    Q_OBJECT

public:
    using MakeClock = std::function<std::unique_ptr<FrameClock>(QQuickWindow& window)>;

    // `waits` times clear()'s checks.
    NotchLight(MakeClock makeClock, platform::ContinuousClock& waits, QQuickItem* parent = nullptr);
    ~NotchLight() override;

    // The display's clock for a window: its screen's refresh rate.
    [[nodiscard]] static std::unique_ptr<FrameClock> screenClock(QQuickWindow& window);

    // The pose last handed to the painter and the take it was reset for.
    [[nodiscard]] const NotchPose& pose() const { return m_pose; }
    // The cross's look last handed to the painter, and whether it was to
    // move there (else it is set at once); none since the last reset.
    struct CrossLook {
        bool hovered = false;
        bool pressed = false;
        bool animated = false;
        friend bool operator==(const CrossLook&, const CrossLook&) = default;
    };
    [[nodiscard]] const std::optional<CrossLook>& crossLook() const { return m_crossLook; }
    [[nodiscard]] int mount() const { return m_mount; }

    void reset(int take);
    void show(const NotchLayout& layout);
    // Renders the marks of layouts still missing from the cache.
    void prepare(const QList<NotchLayout>& layouts);
    // Drops the layout and waits, up to 12 checks 10 ms apart, until the
    // painter has presented a cleared frame.
    QCoro::Task<> clear();
    void paint(const QColor& tint, const QColor& ring);
    void animate(std::optional<NotchCurve> curve, const std::function<void(NotchPose&)>& change);
    void appear(NotchCurve curve);
    // The first three numbers; missing ones count as 0.
    void hear(const QList<double>& levels);
    void ring(const QList<double>& groups, bool listening);
    void listen(bool listening);
    void cross(bool hovered, bool pressed, bool animated);

    // The cached marks of `layout` at the current measure, rendered on a miss.
    [[nodiscard]] std::shared_ptr<const NotchMarks::Image> marks(const NotchLayout& layout);
    [[nodiscard]] double scale() const { return m_scale; }
    // The newest presented picture, its frame and the outline of its shape
    // (points), for a window shaped to it.
    [[nodiscard]] const NotchPainter::Presented& newest() const { return m_newest; }

signals:
    void presented();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;

private:
    void measure(const QQuickWindow* shownIn);
    void send(NotchPainter::Change change) { m_painter.send(std::move(change)); }

    MakeClock m_makeClock;
    platform::ContinuousClock& m_waits;
    NotchPose m_pose;
    std::optional<CrossLook> m_crossLook;
    int m_mount = 0;
    bool m_linked = false;
    QSizeF m_size;
    double m_scale = 2;
    std::optional<NotchLayout> m_layout; // the one shown, to redraw its marks when the measure changes
    QHash<NotchMarks::Key, std::shared_ptr<const NotchMarks::Image>> m_drawn;
    NotchPainter::Presented m_newest;
    NotchPainter m_painter; // last: its thread stops before anything it calls back into
};

} // namespace veltrin
