#pragma once
// The notch overlay: the black shape at the top of the screen the user works
// on that shows a take (bars while listening, the dial while processing,
// "Copied" when the text only went to the clipboard), a cross that cancels a
// locked take, offers (a waiting update, the personal model) and
// celebrations with a burst of emoji. It never takes the focus.
//
// Two windows, both override-redirect with an alpha channel: the notch
// window (the light, the halo's chin and the two hit areas; it takes input
// only over the placed hit areas) and the burst window (no input; empty
// between bursts). Without a compositor each is shaped to what it draws, so
// no black rectangle shows. While shown they are raised again whenever
// another window is restacked above them.
//
// The watch pass: each pass reads the dictation state (recording,
// processing, completion, celebration, locked), the offer (began,
// interactive) and the offer's reason, acts on them, and re-arms; the first
// change of any of them posts one pass on a later turn. Writes of equal
// values notify nobody, so they start no pass.
//
// - Opening (recording starts, an offer, a celebration) chooses the screen
//   (NotchPlacement), starts a fresh halo for the next opening number and
//   shows the window at full opacity; no screen: nothing opens.
// - Closing: once nothing is recorded, processed, offered or celebrated, the
//   notch waits 0.6 s (2.2 s after "Copied"), fades its content over 0.3 s,
//   waits until the light is cleared and hides. Anything that keeps the
//   notch cancels a pending close.
// - Idle and not under reduced motion, the celebration artwork is warmed in
//   the background until it succeeds once.
//
// Times are the media clock's (MediaClock::shared()); sleeps are on the
// continuous clock it is handed. Main thread; everything handed in must
// outlive the overlay.

#include "achievements/Achievement.hpp"
#include "achievements/CelebrationEmoji.hpp"
#include "overlay/NotchCancel.hpp"
#include "overlay/NotchCelebration.hpp"
#include "overlay/NotchOffer.hpp"
#include "overlay/NotchScreens.hpp"
#include "overlay/light/NotchLight.hpp"
#include "platform/concurrency/TaskHandle.hpp"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QScreen;
class QVariantAnimation;

namespace veltrin {

class Dictation;
class FrameTickerSource;
class NotchHalo;
class NotchHitArea;
class OfferReasons;

namespace platform {
class ContinuousClock;
class Layer;
class LayerView;
class StackWatch;
class WindowSystem;
} // namespace platform

class Overlay final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* halo READ haloObject NOTIFY haloChanged)

