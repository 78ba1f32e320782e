/*
 * Drives the notch from one pass, watch(), which maps the dictation and offer state to open(),
 * close() or no change. present() and celebrate() open the window themselves, and the state they
 * set queues the pass that later keeps or closes it. Each opening gets a new halo and view, while
 * the windows, the light and the hit areas are made once and reused. Delayed work runs in
 * coroutines that hold a QPointer to the overlay and look at it again after waiting, because the
 * overlay may be gone or the step outdated by then.
 */
#include "overlay/Overlay.hpp"

#include "dictation/Dictation.hpp"
#include "overlay/NotchHalo.hpp"
#include "overlay/NotchHitArea.hpp"
#include "overlay/NotchPlacement.hpp"
#include "overlay/NotchTime.hpp"
#include "overlay/OfferReasons.hpp"
#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/core/Log.hpp"
#include "platform/layers/LayerRenderer.hpp"
#include "platform/layers/LayerView.hpp"
#include "platform/layers/MediaClock.hpp"
#include "platform/ui/Easing.hpp"
#include "platform/windows/OverlayWindow.hpp"
#include "platform/windows/WindowSystem.hpp"
#include "ui/FrameTicker.hpp"

#include <QBitmap>
#include <QEasingCurve>
#include <QPolygonF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QVariantAnimation>

#include <QtMath>

#include <algorithm>
#include <chrono>

namespace veltrin {

namespace {

using notchTime::now;
using notchTime::span;

// QEasingCurve takes a plain function pointer as its custom type, so the shared curve is wrapped
// in a free function.
qreal standardEasing(qreal progress)
{
    return platform::easing::standard.value(progress);
}

// A transparent window of the overlay.
std::unique_ptr<QQuickWindow> overlayWindow(bool input)
{
    auto window = std::make_unique<QQuickWindow>();
    platform::makeOverlay(*window, input);
    window->setColor(Qt::transparent);
    return window;
}

const platform::Log log(QStringLiteral("overlay"));

// One of the notch's views; none, and the reason logged, when it cannot be made.
QQuickItem* make(QQmlEngine& engine, const char* type, QQuickItem* parent, const QVariantMap& properties = {})
{
    QQmlComponent component(&engine);
    component.setData(QByteArray("import Veltrin.Overlay\n") + type + " {}\n",
        QUrl(QStringLiteral("qrc:/veltrin/overlay/") + QLatin1String(type) + QStringLiteral(".qml")));
    // The properties are set before the view's bindings first run, so a view never sees its halo
    // as null at the start. The cast also turns an object that is not an item into null.
    auto* item = qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties));
    if (!item) {
        log.error(
            QStringLiteral("the notch's %1 cannot be made: %2").arg(QLatin1String(type), component.errorString()));
        return nullptr;
    }
    // The visual parent puts the item in the scene; the QObject parent below owns and deletes it.
    item->setParentItem(parent);
    item->setParent(parent);
    return item;
}

// A hit area; a bare one (no accessible button) when its view cannot be made.
NotchHitArea* hitArea(QQmlEngine& engine, QQuickItem* parent)
{
    if (auto* area = qobject_cast<NotchHitArea*>(make(engine, "NotchHitButton", parent)))
        return area;
    // The fallback keeps m_offerArea and m_cancelArea non-null, so the rest of the class uses them
    // without a check.
    auto* area = new NotchHitArea(parent);
    area->setParent(parent);
    return area;
}

// A window's frame in whole pixels: the origin rounded, the size rounded up.
QRect pixels(const QRectF& frame)
{
    // The content starts at the window's origin, so rounding the size up keeps its last partial
    // pixel: a width of 300.2 becomes 301.
    return { qRound(frame.x()), qRound(frame.y()), qCeil(frame.width()), qCeil(frame.height()) };
}

} // namespace

