#pragma once
// One capsule of the onboarding footer's progress row: a translucent track
// with an accent bar that fills to a fraction of the width, animated over a
// given time (linear when steady, else ease-in-ease-out; 0 jumps). A new
// target mid-fill continues from the bar's on-screen width; a resize cancels
// a running fill and sets the bar to the stored fraction. The track is the
// label colour at 16 % of its alpha for the appearance it follows.
//
// QML sets the properties one by one; they are taken together, as one
// show(), before the next frame. Main thread only.

#include "platform/layers/LayerView.hpp"
#include "platform/ui/FollowedAppearance.hpp"

#include <QColor>

#include <memory>
#include <optional>

namespace veltrin {

namespace platform {
class Layer;
}

class FillCapsule : public platform::LayerView {
    Q_OBJECT
    Q_PROPERTY(double fill READ fill WRITE setFill NOTIFY inputsChanged)
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY inputsChanged)
    Q_PROPERTY(bool steady READ steady WRITE setSteady NOTIFY inputsChanged)
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY inputsChanged)
public:
    // As QML makes it: following its engine's appearance.
    explicit FillCapsule(QQuickItem* parent = nullptr);
    explicit FillCapsule(platform::Appearance& appearance, QQuickItem* parent = nullptr);
    ~FillCapsule() override;

    // Fill f (0…1) over d seconds, linear when s, in the colour c.
    void show(double f, double d, bool s, const QColor& c);

    [[nodiscard]] double fill() const { return m_input.fill; }
    void setFill(double fill);
    [[nodiscard]] double duration() const { return m_input.duration; }
    void setDuration(double duration);
    [[nodiscard]] bool steady() const { return m_input.steady; }
    void setSteady(bool steady);
    [[nodiscard]] QColor accent() const { return m_input.accent; }
    void setAccent(const QColor& accent);

    [[nodiscard]] const platform::Layer& track() const { return *m_track; }
    [[nodiscard]] const platform::Layer& bar() const { return *m_bar; }

Q_SIGNALS:
    void inputsChanged();

protected:
    void classBegin() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;

private:
    struct Input {
        double fill = 0;
        double duration = 0;
        bool steady = false;
        QColor accent;
    };

    FillCapsule(platform::Appearance* appearance, QQuickItem* parent);

    void changeInput();
    void layout();
    void paintColours();

    std::shared_ptr<platform::Layer> m_root, m_track, m_bar;
    Input m_input;
    double m_fill = 0; // the fraction shown
    std::optional<QColor> m_accent; // the colour painted
    platform::FollowedAppearance m_appearance;
};

} // namespace veltrin
