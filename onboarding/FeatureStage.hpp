#pragma once
// The picture of the features step: the silence, speed and model scenes
// stacked in one place at 1.15 times their size, one visible at a time and
// cross-faded (0.35 s) when the selection changes. The first show() makes
// only the selected scene, so the first frame waits on one scene; the others
// are made at rest and hidden, one a turn of the event loop after it (or at
// once when selected before then). The selected scene plays
// its story once each time it is presented, but only while the window is
// visible (exposed, neither hidden nor minimised; an X11 window without a
// compositor cannot tell covered from visible and counts as visible); until
// then it waits on its first picture. In idle moments one warm-up task
// pre-samples the scenes in order, waking every 0.3 s on the continuous
// clock and never sampling while a scene is driven or waiting; each pass
// takes a quarter of a second of one scene's story, so no pass holds the main
// thread for long. With reduced motion the
// selection switches at once and nothing plays.
//
// QML sets the properties one by one; they are taken together, as one
// show(), before the next frame. Keys are named "fn", "control", "option",
// "shift", "command", or the key's own label. Main thread only.

#include "onboarding/OnboardingSceneView.hpp"
#include "onboarding/SceneKey.hpp"

#include <QList>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QWindow;

namespace veltrin {

namespace platform {
class TaskHandle;
}

class FeatureScene;

class FeatureStage : public OnboardingSceneView {
    Q_OBJECT
    Q_PROPERTY(int selected READ selected WRITE setSelected NOTIFY inputsChanged)
    Q_PROPERTY(bool playing READ playing WRITE setPlaying NOTIFY inputsChanged)
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY inputsChanged)
    Q_PROPERTY(QStringList keys READ keyNames WRITE setKeyNames NOTIFY inputsChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY inputsChanged)
public:
    static constexpr double zoom = 1.15;
    static constexpr double crossFade = 0.35; // seconds
    static constexpr double storyPerPass = 0.25; // seconds of story one warm-up pass samples

    // As QML makes it: following its engine's appearance.
    explicit FeatureStage(QQuickItem* parent = nullptr);
    explicit FeatureStage(platform::Appearance& appearance, QQuickItem* parent = nullptr);
    ~FeatureStage() override;

    void show(int selected, bool playing, const QColor& accent, const QList<SceneKey>& keys, bool reduceMotion);

    static constexpr int sceneCount = 3;

    // The silence, speed and model scenes, once the first show() has made
    // the selected one: the others are null until they are made, one a turn
    // of the event loop after that (or at once when selected first).
    [[nodiscard]] const std::vector<std::shared_ptr<FeatureScene>>& scenes() const { return m_scenes; }
    // Whether all three scenes are made.
    [[nodiscard]] bool isBuilt() const;
    [[nodiscard]] FeatureScene* waiting() const { return m_waiting; }
    [[nodiscard]] bool isWarming() const { return m_warming != nullptr; }
    // Whether the window counts as visible.
    [[nodiscard]] bool windowVisible() const;

    [[nodiscard]] static SceneKey keyNamed(const QString& name);
    [[nodiscard]] static QString nameOf(const SceneKey& key);

    [[nodiscard]] int selected() const { return m_input.selected; }
    void setSelected(int selected);
    [[nodiscard]] bool playing() const { return m_input.playing; }
    void setPlaying(bool playing);
    [[nodiscard]] QColor accent() const { return m_input.accent; }
    void setAccent(const QColor& accent);
    [[nodiscard]] QStringList keyNames() const;
    void setKeyNames(const QStringList& names);
    [[nodiscard]] bool reduceMotion() const { return m_input.reduceMotion; }
    void setReduceMotion(bool reduceMotion);

Q_SIGNALS:
    void inputsChanged();

protected:
    void restyle(const SceneTokens& tokens) override;
    void appearanceChanged(const std::optional<SceneTokens>& before) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void updatePolish() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FeatureStage(platform::Appearance* appearance, QQuickItem* parent);

    struct Input {
        int selected = 0;
        bool playing = false;
        QColor accent;
        QList<SceneKey> keys;
        bool reduceMotion = false;
    };

    void changeInput();
    void rekey();
    void present(bool animated);
    void occlusionChanged();
    void watch(QQuickWindow* window);
    void warm();
    void layoutScenes();
    // Makes scene `index` at rest, hidden and in its place in the stack,
    // unless it is made already; null before the colours are known.
    FeatureScene* build(std::size_t index);
    // Makes the next missing scene on a later turn, then the next.
    void buildLater();

    Input m_input;
    std::shared_ptr<platform::Layer> m_stack;
    std::vector<std::shared_ptr<FeatureScene>> m_scenes;
    int m_selected = -1;
    bool m_playing = false;
    QList<SceneKey> m_keys;
    bool m_rekeyed = false; // the scenes' keys were set from m_keys
    bool m_building = false; // a later turn makes a missing scene
    bool m_reduceMotion = false;
    FeatureScene* m_waiting = nullptr;
    std::unique_ptr<platform::TaskHandle> m_warming;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_visibility;
};

} // namespace veltrin
