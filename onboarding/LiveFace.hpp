#pragma once
// The live mouth picture of the quick test: the dotted lower face frozen in
// its three-quarter view, whose lips are rebuilt from the mouth pose the
// face tracker reads from the camera; the skin dots around the mouth
// stretch and shift with the lips and hide where the lips cover them. While
// no face is seen the lips are ink and nothing frames them; once a face is
// found the lips fade to the accent and four corner brackets close in.
//
// LiveFaceScene draws one pose directly (it is never sampled or played);
// LiveFacePicture is the item that hosts it and runs the face-found fade: a
// face lost for less than 0.4 s never dims the picture, and the fade takes
// 0.5 s each way, on frames that exist only while the level moves or the
// grace runs. Readings arrive through read(). Main thread only.

#include "lipreading/MouthPose.hpp"
#include "onboarding/FeatureScene.hpp"
#include "onboarding/LiveMouth.hpp"
#include "onboarding/LowerFace.hpp"
#include "onboarding/OnboardingSceneView.hpp"

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace veltrin {

namespace platform {
class ShapeLayer;
}

class LiveFaceScene final : public FeatureScene {
public:
    // Setting a different value redraws.
    void setMouth(const MouthPose& mouth);
    [[nodiscard]] const MouthPose& mouth() const { return m_mouth; }
    void setFound(double found);
    [[nodiscard]] double found() const { return m_found; }

    struct Moving {
        std::shared_ptr<platform::Layer> layer;
        int index; // into LowerFace::shared().skin
    };
    [[nodiscard]] const std::vector<Moving>& moving() const { return m_moving; }
    [[nodiscard]] const std::vector<std::array<double, 4>>& drawnFrom() const { return m_drawnFrom; }
    [[nodiscard]] const std::vector<std::shared_ptr<platform::Layer>>& lips() const { return m_lips; }
    [[nodiscard]] const std::vector<Rgb>& lipSteps() const { return m_lipSteps; }
    [[nodiscard]] const platform::Layer& bracket() const { return *m_bracket; }
    [[nodiscard]] const std::vector<std::shared_ptr<platform::ShapeLayer>>& corners() const { return m_corners; }
    [[nodiscard]] int draws() const { return m_draws; }

    // The face's fixed view: the story's resting pose.
    [[nodiscard]] static Pose pose() { return Pose(9.0); }

protected:
    friend class FeatureScene;
    explicit LiveFaceScene(const SceneTokens& tokens);
    void build() override;

private:
    void draw();
    [[nodiscard]] const Maps& maps();

    MouthPose m_mouth;
    double m_found = 0.5;
    std::unique_ptr<Maps> m_maps;
    std::vector<Moving> m_moving;
    std::vector<std::array<double, 4>> m_drawnFrom;
    std::vector<std::shared_ptr<platform::Layer>> m_lips;
    std::vector<LiveMouth::Dot> m_dots;
    std::vector<Rgb> m_lipSteps;
    std::shared_ptr<platform::Layer> m_bracket;
    std::vector<std::shared_ptr<platform::ShapeLayer>> m_corners;
    LipColours m_colours {};
    int m_draws = 0;
};

class LiveFacePicture : public OnboardingSceneView {
    Q_OBJECT
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY accentChanged)
    Q_PROPERTY(bool sees READ sees NOTIFY seesChanged)
public:
    // As QML makes it: following its engine's appearance.
    explicit LiveFacePicture(QQuickItem* parent = nullptr);
    explicit LiveFacePicture(platform::Appearance& appearance, QQuickItem* parent = nullptr);
    ~LiveFacePicture() override;

    // One reading of the tracker: the pose, then whether a face is seen.
    void read(const MouthPose& pose, bool sees);

    [[nodiscard]] QColor accent() const { return m_accent; }
    void setAccent(const QColor& accent);
    [[nodiscard]] bool sees() const { return m_sees; }
    [[nodiscard]] double found() const { return m_found; }
    [[nodiscard]] bool isFading() const { return m_link != nullptr; }
    [[nodiscard]] LiveFaceScene* scene() const { return m_scene.get(); }

Q_SIGNALS:
    void accentChanged();
    void seesChanged();

protected:
    void restyle(const SceneTokens& tokens) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    LiveFacePicture(platform::Appearance* appearance, QQuickItem* parent);

    void setMouth(const MouthPose& mouth);
    void setSees(bool sees);
    void step(double now);
    void centre();

    std::shared_ptr<LiveFaceScene> m_scene;
    MouthPose m_mouth;
    QColor m_accent;
    bool m_sees = false;
    double m_found = 0; // 0…0.5
    std::optional<double> m_lost; // media time the face was last lost
    std::unique_ptr<FrameTicker> m_link;
    double m_last = 0;
};

} // namespace veltrin