Overlay::Overlay(Services services, QObject* parent)
    : QObject(parent)
    , m_s(std::move(services))
    , m_stack(std::make_unique<platform::StackWatch>())
{
    m_s.engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_window = overlayWindow(true);
    m_window->setTitle(QStringLiteral("Veltrin notch"));
    m_content = new QQuickItem(m_window->contentItem());
    m_content->setParent(m_window->contentItem());
    // Given its window after construction, so it links its display clock.
    m_light = new NotchLight(m_s.makeClock, m_s.clock);
    m_light->setParent(m_content);
    m_light->setParentItem(m_content);
    m_offerArea = hitArea(m_s.engine, m_window->contentItem());
    m_cancelArea = hitArea(m_s.engine, m_window->contentItem());
    // The areas keep pointers to these two members. Both are declared before m_window, so they are
    // destroyed after the window and the areas in it.
    m_offerArea->setButton(&m_offer);
    m_cancelArea->setButton(&m_cancelling);
    m_offerArea->setVisible(false);
    m_cancelArea->setVisible(false);
    connect(m_offerArea, &NotchHitArea::activated, this, [self = QPointer(this)] {
        if (self)
            self->offerAction();
    });
    connect(m_cancelArea, &NotchHitArea::activated, this, [self = QPointer(this)] {
        if (self)
            self->cancelAction();
    });
    // Each frame the light presents may change the outline, and the window's shape has to follow
    // it.
    connect(m_light, &NotchLight::presented, this, &Overlay::updateShape);

    m_fade = new QVariantAnimation(this);
    QEasingCurve curve;
    curve.setCustomType(standardEasing);
    m_fade->setEasingCurve(curve);
    // 300 ms; close() sleeps for the same constant while the animation runs, so the two must stay
    // equal.
    m_fade->setDuration(int(fade * 1000));
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { m_content->setOpacity(value.toDouble()); });

    m_shower = overlayWindow(false);
    m_shower->setTitle(QStringLiteral("Veltrin celebration"));
    m_burst = new platform::LayerView(m_shower->contentItem());
    m_burst->setParent(m_shower->contentItem());
    // frameSwapped can come from the render thread; with the overlay as receiver the call is
    // queued to the main thread.
    connect(m_shower.get(), &QQuickWindow::frameSwapped, this, &Overlay::updateBurstShape);
    connect(m_stack.get(), &platform::StackWatch::restacked, this, &Overlay::raise);

    // The first change of anything a pass read posts the next pass.
    Dictation& d = m_s.dictation;
    for (auto signal : { &Dictation::isRecordingChanged, &Dictation::isProcessingChanged, &Dictation::completionChanged,
             &Dictation::celebrationChanged, &Dictation::isLockedChanged })
        connect(&d, signal, this, &Overlay::changed);
    connect(&m_offer, &NotchOffer::beganChanged, this, &Overlay::changed);
    connect(&m_offer, &NotchOffer::contentChanged, this, &Overlay::changed);
    connect(&m_offer, &NotchButton::interactiveChanged, this, &Overlay::changed);
    connect(&m_s.reasons, &OfferReasons::updateChanged, this, &Overlay::changed);
    connect(&m_s.reasons, &OfferReasons::personalModelChanged, this, &Overlay::changed);

    // Runs only once the windows, the hit areas and m_fade exist, since a pass touches them all.
    // It also arms the overlay: until then changed() ignores every signal.
    watch();

    const NotchScreens screens = m_s.screens();
    if (screens.screens.isEmpty())
        return;
    // Sizes and light are prepared for the primary screen ahead of the first take; open() sets the
    // sizes again for the screen it chooses.
    const NotchScreen& main = screens.screens[screens.primary];
    m_notch = NotchPlacement::notch(main);
    const QRectF frame = NotchPlacement::frame(main);
    m_window->setGeometry(pixels(frame));
    m_content->setSize(frame.size());
    m_light->setSize(frame.size());
    m_light->prepare({ NotchLayout(m_notch, QString()), NotchLayout(m_notch, *DictationCompletion::copied.text) });
}

Overlay::~Overlay()
{
    // A task waiting in a sleep ends through its stop token, or on finding its QPointer null.
    for (auto* task : { &m_celebrating, &m_warming, &m_fading })
        if (*task)
            (*task)->cancel();
    // The halo goes before the light it animates.
    delete std::exchange(m_view, nullptr);
    m_halo.reset();
}

void Overlay::repaint()
{
    if (m_halo)
        m_halo->repaint();
}

FrameTickerSource& Overlay::screenTicks()
{
    // Its link() returns no ticker, so whoever uses the source has to accept null.
    class NoFrames final : public FrameTickerSource {
    public:
        std::unique_ptr<FrameTicker> link(std::function<void(double)>) override { return nullptr; }
    };
    static NoFrames none;
    FrameTickerSource* screen = FrameTickerSource::screen();
    return screen ? *screen : none;
}

QObject* Overlay::haloObject() const
{
    return m_halo.get();
}

bool Overlay::isShown() const
{
    return m_window->isVisible();
}

