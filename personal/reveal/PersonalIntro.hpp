#pragma once
// The reveal of a ready personal model as its page shows it: the screens the
// report gives, which one is current, its time, the progress strip and the
// footer's button, and the two answers.
//
// Screens, always in this order: takes (when the report's examples lay out
// at least one take), words (when its vocabulary gives a plan), number
// (always). So one to three; the last one is the number screen.
//
// States and transitions:
//   made      -> at 0, not resting, no dwell running
//   appeared()       -> `shown` = now, dwell of the current screen started
//   press(i), i != at -> tap, at = i, `shown` = now, not resting, dwell anew
//   press(at)         -> nothing (no tap, the clock goes on)
//   primary()         -> tap; on the last screen accept, else at + 1 as above
//   notNow()          -> decline
//   dwell ended       -> resting, except on the takes screen, which cycles
//                        its sentences for as long as it is shown
//   disappeared()     -> dwell cancelled (a cancelled dwell never rests)
// The dwell sleeps 9.1 s (takes), 6.1 s (words) or 5.1 s (number) on the
// continuous clock. While resting the page's clock stops (`frames` and
// `slowTicks` false); with reduce motion it ticks at most every 0.5 s, the
// words and number screens stand in their final state, the takes screen is
// drawn still and every bar of the current screen is full.
//
// `t` is read from the continuous clock at each tick(): seconds since the
// current screen was shown. The plans measure text once, when made; ticks
// only hand the screens a new time. Every property notifies on real changes
// only. Main thread.

#include "personal/ModelReport.hpp"
#include "personal/reveal/Ink.hpp"
#include "personal/reveal/NumberScreen.hpp"
#include "personal/reveal/TakesScreen.hpp"
#include "personal/reveal/WordsScreen.hpp"
#include "platform/concurrency/KeyedTask.hpp"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <vector>

namespace veltrin {

class Feedback;

namespace platform {
class ContinuousClock;
class Defaults;
} // namespace platform

class PersonalIntro final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the window's content with a report")
    Q_PROPERTY(int count READ count CONSTANT)
    Q_PROPERTY(int at READ at NOTIFY atChanged)
    Q_PROPERTY(bool last READ last NOTIFY atChanged)
    Q_PROPERTY(bool takesShown READ takesShown NOTIFY atChanged)
    Q_PROPERTY(bool wordsShown READ wordsShown NOTIFY atChanged)
    Q_PROPERTY(bool numberShown READ numberShown NOTIFY atChanged)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY atChanged)
    Q_PROPERTY(bool returnPresses READ returnPresses NOTIFY atChanged)
    Q_PROPERTY(QList<double> barWidths READ barWidths NOTIFY atChanged)
    Q_PROPERTY(QList<bool> selected READ selected NOTIFY atChanged)
    Q_PROPERTY(QStringList barNames READ barNames CONSTANT)
    Q_PROPERTY(QString progressValue READ progressValue NOTIFY atChanged)
    Q_PROPERTY(QList<double> fills READ fills NOTIFY fillsChanged)
    Q_PROPERTY(double t READ t NOTIFY tChanged)
    Q_PROPERTY(bool resting READ resting NOTIFY restingChanged)
    Q_PROPERTY(bool frames READ frames NOTIFY clockChanged)
    Q_PROPERTY(bool slowTicks READ slowTicks NOTIFY clockChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY inkChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY inkChanged)
    Q_PROPERTY(QColor track READ track NOTIFY inkChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY inkChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool animated READ animated NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool turning READ turning NOTIFY clockChanged)
    Q_PROPERTY(veltrin::TakesScreen* takes READ takes CONSTANT)
    Q_PROPERTY(veltrin::WordsScreen* words READ words CONSTANT)
    Q_PROPERTY(veltrin::NumberScreen* number READ number CONSTANT)
