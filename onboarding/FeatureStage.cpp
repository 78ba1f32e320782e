/*
 * Stacks the onboarding scenes in one layer, shows the selected one and plays it when asked. The
 * setters only store into m_input and request a polish; updatePolish() passes the whole set to
 * show(), which works out what differs and ends in present(). present() leaves the scene to be
 * played at its first moment in m_waiting, and occlusionChanged() starts it once the window can be
 * seen. Scenes are made one per event loop turn, and warm() samples them in small passes between
 * playbacks so later plays need no work per frame.
 */
#include "onboarding/FeatureStage.hpp"

#include "onboarding/LowerFace.hpp"
#include "onboarding/ModelScene.hpp"
#include "onboarding/SilenceScene.hpp"
#include "onboarding/SpeedScene.hpp"
#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/layers/Layer.hpp"
#include "platform/layers/MediaClock.hpp"
#include "ui/LayerChanges.hpp"
#include "ui/LayerHelpers.hpp"

#include <QEvent>
#include <QQuickWindow>
#include <QThreadPool>

#include <algorithm>

#include <chrono>
#include <cmath>

namespace veltrin {

using platform::Layer;

FeatureStage::FeatureStage(QQuickItem* parent)
    : FeatureStage(nullptr, parent)
{
}

FeatureStage::FeatureStage(platform::Appearance& appearance, QQuickItem* parent)
    : FeatureStage(&appearance, parent)
{
}

// Both public constructors end here; a null appearance is the case where none was given.
FeatureStage::FeatureStage(platform::Appearance* appearance, QQuickItem* parent)
    : OnboardingSceneView(appearance, parent)
    , m_stack(Layer::make())
{
    changeLayers([&] { canvas().addSublayer(m_stack); });
    // The dot cloud takes a moment; make it before the first build needs it.
    QThreadPool::globalInstance()->start([] { (void)LowerFace::shared(); });
    // A parent passed to the base class may already have put this item in a window, and an
    // itemChange sent during base construction does not reach this class.
    watch(window());
}

FeatureStage::~FeatureStage()
{
    if (m_warming)
        m_warming->cancel();
}

// The five modifier names map to their own kinds; any other name is taken as a character key.
// nameOf() goes the other way.
SceneKey FeatureStage::keyNamed(const QString& name)
{
    using K = SceneKey::Kind;
    if (name == u"fn")
        return SceneKey::of(K::function);
    if (name == u"control")
        return SceneKey::of(K::control);
    if (name == u"option")
        return SceneKey::of(K::option);
    if (name == u"shift")
        return SceneKey::of(K::shift);
    if (name == u"command")
        return SceneKey::of(K::command);
    return SceneKey::key(name);
}

QString FeatureStage::nameOf(const SceneKey& key)
{
    using K = SceneKey::Kind;
    switch (key.kind) {
    case K::function:
        return QStringLiteral("fn");
    case K::control:
        return QStringLiteral("control");
    case K::option:
        return QStringLiteral("option");
    case K::shift:
        return QStringLiteral("shift");
    case K::command:
        return QStringLiteral("command");
    case K::character:
        break;
    }
    return key.character;
}

void FeatureStage::setSelected(int selected)
{
    m_input.selected = selected;
    changeInput();
}

void FeatureStage::setPlaying(bool playing)
{
    m_input.playing = playing;
    changeInput();
}

void FeatureStage::setAccent(const QColor& accent)
{
    m_input.accent = accent;
    changeInput();
}

QStringList FeatureStage::keyNames() const
{
    QStringList names;
    for (const auto& key : m_input.keys)
        names.append(nameOf(key));
    return names;
}

void FeatureStage::setKeyNames(const QStringList& names)
{
    m_input.keys.clear();
    for (const auto& name : names)
        m_input.keys.append(keyNamed(name));
    changeInput();
}

void FeatureStage::setReduceMotion(bool reduceMotion)
{
    m_input.reduceMotion = reduceMotion;
    changeInput();
}

// Polishing runs once before the next frame, so setting several properties in a row leads to one
// show() with all the new values.
void FeatureStage::changeInput()
{
    polish();
    Q_EMIT inputsChanged();
}

void FeatureStage::updatePolish()
{
    // An invalid accent means none has been set yet; nothing is shown before there is a colour to
    // tint with.
    if (m_input.accent.isValid())
        show(m_input.selected, m_input.playing, m_input.accent, m_input.keys, m_input.reduceMotion);
}

void FeatureStage::show(int s, bool p, const QColor& c, const QList<SceneKey>& k, bool r)
{
    // The comparisons must come before the fields are overwritten below. A fade needs scenes
    // already there, motion allowed and another selection; the very first show, for instance,
    // appears at once.
    const bool keysChanged = k != m_keys;
    const bool changed = s != m_selected || p != m_playing || r != m_reduceMotion;
    const bool animated = !m_scenes.empty() && !r && s != m_selected;
    // Stored before any tinting, because making and presenting scenes read these fields.
    m_selected = s;
    m_playing = p;
    m_keys = k;
    m_reduceMotion = r;
    // With the same colour and nothing else changed this returns early, so a repeated call does
    // not restart the playing story.
    if (accentColour() && *accentColour() == c) {
        if (keysChanged)
            rekey();
        else if (!changed)
            return;
        present(animated);
        return;
    }
    tint(c);
    if (keysChanged)
        rekey();
    present(animated);
}

void FeatureStage::restyle(const SceneTokens& tokens)
{
    if (m_scenes.empty()) {
        // Only the selected scene is made now, so the first frame waits on
        // one scene; the others are made on the turns after it.
        m_scenes.resize(sceneCount);
        // The clamp keeps the first build on a real slot even if the selection is out of range,
        // such as -1.
        build(std::size_t(std::clamp(m_selected, 0, sceneCount - 1)));
        buildLater();
        return;
    }
    for (const auto& scene : m_scenes)
        if (scene)
            scene->restyle(tokens);
}

// Returns the scene at this index, making it if needed. The result is null for an index outside
// the list or while there are no tokens, so callers must check it.
FeatureScene* FeatureStage::build(std::size_t index)
{
    if (index >= m_scenes.size() || m_scenes[index] || !tokens())
        return index < m_scenes.size() ? m_scenes[index].get() : nullptr;
    std::shared_ptr<FeatureScene> scene;
    switch (index) {
    case 0:
        scene = FeatureScene::create<SilenceScene>(*tokens());
        break;
    case 1:
        scene = FeatureScene::create<SpeedScene>(*tokens());
        break;
    default:
        scene = FeatureScene::create<ModelScene>(*tokens());
        break;
    }
    scene->setHost(links());
    // Keys are handed over only after rekey() has run once; before that a new scene keeps the keys
    // it came with.
    if (auto* shows = dynamic_cast<ShowsShortcut*>(scene.get()); shows && m_rekeyed && shows->keys() != m_keys)
        shows->setKeys(m_keys);
    // Under the scenes made before it that come after it, so the stack keeps its order.
    qsizetype below = 0;
    // Scenes can be made out of order. With 0 and 2 present, building 1 counts one scene below and
    // lands between them.
    for (std::size_t i = 0; i < index; ++i)
        below += m_scenes[i] != nullptr;
    changeLayers([&] {
        // Starts invisible, so a scene made in a later turn does not cover the selected one;
        // present() decides the opacity.
        scene->setOpacity(0);
        m_stack->insertSublayer(scene, below);
    });
    scene->show(scene->settle());
    sharpen(*scene, scale());
    m_scenes[index] = scene;
    layoutScenes();
    return scene.get();
}

// An empty list counts as not built, although all_of alone would say yes.
bool FeatureStage::isBuilt() const
{
    return !m_scenes.empty() && std::ranges::all_of(m_scenes, [](const auto& scene) { return scene != nullptr; });
}

// Makes the missing scenes one per turn, so input and frames get a chance in between. m_building
// allows only one queued call at a time.
void FeatureStage::buildLater()
{
    if (m_building || isBuilt())
        return;
    m_building = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, or the buildLater() at the end of this call would return without
            // queuing the next scene.
            m_building = false;
            const auto missing = std::ranges::find(m_scenes, nullptr);
            if (missing == m_scenes.end())
                return;
            build(std::size_t(missing - m_scenes.begin()));
            buildLater();
        },
        Qt::QueuedConnection);
}