double Overlay::alpha() const
{
    return m_content->opacity();
}

void Overlay::changed()
{
    // The first change disarms, so further ones in the same turn return here: recording ending and
    // processing starting together cost one pass. The queued call lets the writer finish before
    // the pass reads.
    if (!std::exchange(m_armed, false))
        return;
    QMetaObject::invokeMethod(this, &Overlay::watch, Qt::QueuedConnection);
}

// Asks about the offer that is showing, not about offers in general; false when there is no
// content.
bool Overlay::reason() const
{
    const auto& content = m_offer.content();
    if (!content)
        return false;
    return content->action == NotchOfferContent::Action::update ? m_s.reasons.updateWaiting()
                                                                : m_s.reasons.canOfferPersonalModel();
}

void Overlay::watch()
{
    ++m_passes;
    const Dictation& d = m_s.dictation;
    const bool recording = d.isRecording();
    const bool processing = d.isProcessing();
    const std::optional<DictationCompletion> completion = d.completion();
    const bool celebrating = d.celebration().has_value();
    const bool wanted = reason();
    const bool locked = d.isLocked();
    // Armed after the reads but before the actions: dismissing the offer below changes what this
    // pass read, and arming at the end would lose that change.
    m_armed = true;

    // The offer.
    if (m_offer.isVisible()) {
        // A take or a celebration takes the notch over at once, so the card goes without its
        // closing animation; a reason that merely ended lets it play.
        if (recording || processing || celebrating)
            m_offer.dismiss();
        else if (!wanted)
            m_offer.beginDismissal();
    }
    // A take that has not opened the window yet gets no cross here, because nothing is placed on a
    // hidden window. The call after open() places it, with the notch size of the new screen.
    placeButtons(locked && recording && !celebrating);

    // The take.
    if (recording || processing) {
        // The handle is dropped as well as cancelled, so the next idle pass can start warming
        // again.
        if (m_warming) {
            m_warming->cancel();
            m_warming.reset();
        }
    } else if (!m_artworkWarmed && !m_warming && !m_s.reduceMotion()) {
        warm();
    }
    if (recording) {
        if (celebrating) {
            // Marks the take as held although celebrate() did the opening, so when the badge ends
            // in mid-take the next pass keeps the window instead of opening it again.
            m_held = true;
            cancelFading();
            return;
        }
        // True for the first pass of a take, even if the last take's notch is still fading: that
        // take gets a new opening. Later passes of the same take, such as one for locking, find it
        // held and visible and leave it alone.
        if (!(m_held && m_window->isVisible())) {
            open();
            // A take that locks on its first turn gets its cross now.
            placeButtons(locked && !celebrating);
        }
        m_held = true;
    } else {
        m_held = false;
        // Nothing closes during a celebration; its end changes the dictation state, and the pass
        // that follows closes the notch.
        if (celebrating) {
            cancelFading();
            return;
        }
    }

    // Close or keep.
    if (!m_offer.isVisible() && !recording && !processing && m_window->isVisible()) {
        // close() drops a pending close first, so another idle pass starts the wait again from
        // zero.
        close(completion && completion->text ? copiedDelay : pastedDelay);
        return;
    }
    cancelFading();
}

void Overlay::cancelFading()
{
    if (m_fading)
        m_fading->cancel();
    // Stopping leaves the opacity where the fade had got to. That is why present() and celebrate()
    // also open again when alpha() is below 1.
    m_fade->stop();
}

void Overlay::placeButtons(bool cancellable)
{
    const bool placed = m_window->isVisible() && m_window->screen();
    if (m_offer.interactive() && placed)
        place(*m_offerArea, NotchLayout(m_notch, QString(), std::nullopt, m_offer.content()).offerButton());
    else
        withdraw(*m_offerArea);
    // The cross.
    m_cancelling.setInteractive(cancellable);
    if (m_cancelling.interactive() && placed) {
        place(*m_cancelArea, NotchLayout(m_notch, QString()).cancelButton());
    } else {
        // The area may vanish under the pointer; clearing both flags keeps the next cross from
        // starting out hovered or pressed.
        m_cancelling.setHovered(false);
        m_cancelling.setPressed(false);
        withdraw(*m_cancelArea);
    }
    updateInput();
}

bool Overlay::offerUpdate()
{
    if (!m_s.reasons.updateWaiting())
        return false;
    return present(NotchOfferContent::update(m_s.reasons.updateVersion()));
}

