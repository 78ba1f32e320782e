#pragma once
// The section's count of unlocked badges: the digits as one crisp bitmap
// (Lettering's count face, in the secondary label colour) at the left edge,
// centred vertically. When the value changes while the item is in a window
// and motion is allowed, the new digits rise into place from one line lower
// while fading in (0.38 s, curve (0.2, 0.8, 0.2, 1), under the key "rise");
// a first value, the same value again, or a value shown off screen does not
// rise. A change of size, appearance or scale redraws the digits without
// moving them. Its implicit size is the bitmap's size in points (none
// before a value). Main thread; times on the media clock.

#include "achievements/Lettering.hpp"
#include "platform/layers/Layer.hpp"
#include "platform/layers/LayerView.hpp"
#include "platform/ui/FollowedAppearance.hpp"

#include <memory>
#include <optional>

namespace veltrin {

class RisingNumber : public platform::LayerView {
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(bool reduceMotion MEMBER m_reduceMotion NOTIFY reduceMotionChanged)
public:
    static constexpr double riseDuration = 0.38;

    // As QML makes it: following its engine's appearance.
    explicit RisingNumber(QQuickItem* parent = nullptr);
    explicit RisingNumber(platform::Appearance& appearance, QQuickItem* parent = nullptr);
    ~RisingNumber() override;

    [[nodiscard]] int value() const { return m_value.value_or(0); }
    // Shows `value`, rising unless motion is reduced.
    void setValue(int value);

    void show(int value, bool animated);
    [[nodiscard]] std::optional<Lettering::Drawn> drawing(int value) const;
    [[nodiscard]] const std::shared_ptr<platform::Layer>& number() const { return m_number; }

Q_SIGNALS:
    void valueChanged();
    void reduceMotionChanged();

protected:
    void classBegin() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    RisingNumber(platform::Appearance* appearance, QQuickItem* parent);

    [[nodiscard]] double scale() const;
    void draw(const Lettering::Drawn& drawn);
    void redraw();

    std::shared_ptr<platform::Layer> m_root;
    std::shared_ptr<platform::Layer> m_number;
    std::optional<int> m_value;
    platform::FollowedAppearance m_appearance;
    bool m_reduceMotion = false;
};

} // namespace veltrin