void FeatureStage::layoutScenes()
{
    changeLayers([&] {
        m_stack->setFrame(canvas().bounds());
        for (const auto& scene : m_scenes) {
            if (!scene)
                continue;
            scene->setPosition(m_stack->bounds().center());
            scene->setTransform(platform::LayerTransform::scaled(zoom));
        }
    });
}

void FeatureStage::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    // The base class goes first because layoutScenes() reads the canvas bounds.
    OnboardingSceneView::geometryChange(newGeometry, oldGeometry);
    layoutScenes();
}

void FeatureStage::rekey()
{
    // Stays true from here on, so scenes made later receive the keys in build(). Slots still empty
    // are skipped below, since a dynamic_cast of null gives null.
    m_rekeyed = true;
    for (const auto& scene : m_scenes)
        if (auto* shows = dynamic_cast<ShowsShortcut*>(scene.get()); shows && shows->keys() != m_keys)
            shows->setKeys(m_keys);
    sharpen(canvas(), scale());
}

void FeatureStage::present(bool animated)
{
    const bool wantsPlay = m_playing && !m_reduceMotion;
    // Each scene gets a fresh picture below, so an earlier wait no longer holds.
    m_waiting = nullptr;
    for (std::size_t i = 0; i < m_scenes.size(); ++i) {
        const bool isSelected = int(i) == m_selected;
        // Only the selected scene is made on demand; the others wait for their turn.
        FeatureScene* made = isSelected ? build(i) : m_scenes[i].get();
        if (!made)
            continue; // made later, at rest and hidden
        FeatureScene& scene = *made;
        if (isSelected && wantsPlay) {
            // Holds the opening picture until the window is visible, so the story does not run
            // unseen.
            scene.show(0);
            m_waiting = &scene;
        } else {
            scene.show(scene.settle());
        }
        if (animated)
            fade(scene, std::nullopt, isSelected ? 1 : 0, crossFade, 0, QStringLiteral("easeInEaseOut"));
        else
            changeLayers([&] {
                // A fade still running would cover the opacity set on the next line.
                scene.removeAnimation(QStringLiteral("opacity"));
                scene.setOpacity(isSelected ? 1 : 0);
            });
    }
    // Starts the waiting scene right away if the window is already visible; otherwise an expose or
    // visibility change does it.
    occlusionChanged();
    if (wantsPlay)
        warm();
}