void Overlay::offerPersonalModel()
{
    if (m_s.reasons.canOfferPersonalModel() && openPersonalIntro)
        present(NotchOfferContent::personalModel());
}

bool Overlay::present(const NotchOfferContent& content)
{
    const Dictation& d = m_s.dictation;
    // The same states make watch() dismiss an offer, so one presented now would be gone at the
    // next pass.
    if (d.isRecording() || d.isProcessing() || d.celebration())
        return false;
    // A leftover "Copied" would otherwise make the notch wait 2.2 s instead of 0.6 s once the card
    // has closed.
    m_s.dictation.setCompletion(std::nullopt);
    m_offer.present(content, now());
    cancelFading();
    // A fully opaque notch takes the card in its current halo; a hidden or half faded one needs a
    // new opening.
    if (!m_window->isVisible() || alpha() < 1)
        open();
    return true;
}

void Overlay::open()
{
    const NotchScreens screens = m_s.screens();
    const std::optional<qsizetype> chosen = NotchPlacement::choose(screens, m_s.windows.windows());
    // Returns before anything is changed, so the previous opening's number, halo and geometry stay
    // as they were.
    if (!chosen)
        return;
    const NotchScreen& screen = screens.screens[*chosen];
    m_notch = NotchPlacement::notch(screen);
    m_screenFrame = screen.geometry;
    m_screen = screen.screen;
    // Raised before use, so the light and the new halo get the same opening number.
    ++m_takes;
    m_light->reset(m_takes);

    const QRectF frame = NotchPlacement::frame(screen);
    if (screen.screen)
        m_window->setScreen(screen.screen);
    m_window->setGeometry(pixels(frame));
    m_content->setSize(frame.size());
    m_light->setSize(frame.size());

    // A fresh halo and its view for this opening; the old view goes first.
    delete std::exchange(m_view, nullptr);
    m_halo.reset();
    m_halo = std::make_unique<NotchHalo>(m_takes, m_notch,
        NotchHalo::Services {
            m_s.dictation, m_offer, m_cancelling, *m_light, m_s.frames, m_s.clock, m_s.accent, m_s.reduceMotion });
    // The view holds the halo as a plain pointer and does not own it, hence the view is deleted
    // before the halo everywhere. A view that cannot be made leaves m_view null, and deleting null
    // later is harmless.
    m_view = make(m_s.engine, "NotchHaloView", m_content,
        { { QStringLiteral("halo"), QVariant::fromValue<QObject*>(m_halo.get()) } });
    emit haloChanged();

    // The fade has to stop before the opacity is set, or its next step would lower it again.
    cancelFading();
    m_content->setOpacity(1);
    // Read once per opening, so a compositor that starts or stops is noticed at the next one.
    // Clearing m_shape makes updateShape() apply a shape even if it equals the last.
    m_compositing = m_s.windows.isCompositing();
    m_shape.reset();
    updateShape();
    updateInput();
    if (!m_window->isVisible())
        m_window->show();
    m_stack->ignore(quint32(m_window->winId()));
    platform::raise(*m_window);
}

void Overlay::close(double delay)
{
    // Only one close is ever pending. For a pasted take the light is cleared 0.9 s after this call
    // (0.6 s wait, 0.3 s fade); after "Copied" it is 2.5 s.
    cancelFading();
    m_fading = platform::spawn([self = QPointer(this), delay](std::stop_token token) -> QCoro::Task<> {
        if (!self || token.stop_requested())
            co_return;
        if (delay > 0)
            co_await self->m_s.clock.sleep(span(delay), token);
        // Checked again after each wait, since a new take may have cancelled the close in the
        // meantime.
        if (!self || token.stop_requested())
            co_return;
        self->m_fade->start();
        co_await self->m_s.clock.sleep(span(fade), token);
        if (!self || token.stop_requested())
            co_return;
        co_await self->m_light->clear();
        if (!self || token.stop_requested())
            co_return;
        self->hideFully();
    });
}

void Overlay::hideFully()
{
    m_window->hide();
    delete std::exchange(m_view, nullptr);
    m_halo.reset();
    emit haloChanged();
    // This runs inside the task that m_fading holds, so the handle is let go last.
    m_fading.reset();
}

void Overlay::offerAction()
{
    // A copy, so the action to run stays known whatever the calls below do to the offer.
    const auto content = m_offer.content();
    if (!m_offer.interactive() || !content)
        return;
    // The reason may have ended after the last pass, and the pass that closes the card runs only
    // on a later turn.
    if (!reason())
        return;
    m_offer.beginDismissal();
    if (content->action == NotchOfferContent::Action::update)
        m_s.reasons.acceptUpdate();
    else if (openPersonalIntro)
        openPersonalIntro();
}

