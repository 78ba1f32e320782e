#pragma once
// The base item of every scene picture: 272 × 280 points with one layer,
// the canvas, that holds the drawing. It keeps the accent colour and the
// scene colours made from it and the appearance it follows, hands new colours
// to its subclass (restyle), and keeps every layer sharp at the window's
// device pixel ratio, at least 2. It is also the display link source of the
// scenes it hosts: links tick with its window's frames and exist only while
// it is in a window. The drawing may spill over the item's edges (the
// stage draws its scenes 1.15 times their size): it is painted by a child
// view that reaches `overflow` points beyond them. Main thread only.

#include "platform/layers/LayerView.hpp"
#include "platform/ui/FollowedAppearance.hpp"
#include "ui/FrameTicker.hpp"
#include "ui/SceneTokens.hpp"

#include <QColor>
#include <QSizeF>

#include <memory>
#include <optional>

namespace veltrin {

namespace platform {
class Layer;
}

class OnboardingSceneView : public QQuickItem {
    Q_OBJECT
public:
    static constexpr QSizeF sceneSize { 272, 280 }; // points, the size of every picture
    static constexpr double overflow = 24; // points the drawing may reach beyond the edges

    ~OnboardingSceneView() override;

    // Stores the accent and recolours; false (nothing done) when it is the
    // accent already.
    bool tint(const QColor& accent);
    [[nodiscard]] const std::optional<QColor>& accentColour() const { return m_accent; }
    [[nodiscard]] const std::optional<SceneTokens>& tokens() const { return m_tokens; }
    // The window's device pixel ratio, at least 2; 2 without a window.
    [[nodiscard]] double scale() const;
    [[nodiscard]] platform::Layer& canvas() const { return *m_canvas; }
    // The source of frames for this item and the scenes it hosts: its
    // window's frames, unless replaced (before any scene is made).
    [[nodiscard]] std::weak_ptr<FrameTickerSource> links() const { return m_links; }
    void setLinks(std::shared_ptr<FrameTickerSource> links) { m_links = std::move(links); }

protected:
    // Follows `appearance`, or, when null, the appearance of the engine that
    // makes the view.
    OnboardingSceneView(platform::Appearance* appearance, QQuickItem* parent);

    // The subclass's hook, after every recolour.
    virtual void restyle(const SceneTokens& tokens);
    // Called after the appearance changed and the view recoloured.
    virtual void appearanceChanged(const std::optional<SceneTokens>& before);
    void recolor();

    void classBegin() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    class WindowLinks;

    void followAppearance();

    platform::LayerView* m_picture; // a child, `overflow` beyond the edges
    std::shared_ptr<platform::Layer> m_root, m_canvas;
    std::optional<QColor> m_accent;
    std::optional<SceneTokens> m_tokens;
    std::shared_ptr<FrameTickerSource> m_links;
    platform::FollowedAppearance m_appearance;
};

} // namespace veltrin
