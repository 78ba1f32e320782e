#pragma once
// A Qt Quick item that shows a layer tree and keeps it moving: while any
// animation of the tree still runs it repaints on every frame of its window
// (after the window's animations step), and once nothing moves it stops
// asking for frames; any change to the tree asks for one more (and counts
// as running until that frame has looked at the tree). Times come from MediaClock::shared(). Drawn with QPainter (the
// software scene graph), at the window's device pixel ratio; the tree's top layer is placed in the item's coordinates.
// Animations removed on completion are dropped as frames pass. Main thread only; the item shares ownership of the tree.

#include <QQuickPaintedItem>

#include <memory>

namespace veltrin::platform {

class Layer;

class LayerView : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
public:
    explicit LayerView(QQuickItem* parent = nullptr);
    ~LayerView() override;

    void setRoot(std::shared_ptr<Layer> root);
    // Whether the view is asking for frames because something moves.
    [[nodiscard]] bool isRunning() const { return m_running; }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void runningChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void watch(QQuickWindow* window);
    void tick();
    void treeChanged();
    void setRunning(bool running);

    std::shared_ptr<Layer> m_root;
    bool m_running = false;
    QMetaObject::Connection m_frames;
};

} // namespace veltrin::platform