void Overlay::cancelAction()
{
    if (m_cancelling.interactive() && cancel)
        cancel();
}

void Overlay::place(NotchHitArea& area, const QRectF& rect)
{
    area.setVisible(true);
    area.place(rect);
}

void Overlay::withdraw(NotchHitArea& area)
{
    area.setVisible(false);
}

void Overlay::updateInput()
{
    // The areas are children of the window's content item, so their positions are window
    // coordinates. Aligned rectangles grow outward: 10.4 to 30.6 becomes 10 to 31.
    QRegion input;
    for (const NotchHitArea* area : { m_offerArea, m_cancelArea })
        if (area->isVisible())
            input += QRectF(area->position(), area->size()).toAlignedRect();
    // At first m_input is empty too; without the handle check an empty first region would count as
    // unchanged and never be set.
    if (input == m_input && m_window->handle())
        return;
    m_input = input;
    platform::setInputRegion(*m_window, m_input);
}

void Overlay::updateShape()
{
    if (m_compositing) {
        // Translucent, so the shape is the whole window. A notch window that
        // never had a bounding shape kept its first frame on the screen under
        // picom (its later frames were rendered and flushed, yet neither the
        // window's pixmap nor the screen showed them); with a whole-window
        // shape every frame shows, and nothing else changes.
        const QRegion whole(QRect(QPoint(), m_window->size()));
        if (m_shape != whole) {
            m_shape = whole;
            platform::setShape(*m_window, whole);
        }
        return;
    }
    QRegion region;
    const QPainterPath& outline = m_light->newest().outline;
    if (outline.isEmpty()) {
        if (m_shape)
            return; // a cleared frame: the window is about to go
        // Before the first frame: the bare notch.
        const QSizeF canvas = NotchLayout(m_notch, QString()).canvas();
        // With a canvas 400 wide, the 185 wide notch spans 107.5 to 292.5, and the aligned
        // rectangle covers 107 to 293.
        region = QRectF(canvas.width() / 2 - m_notch.width() / 2, 0, m_notch.width(), m_notch.height()).toAlignedRect();
    } else {
        region = outlineShape(outline);
    }
    // This runs for every presented frame, so the window system is called only when the region
    // differs.
    if (m_shape == region)
        return;
    m_shape = region;
    platform::setShape(*m_window, region);
}

QRegion Overlay::outlineShape(const QPainterPath& outline)
{
    // Rounding to whole pixels can cut the soft edge, so the region is joined with copies shifted
    // by one pixel each way: 10 by 10 becomes 12 by 12 without its corners. Winding fill keeps
    // overlapping parts filled where odd-even would leave holes.
    const QRegion drawn(outline.toFillPolygon().toPolygon(), Qt::WindingFill);
    return drawn + drawn.translated(1, 0) + drawn.translated(-1, 0) + drawn.translated(0, 1) + drawn.translated(0, -1);
}

QRegion Overlay::opaqueShape(const QImage& picture)
{
    if (picture.isNull())
        return {};
    // The threshold flag gives a hard edge; a dithered mask would scatter single pixels through
    // the region.
    return QRegion(QBitmap::fromImage(picture.createAlphaMask(Qt::ThresholdAlphaDither)));
}