public:
    struct Services {
        Dictation& dictation;
        OfferReasons& reasons;
        platform::WindowSystem& windows; // the window list and the compositor
        platform::ContinuousClock& clock;
        QQmlEngine& engine; // makes the notch's views
        FrameTickerSource& frames; // moves the chin's values
        NotchLight::MakeClock makeClock; // the light's display link
        std::function<NotchScreens()> screens;
        std::function<bool()> reduceMotion;
        std::function<QColor()> accent;
        std::function<QCoro::Task<>(QList<CelebrationEmoji>, std::stop_token)> warmUp;
        std::function<QCoro::Task<NotchCelebration::Artwork>(CelebrationEmoji, CelebrationEmoji, std::stop_token)>
            prepare;
    };

    static constexpr double pastedDelay = 0.6; // seconds before a pasted take's notch fades
    static constexpr double copiedDelay = 2.2; // the same after "Copied"
    static constexpr double fade = 0.3;
    static constexpr double burstDelay = 0.56; // from a celebration's start to its burst

    explicit Overlay(Services services, QObject* parent = nullptr);
    ~Overlay() override;

    // Opens the personal model's introduction; the personal offer shows only while it is set.
    std::function<void()> openPersonalIntro;
    // Cancels the running take: the cross's action.
    std::function<void()> cancel;

    // Shows the waiting update's offer; false when none waits or the notch is busy.
    bool offerUpdate();
    // Shows the personal model's offer when it can be offered and the introduction can be opened.
    void offerPersonalModel();
    // Shows the achievement's badge in the notch, with a burst of its emoji.
    void celebrate(const Achievement::Rule& rule);

    // The drawn shape of a window without a compositor: the light's outline
    // (points) grown by one pixel, and the pixels of a picture at least half
    // opaque.
    [[nodiscard]] static QRegion outlineShape(const QPainterPath& outline);
    [[nodiscard]] static QRegion opaqueShape(const QImage& picture);

    // The accent setting changed.
    void repaint();
    // The screen's frame ticker, or one that gives no frames without a screen.
    [[nodiscard]] static FrameTickerSource& screenTicks();

    // For tests and the views.
    [[nodiscard]] NotchOffer& offer() { return m_offer; }
    [[nodiscard]] NotchCancel& cancelling() { return m_cancelling; }
    [[nodiscard]] NotchHalo* halo() const { return m_halo.get(); }
    [[nodiscard]] NotchLight& light() const { return *m_light; }
    [[nodiscard]] QQuickWindow& window() const { return *m_window; }
    [[nodiscard]] QQuickWindow& burstWindow() const { return *m_shower; }
    [[nodiscard]] NotchHitArea& offerArea() const { return *m_offerArea; }
    [[nodiscard]] NotchHitArea& cancelArea() const { return *m_cancelArea; }
    [[nodiscard]] int takes() const { return m_takes; }
    [[nodiscard]] bool isShown() const;
    // The content's opacity: 1 while shown, falling during the fade.
    [[nodiscard]] double alpha() const;
    [[nodiscard]] bool isWarming() const { return m_warming.has_value(); }
    [[nodiscard]] bool artworkWarmed() const { return m_artworkWarmed; }
    [[nodiscard]] bool isCompositing() const { return m_compositing; }
    // Where the notch window takes input, in window points.
    [[nodiscard]] const QRegion& inputRegion() const { return m_input; }
    // The notch window's bounding shape: the drawn shape without a
    // compositor, the whole window with one.
    [[nodiscard]] const std::optional<QRegion>& shape() const { return m_shape; }
    [[nodiscard]] int passes() const { return m_passes; }
    // The burst window's drawn shape without a compositor.
    [[nodiscard]] const std::optional<QRegion>& burstShape() const { return m_burstShape; }

signals:
    void haloChanged();

private:
    [[nodiscard]] QObject* haloObject() const;
    void changed();
    void watch();
    // The offer's button and the cross over their spots, or withdrawn.
    void placeButtons(bool cancellable);
    bool present(const NotchOfferContent& content);
    void open();
    void close(double delay);
    void cancelFading();
    void hideFully();
    [[nodiscard]] bool reason() const;
    void offerAction();
    void cancelAction();
    void place(NotchHitArea& area, const QRectF& rect);
    void withdraw(NotchHitArea& area);
    void updateInput();
    void updateShape();
    void updateBurstShape();
    void raise();
    void warm();
    QCoro::Task<> burst(Achievement::Rule rule, double began, std::stop_token token);

    Services m_s;
    NotchOffer m_offer;
    NotchCancel m_cancelling;

    bool m_held = false;
    bool m_armed = false;
    bool m_artworkWarmed = false;
    bool m_compositing = false;
    int m_takes = 0;
    int m_passes = 0;
    int m_bursts = 0; // the burst the burst window shows
    QSizeF m_notch;
    QRect m_screenFrame; // of the screen the notch last opened on
    QPointer<QScreen> m_screen; // that screen; none in a snapshot made by hand
    std::optional<platform::TaskHandle> m_celebrating;
    std::optional<platform::TaskHandle> m_warming;
    std::optional<platform::TaskHandle> m_fading;
    std::unique_ptr<NotchHalo> m_halo;

    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem* m_content = nullptr; // what fades
    NotchLight* m_light = nullptr;
    QQuickItem* m_view = nullptr; // NotchOverlayView.qml
    NotchHitArea* m_offerArea = nullptr;
    NotchHitArea* m_cancelArea = nullptr;
    QVariantAnimation* m_fade = nullptr;
    QRegion m_input;
    std::optional<QRegion> m_shape;

    std::unique_ptr<QQuickWindow> m_shower;
    platform::LayerView* m_burst = nullptr;
    std::shared_ptr<platform::Layer> m_burstRoot; // of the burst shown
    bool m_burstCompositing = false;
    std::optional<QRegion> m_burstShape;
    std::unique_ptr<platform::StackWatch> m_stack;
};

} // namespace veltrin