bool FeatureStage::windowVisible() const
{
    const QQuickWindow* w = window();
    return w && w->isExposed() && w->visibility() != QWindow::Hidden && w->visibility() != QWindow::Minimized;
}

void FeatureStage::occlusionChanged()
{
    if (!m_waiting || !windowVisible())
        return;
    FeatureScene* scene = m_waiting;
    // Cleared before playing, so further window events do not start the same story again.
    m_waiting = nullptr;
    scene->play(platform::MediaClock::shared().now());
    warm();
}

// Moves the event filter and the connection from the old window to the new one; null only lets go
// of the old one.
void FeatureStage::watch(QQuickWindow* window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    QObject::disconnect(m_visibility);
    m_window = window;
    if (!window)
        return;
    window->installEventFilter(this);
    m_visibility = connect(window, &QWindow::visibilityChanged, this, [this] { occlusionChanged(); });
}

bool FeatureStage::eventFilter(QObject* watched, QEvent* event)
{
    // A filter sees the event before the window handles it, so the check is queued to run
    // afterwards. The event itself still goes on to the base class.
    if (watched == m_window && event->type() == QEvent::Expose)
        QMetaObject::invokeMethod(
            this, [this] { occlusionChanged(); }, Qt::QueuedConnection);
    return OnboardingSceneView::eventFilter(watched, event);
}

void FeatureStage::itemChange(ItemChange change, const ItemChangeData& data)
{
    OnboardingSceneView::itemChange(change, data);
    if (change != ItemSceneChange)
        return;
    watch(data.window);
    if (data.window) {
        // Entering a window starts the selected story afresh, without a fade.
        present(false);
        return;
    }
    // Without a window nothing may keep running. Resetting the handle lets warm() start again
    // later, and show() ends tickers and animations on the final picture.
    m_waiting = nullptr;
    if (m_warming) {
        m_warming->cancel();
        m_warming.reset();
    }
    for (const auto& scene : m_scenes)
        if (scene)
            scene->show(scene->settle());
}

void FeatureStage::appearanceChanged(const std::optional<SceneTokens>& before)
{
    const auto& now = tokens();
    // Gaining or losing the tokens altogether counts as a change too, not only different values.
    const bool changed = before.has_value() != now.has_value() || (before && now && !(*before == *now));
    if (!m_scenes.empty() && changed)
        present(false); // the restyled scenes were rebuilt on their final picture
}

void FeatureStage::warm()
{
    // The handle doubles as the sign that a warm-up is under way, so repeated calls add no second
    // one.
    if (m_warming || !window())
        return; // without a window nothing plays, and the warm-up is stopped
    // The task can outlast the stage, so it holds a guarded pointer and looks at it after each
    // sleep.
    QPointer<FeatureStage> view(this);
    m_warming = std::make_unique<platform::TaskHandle>(platform::spawn([view](std::stop_token token) -> QCoro::Task<> {
        using namespace std::chrono_literals;
        while (!token.stop_requested()) {
            try {
                // Cancelling cuts the sleep short with an exception; it is swallowed because the
                // token check below ends the task.
                co_await platform::ContinuousClock::shared().sleep(300ms, token);
            } catch (const platform::CancellationError&) {
            }
            if (token.stop_requested() || !view)
                co_return;
            // Sampling repaints layers on the main thread, so it holds off while a story waits to
            // start or is being driven.
            bool busy = view->m_waiting != nullptr;
            for (const auto& scene : view->m_scenes)
                busy = busy || (scene && scene->isDriven());
            if (busy)
                continue;
            FeatureScene* next = nullptr;
            for (const auto& scene : view->m_scenes)
                if (scene && !scene->isSampled()) {
                    next = scene.get();
                    break;
                }
            // Nothing to sample yet, but the missing scenes are still coming, so the loop keeps
            // going.
            if (!next && !view->isBuilt())
                continue; // the scenes still to be made are sampled once they are
            if (!next) {
                // All scenes are sampled. Dropping the handle lets a later warm() begin again, for
                // instance after a restyle has cleared the samples.
                view->m_warming.reset();
                co_return;
            }
            // Takes one slice of the story, storyPerPass seconds at the scene's own rate, rounded
            // up to whole samples. The scene stays first in line on later rounds until its last
            // sample is taken.
            next->prepare(int(std::ceil(next->rate() * storyPerPass)));
        }
    }));
}

} // namespace veltrin
