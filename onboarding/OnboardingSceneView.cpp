/*
 * Hosts a layer tree inside a Qt Quick item and keeps its colours, size and sharpness current. A
 * new accent and a change of appearance both end in recolor(), which makes fresh tokens, hands
 * them to the restyle() hook and then sharpens the canvas. Nothing is styled before the first
 * tint(), because the tokens need an accent. WindowLinks supplies the frame callbacks, driven by
 * the window that holds the item.
 */
#include "onboarding/OnboardingSceneView.hpp"

#include "platform/layers/Layer.hpp"
#include "platform/layers/MediaClock.hpp"
#include "ui/LayerChanges.hpp"
#include "ui/LayerHelpers.hpp"

#include <QPointer>
#include <QQuickWindow>

#include <algorithm>
#include <memory>

namespace veltrin {

// Links that tick after each frame of the item's window has animated, and
// ask the window for the next frame.
class OnboardingSceneView::WindowLinks final : public FrameTickerSource {
public:
    explicit WindowLinks(OnboardingSceneView& view)
        : m_view(&view)
    {
    }

    std::unique_ptr<FrameTicker> link(std::function<void(double)> frame) override
    {
        // Gives null when the view is gone or not in a window, so callers have to check the
        // result.
        QQuickWindow* window = m_view ? m_view->window() : nullptr;
        if (!window)
            return nullptr;
        return std::make_unique<Link>(*window, std::move(frame));
    }

private:
    class Link final : public FrameTicker {
    public:
        Link(QQuickWindow& window, std::function<void(double)> frame)
        {
            // The frame may invalidate or destroy this link: the slot reads
            // only what it owns itself.
            m_connection = QObject::connect(&window, &QQuickWindow::afterAnimating, &window,
                [alive = m_alive, window = QPointer<QQuickWindow>(&window), frame] {
                    // The callback gets a time one sixtieth of a second ahead, an estimate of when
                    // the frame will be seen.
                    frame(platform::MediaClock::shared().now() + 1.0 / 60);
                    if (*alive && window)
                        window->update();
                });
            // An idle window emits no afterAnimating, so the first frame has to be requested here;
            // later ones are requested by the slot.
            window.update();
        }
        ~Link() override { invalidate(); }
        void invalidate() override
        {
            *m_alive = false;
            QObject::disconnect(m_connection);
        }

    private:
        std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // main thread
        QMetaObject::Connection m_connection;
    };

    QPointer<OnboardingSceneView> m_view;
};

OnboardingSceneView::OnboardingSceneView(platform::Appearance* appearance, QQuickItem* parent)
    : QQuickItem(parent)
    , m_picture(new platform::LayerView(this))
    , m_root(platform::Layer::make())
    , m_canvas(platform::Layer::make())
    , m_links(std::make_shared<WindowLinks>(*this))
    , m_appearance(*this, appearance, [this] { followAppearance(); })
{
    setImplicitSize(sceneSize.width(), sceneSize.height());
    changeLayers([&] { m_root->addSublayer(m_canvas); });
    m_picture->setRoot(m_root);
}

OnboardingSceneView::~OnboardingSceneView() = default;

bool OnboardingSceneView::tint(const QColor& accent)
{
    if (m_accent && *m_accent == accent)
        return false;
    m_accent = accent;
    recolor();
    return true;
}

double OnboardingSceneView::scale() const
{
    // Never below 2: a ratio of 1.25 gives 2, a ratio of 3 stays 3.
    return window() ? std::max(2.0, window()->effectiveDevicePixelRatio()) : 2.0;
}

void OnboardingSceneView::followAppearance()
{
    // Copied before recolor() replaces the tokens, so the hook can compare old with new; empty if
    // no accent was set yet.
    const auto before = m_tokens;
    recolor();
    appearanceChanged(before);
}

void OnboardingSceneView::classBegin()
{
    QQuickItem::classBegin();
    m_appearance.begin();
}

void OnboardingSceneView::restyle(const SceneTokens&)
{
}

void OnboardingSceneView::appearanceChanged(const std::optional<SceneTokens>&)
{
}

void OnboardingSceneView::recolor()
{
    if (!m_accent)
        return;
    m_tokens = SceneTokens::make(*m_accent, m_appearance.isDark());
    restyle(*m_tokens);
    // Comes after restyle() so that layers added there are sharpened too.
    sharpen(*m_canvas, scale());
}

void OnboardingSceneView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The picture extends past the item by overflow on each side so that drawing there is not cut
    // off. The canvas is moved back by the same amount, which keeps its origin at the item's
    // corner.
    m_picture->setPosition(QPointF(-overflow, -overflow));
    m_picture->setSize(QSizeF(width() + 2 * overflow, height() + 2 * overflow));
    changeLayers([&] {
        m_root->setFrame(QRectF(0, 0, width() + 2 * overflow, height() + 2 * overflow));
        m_canvas->setFrame(QRectF(overflow, overflow, width(), height()));
    });
}

void OnboardingSceneView::itemChange(ItemChange change, const ItemChangeData& data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemDevicePixelRatioHasChanged)
        sharpen(*m_canvas, scale());
}

} // namespace veltrin
