#pragma once
// An overlay on virtual time for the controller's tests: the continuous
// clock and the media clock move together, the light's display link and the
// chin's frame ticker are fired by hand, and fakes stand for the window
// system, the offer reasons and the celebration artwork. The notch window
// itself is real (offscreen).

#include "dictation/Dictation.hpp"
#include "overlay/NotchHalo.hpp"
#include "overlay/NotchHitArea.hpp"
#include "overlay/OfferReasons.hpp"
#include "overlay/Overlay.hpp"
#include "overlay/light/tests/ManualFrameClock.hpp"
#include "overlay/light/tests/ManualTicks.hpp"
#include "overlay/light/tests/UiTypes.hpp"
#include "platform/layers/tests/ManualMediaClock.hpp"
#include "platform/windows/WindowSystem.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QScreen>

#include <gmock/gmock.h>

#include <chrono>
#include <stdexcept>

namespace veltrin::testing {

class FakeWindows final : public platform::WindowSystem {
public:
    std::optional<platform::WindowList> windows() override { return list; }
    bool hasExtension(const QByteArray&) override { return true; }
    bool isCompositing() override { return compositing; }

    std::optional<platform::WindowList> list;
    bool compositing = true;
};

class FakeReasons final : public OfferReasons {
public:
    bool updateWaiting() const override { return waiting; }
    QString updateVersion() const override { return version; }
    void acceptUpdate() override { ++accepted; }
    bool canOfferPersonalModel() const override { return personal; }

    bool waiting = false;
    QString version;
    bool personal = false;
    int accepted = 0;
};

struct OverlayFixture : ::testing::Test {
    OverlayFixture()
    {
        registerUiTypes();
        make();
    }
    // For fixtures that make the overlay themselves, with make().
    struct Later { };
    explicit OverlayFixture(Later) { registerUiTypes(); }

    void make()
    {
        overlay = std::make_unique<Overlay>(services());
        overlay->cancel = [this] { ++cancels; };
        drainEvents();
    }
    ~OverlayFixture() override
    {
        overlay.reset();
        drainEvents();
    }

    Overlay::Services services()
    {
        return Overlay::Services {
            .dictation = dictation,
            .reasons = reasons,
            .windows = *windowSystem,
            .clock = clock,
            .engine = engine,
            .frames = ticks,
            .makeClock =
                [this](QQuickWindow&) {
                    auto made = std::make_unique<ManualFrameClock>();
                    lightClock = made.get();
                    return made;
                },
            .screens = [this] { return screenSource ? screenSource() : screens(); },
            .reduceMotion = [this] { return reduceMotion; },
            .accent = [] { return QColor(255, 45, 85); },
            .warmUp = [this](QList<CelebrationEmoji> emoji, std::stop_token) -> QCoro::Task<> {
                warmed.append(emoji);
                ++warmUps;
                if (warmUpFails)
                    throw std::runtime_error("no artwork");
                co_return;
            },
            .prepare = [this](CelebrationEmoji primary, CelebrationEmoji secondary,
                           std::stop_token) -> QCoro::Task<NotchCelebration::Artwork> {
                ++prepared;
                if (prepareFails)
                    throw std::runtime_error("no artwork");
                co_return artwork(primary, secondary);
            },
        };
    }

    NotchScreens screens() const
    {
        if (noScreen)
            return {};
        QScreen* screen = QGuiApplication::primaryScreen();
        return NotchScreens { { { QRect(0, 0, 1280, 800), QRect(0, 32, 1280, 768), screen } }, 0, QPoint(10, 10) };
    }

    static NotchCelebration::Artwork artwork(CelebrationEmoji primary, CelebrationEmoji secondary)
    {
        QImage image(20, 10, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        auto frames = std::make_shared<const CelebrationFrames>(
            image, QList<QRectF> { QRectF(0, 0, 0.5, 1), QRectF(0.5, 0, 0.5, 1) }, 1.0);
        return { { primary, frames }, { secondary, frames } };
    }

    // Moves both clocks by `seconds` in steps of 10 ms, turning the event
    // loop after each, so every sleeper wakes at its time.
    void pass(double seconds)
    {
        const int steps = int(std::lround(seconds * 100));
        for (int i = 0; i < steps; ++i) {
            media.advance(0.01);
            clock.advance(std::chrono::milliseconds(10));
            drainEvents();
            ticks.fire(media.now());
        }
        drainEvents();
    }

    // One take from the press to its end.
    void take(std::optional<DictationCompletion> completion)
    {
        dictation.setRecording(true);
        drainEvents();
        pass(0.5);
        dictation.setRecording(false);
        dictation.setProcessing(true);
        drainEvents();
        pass(0.2);
        dictation.setCompletion(completion);
        dictation.setProcessing(false);
        drainEvents();
    }

    ManualMediaClock media { 1000 };
    FakeClock clock;
    ManualTicks ticks;
    QQmlEngine engine;
    Dictation dictation;
    FakeReasons reasons;
    FakeWindows windows;
    platform::WindowSystem* windowSystem = &windows;
    std::function<NotchScreens()> screenSource; // none: one 1280 × 800 screen with a 32-point panel
    ManualFrameClock* lightClock = nullptr; // the light's, once it has a window
    bool noScreen = false;
    bool reduceMotion = false;
    bool warmUpFails = false;
    bool prepareFails = false;
    int warmUps = 0;
    int prepared = 0;
    QList<CelebrationEmoji> warmed;
    int cancels = 0;
    std::unique_ptr<Overlay> overlay;
};

} // namespace veltrin::testing
