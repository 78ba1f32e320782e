#pragma once
// The sliding highlight behind the two buttons of the layout switch: a
// 28 × 20 point rounded plate (radius 10, a faint shadow below) at
// index × 28. Its first layout is placed at once; later moves spring there
// (stiffness 685.39, damping 44.51: a 0.24 s response at 0.85 damping) from
// where it is on screen, under the key "slide", unless motion is reduced.
// Its grey follows the appearance. Main thread; times on the media clock.

#include "platform/layers/Layer.hpp"
#include "platform/layers/LayerView.hpp"
#include "platform/ui/FollowedAppearance.hpp"

#include <memory>

namespace veltrin {

class Knob : public platform::LayerView {
    Q_OBJECT
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
    Q_PROPERTY(bool reduceMotion MEMBER m_reduceMotion NOTIFY reduceMotionChanged)
public:
    static constexpr double width = 28;
    static constexpr double height = 20;
    static constexpr double stiffness = 685.3891945200944;
    static constexpr double damping = 44.505895925855405;

    // As QML makes it: following its engine's appearance.
    explicit Knob(QQuickItem* parent = nullptr);
    explicit Knob(platform::Appearance& appearance, QQuickItem* parent = nullptr);
    ~Knob() override;

    [[nodiscard]] int index() const { return m_index; }
    void setIndex(int index);

    // Lays the knob out for the current index, colour and motion setting.
    void layOut();
    [[nodiscard]] const std::shared_ptr<platform::Layer>& knob() const { return m_knob; }

Q_SIGNALS:
    void indexChanged();
    void reduceMotionChanged();

protected:
    void classBegin() override;
    void componentComplete() override;

private:
    Knob(platform::Appearance* appearance, QQuickItem* parent);

    std::shared_ptr<platform::Layer> m_root;
    std::shared_ptr<platform::Layer> m_knob;
    int m_index = 0;
    platform::FollowedAppearance m_appearance;
    bool m_reduceMotion = false;
};

} // namespace veltrin