void Overlay::updateBurstShape()
{
    // Frames can still be swapped when no burst is set, and a composited window needs no shape.
    if (m_burstCompositing || !m_burstRoot)
        return;
    // Renders the layers again as a picture at the current media time, because the region needs
    // actual pixels.
    const QRegion region
        = opaqueShape(platform::LayerRenderer::render(*m_burstRoot, now(), NotchCelebration::canvas(m_notch), 1));
    if (m_burstShape == region)
        return;
    m_burstShape = region;
    // An empty mask draws the whole window; a pixel outside it draws nothing.
    platform::setShape(*m_shower, region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
}

void Overlay::raise()
{
    // The burst goes first, so the notch ends up above it.
    if (m_shower->isVisible())
        platform::raise(*m_shower);
    if (m_window->isVisible())
        platform::raise(*m_window);
}

void Overlay::warm()
{
    // Cheer comes first and is skipped in the loop, so it is listed once; burst() uses it in every
    // burst.
    QList<CelebrationEmoji> list { celebration::cheer };
    for (CelebrationEmoji emoji : celebration::allCases)
        if (emoji != celebration::cheer)
            list.append(emoji);
    m_warming = platform::spawn([self = QPointer(this), list](std::stop_token token) -> QCoro::Task<> {
        if (!self || token.stop_requested())
            co_return;
        bool warmed = false;
        try {
            co_await self->m_s.warmUp(list, token);
            warmed = true;
        } catch (...) {
        }
        // A cancelled task leaves m_warming alone: watch() has already dropped this handle and may
        // have stored a newer one.
        if (!self || token.stop_requested())
            co_return;
        self->m_artworkWarmed = self->m_artworkWarmed || warmed;
        self->m_warming.reset();
    });
}

void Overlay::celebrate(const Achievement::Rule& rule)
{
    m_offer.dismiss();
    // Hidden now, not at the queued pass, so the window stops taking clicks there at once.
    withdraw(*m_offerArea);
    updateInput();
    const double began = now();
    Dictation& d = m_s.dictation;
    // Read before the new badge is set, or celebration() would always be true here. A badge that
    // replaces another gets a new opening.
    const bool reopen = !m_window->isVisible() || alpha() < 1 || d.celebration();
    d.setCompletion(std::nullopt);
    d.setCelebration(DictationCompletion::Badge { rule.emoji(), rule.title, rule.subtitle, began });
    if (reopen)
        open();
    // Otherwise the older task would wake first and clear the new badge early.
    if (m_celebrating)
        m_celebrating->cancel();
    m_celebrating = platform::spawn([self = QPointer(this), rule, began](std::stop_token token) -> QCoro::Task<> {
        if (!self || token.stop_requested())
            co_return;
        if (!self->m_s.reduceMotion())
            co_await self->burst(rule, began, token);
        if (!self)
            co_return;
        // Counted from the start of the badge, not from the end of the burst. If the burst took
        // longer, the difference is negative and span() makes it zero.
        co_await self->m_s.clock.sleep(span(began + NotchHalo::celebrating - now()), token);
        if (!self || token.stop_requested())
            co_return;
        self->m_s.dictation.setCelebration(std::nullopt);
    });
}

// The rule is taken by value because a coroutine's reference parameter could dangle after the
// first wait.
QCoro::Task<> Overlay::burst(Achievement::Rule rule, double began, std::stop_token token)
{
    QPointer self(this);
    NotchCelebration::Artwork artwork;
    try {
        artwork = co_await m_s.prepare(rule.celebration, celebration::cheer, token);
    } catch (...) {
        // Without artwork the badge still shows for its full time, only without a burst.
        co_return;
    }
    if (!self || token.stop_requested() || !m_window->screen())
        co_return;
    const CelebrationBurst burst(rule.celebration, celebration::cheer);
    // Fixed to the badge's start: if preparing the artwork took 0.2 s, the burst begins 0.36 s
    // from now.
    const double start = began + burstDelay;
    const int id = ++m_bursts;
    const QSizeF canvas = NotchCelebration::canvas(m_notch);
    m_burstRoot = NotchCelebration::layers(burst, artwork, m_notch, start);
    m_burst->setSize(canvas);
    m_burst->setRoot(m_burstRoot);
    // The screen the notch opened on, as chosen: the window's own screen
    // may still be the one it was on before the window system moved it.
    const QRect screen = m_screenFrame;
    // Also null if the screen was removed while the artwork was being prepared.
    if (m_screen)
        m_shower->setScreen(m_screen);
    m_shower->setGeometry(pixels(
        QRectF(screen.x() + screen.width() / 2.0 - canvas.width() / 2, screen.y(), canvas.width(), canvas.height())));
    m_burstCompositing = m_s.windows.isCompositing();
    m_burstShape.reset();
    // Shaped before it is shown, since the next update comes only after a swapped frame.
    updateBurstShape();
    m_shower->show();
    m_stack->ignore(quint32(m_shower->winId()));
    platform::raise(*m_shower);
    platform::raise(*m_window);
    try {
        co_await m_s.clock.sleep(span(start + NotchCelebration::duration - now()), token);
    } catch (const platform::CancellationError&) {
    }
    // A newer burst has taken over the window and its layers, so this one must not clear them.
    if (!self || m_bursts != id)
        co_return;
    m_shower->hide();
    m_burst->setRoot(nullptr);
    m_burstRoot.reset();
}

} // namespace veltrin