public:
    enum class Screen { takes, words, number };

    struct Services {
        Feedback& feedback; // a tap for each step and the answer
        platform::ContinuousClock& clock;
        platform::Defaults& defaults; // the accent
        std::function<void()> accept; // "Upgrade"
        std::function<void()> decline; // "Not now"
        std::function<void()> viewed; // the reveal came on screen
    };

    static constexpr double settled = 1'000'000; // the screen time with reduce motion
    static constexpr double currentBar = 42; // points wide; the others 12
    static constexpr double otherBar = 12;

    PersonalIntro(ModelReport report, Services services, QObject* parent = nullptr);
    ~PersonalIntro() override;

    // The screens the report gives, in order; never empty.
    [[nodiscard]] static std::vector<Screen> screens(bool hasTakes, bool hasWords);
    // How long the current screen's animation runs, its strip bar's fill time.
    [[nodiscard]] static double duration(Screen screen);
    // How long the screen is shown before it may rest.
    [[nodiscard]] static std::chrono::milliseconds dwell(Screen screen);

    [[nodiscard]] const std::vector<Screen>& list() const { return m_screens; }
    [[nodiscard]] int count() const { return int(m_screens.size()); }
    [[nodiscard]] int at() const { return m_at; }
    [[nodiscard]] Screen current() const { return m_screens[std::size_t(m_at)]; }
    [[nodiscard]] bool last() const { return m_at == count() - 1; }
    [[nodiscard]] bool takesShown() const { return current() == Screen::takes; }
    [[nodiscard]] bool wordsShown() const { return current() == Screen::words; }
    [[nodiscard]] bool numberShown() const { return current() == Screen::number; }
    [[nodiscard]] QString buttonLabel() const;
    [[nodiscard]] bool returnPresses() const { return !last(); }
    [[nodiscard]] QList<double> barWidths() const;
    [[nodiscard]] QList<bool> selected() const;
    [[nodiscard]] QStringList barNames() const;
    [[nodiscard]] QString progressValue() const;
    [[nodiscard]] QList<double> fills() const;
    [[nodiscard]] double t() const { return m_t; }
    [[nodiscard]] bool resting() const { return m_resting; }
    [[nodiscard]] bool onScreen() const { return m_onScreen; }
    [[nodiscard]] bool frames() const { return m_onScreen && !m_resting && !m_reduceMotion; }
    [[nodiscard]] bool slowTicks() const { return m_onScreen && !m_resting && m_reduceMotion; }
    [[nodiscard]] bool dark() const { return m_dark; }
    void setDark(bool dark);
    [[nodiscard]] const Ink& ink() const { return m_ink; }
    [[nodiscard]] QColor accent() const { return m_ink.scene.accent; }
    [[nodiscard]] QColor track() const;
    [[nodiscard]] QColor secondary() const;
    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool on);
    [[nodiscard]] bool animated() const { return !m_reduceMotion; }
    // Screens change with a transition: on screen (the first one simply
    // shows) and without reduce motion.
    [[nodiscard]] bool turning() const { return m_onScreen && !m_reduceMotion; }
    [[nodiscard]] TakesScreen* takes() const { return m_takes; }
    [[nodiscard]] WordsScreen* words() const { return m_words; }
    [[nodiscard]] NumberScreen* number() const { return m_number; }

    // The page came on screen; it went.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();
    // A frame of the page's clock.
    Q_INVOKABLE void tick();
    // A bar of the strip was pressed.
    Q_INVOKABLE void press(int index);
    // "Continue" or "Upgrade".
    Q_INVOKABLE void primary();
    // "Not now".
    Q_INVOKABLE void notNow();

Q_SIGNALS:
    void atChanged();
    void fillsChanged();
    void tChanged();
    void restingChanged();
    void clockChanged();
    void inkChanged();
    void reduceMotionChanged();

private:
    void move(int index);
    void startDwell();
    void setResting(bool resting);
    void recolour();
    void hand(); // the time to the current screen
    // What the page's clock reads, to notify real changes only.
    struct Clock {
        bool frames, slowTicks, turning;
        bool operator==(const Clock&) const = default;
    };
    [[nodiscard]] Clock clockState() const { return { frames(), slowTicks(), turning() }; }
    void clockMaybeChanged(const Clock& before);

    Services m_services;
    ModelReport m_report;
    std::vector<Screen> m_screens;
    QPointer<TakesScreen> m_takes;
    QPointer<WordsScreen> m_words;
    QPointer<NumberScreen> m_number;
    // Before m_ink, whose initialiser reads it.
    bool m_dark = false;
    Ink m_ink;
    int m_at = 0;
    std::chrono::nanoseconds m_shown;
    double m_t = 0;
    bool m_resting = false;
    bool m_onScreen = false;
    bool m_reduceMotion = false;
    QList<double> m_fills;
    platform::KeyedTask m_dwell;
};

} // namespace veltrin
