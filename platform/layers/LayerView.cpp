#include "platform/layers/LayerView.hpp"

#include "platform/layers/Layer.hpp"
#include "platform/layers/LayerRenderer.hpp"
#include "platform/layers/MediaClock.hpp"

#include <QPainter>
#include <QQuickWindow>

namespace veltrin::platform {

LayerView::LayerView(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    // A parent given here put the item into its window before this class
    // existed, so itemChange() never saw that scene change.
    watch(window());
}

LayerView::~LayerView()
{
    if (m_root)
        m_root->setChangeHandler({});
}

void LayerView::setRoot(std::shared_ptr<Layer> root)
{
    if (m_root == root)
        return;
    if (m_root)
        m_root->setChangeHandler({});
    m_root = std::move(root);
    if (m_root)
        m_root->setChangeHandler([this] { treeChanged(); });
    tick();
}

void LayerView::paint(QPainter* painter)
{
    if (!m_root)
        return;
    const double t = MediaClock::shared().now();
    const double scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Straight into the item's own transparent texture, whose pixels are
    // `scale` a point: no frame-sized image of its own to fill and copy.
    painter->save();
    LayerRenderer::paint(*painter, *m_root, t, scale);
    painter->restore();
}

void LayerView::itemChange(ItemChange change, const ItemChangeData& data)
{
    if (change == ItemSceneChange)
        watch(data.window);
    QQuickPaintedItem::itemChange(change, data);
}

void LayerView::watch(QQuickWindow* window)
{
    disconnect(m_frames);
    if (window)
        m_frames = connect(window, &QQuickWindow::afterAnimating, this, [this] {
            if (m_running)
                tick();
        });
}

void LayerView::tick()
{
    const double t = MediaClock::shared().now();
    if (m_root)
        m_root->removeFinishedAnimations(t);
    setRunning(m_root && m_root->isAnimating(t));
    update();
}

void LayerView::treeChanged()
{
    // A scene changes thousands of layers in one step: ask for a frame and
    // leave the walk over the tree to that frame.
    setRunning(true);
    update();
}

void LayerView::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    Q_EMIT runningChanged();
}

} // namespace veltrin::platform
