#pragma once
// Which screen the main window shows, and the pages' state while they show.
//
// Contract
// - screen: "onboarding" while nobody is signed in, the user is not
//   onboarded, or a permission was missing at launch (until the onboarding
//   is done); else "reveal" while a personal model's reveal is pending; else
//   "pages". Evaluated anew by reevaluate(), which the root calls on every
//   change of what the rules read.
// - mainWindow: a MainWindow made afresh each time the screen turns to the
//   pages (its view state starts anew) and none otherwise. It is made before
//   `screen` announces the pages, and released on the event loop after
//   `screen` announced another screen; its going is announced once it is
//   gone, so the views that showed it are gone before it.
// - steps(): the onboarding's steps: the tutorial until the user is
//   onboarded, then the permissions step while one was missing at launch
//   (until the onboarding is done), with welcome in front while nobody is
//   signed in.
// - flow: while the onboarding is on screen, one OnboardingFlow made afresh
//   each time it comes on screen (makeFlow), kept in step with steps(), and
//   let go on the event loop once the screen changed. Its done runs
//   `finish` (the root stores "onboarded" and clears the missing steps).
// - intro: the reveal's page model, made afresh (by the maker set with
//   setIntroMaker) each time the screen turns to the reveal, before `screen`
//   announces it, and released on the event loop once another screen shows;
//   without a maker the reveal is never chosen.
// - Main thread only.

#include "onboarding/Onboarding.hpp"
#include "onboarding/flow/OnboardingFlow.hpp"
#include "personal/reveal/PersonalIntro.hpp"
#include "window/MainWindow.hpp"
#include "window/WindowPages.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace veltrin {

class WindowContent final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(QString screen READ screenName NOTIFY screenChanged)
    Q_PROPERTY(veltrin::MainWindow* mainWindow READ mainWindow NOTIFY mainWindowChanged)
    // The pages' models the application made with the window (its child), or none.
    Q_PROPERTY(veltrin::WindowPages* pages READ pages NOTIFY mainWindowChanged)
    Q_PROPERTY(veltrin::OnboardingFlow* flow READ flow NOTIFY flowChanged)
    Q_PROPERTY(veltrin::PersonalIntro* intro READ intro NOTIFY introChanged)
public:
    enum class Screen { onboarding, reveal, pages };

    struct Rules {
        std::function<bool()> signedIn;
        std::function<bool()> onboarded;
        std::function<bool()> stepsMissing; // the launch's missing onboarding steps remain
        std::function<bool()> revealPending;
        // Makes the onboarding's flow over `steps`; none: no flow is made.
        std::function<std::unique_ptr<OnboardingFlow>(QList<Onboarding::Step> steps, std::function<void()> done)>
            makeFlow {};
        std::function<void()> finish {}; // the flow is done
    };

    WindowContent(Rules rules, std::function<std::unique_ptr<MainWindow>()> makeMainWindow, QObject* parent = nullptr);
    ~WindowContent() override;

    [[nodiscard]] static Screen choose(bool signedIn, bool onboarded, bool stepsMissing, bool revealPending);

    [[nodiscard]] Screen screen() const { return m_screen; }
    [[nodiscard]] QString screenName() const;
    [[nodiscard]] MainWindow* mainWindow() const { return m_mainWindow; }
    [[nodiscard]] WindowPages* pages() const;
    [[nodiscard]] OnboardingFlow* flow() const { return m_flow; }
    [[nodiscard]] static QList<Onboarding::Step> steps(bool signedIn, bool onboarded, bool stepsMissing);
    [[nodiscard]] QList<Onboarding::Step> steps() const;
    [[nodiscard]] PersonalIntro* intro() const { return m_intro; }
    // Makes the reveal of the pending report; none when there is none.
    void setIntroMaker(std::function<std::unique_ptr<PersonalIntro>()> makeIntro);
    void reevaluate();

Q_SIGNALS:
    void screenChanged();
    void mainWindowChanged();
    void flowChanged();
    void introChanged();

private:
    void releaseIntro();

    Rules m_rules;
    std::function<std::unique_ptr<MainWindow>()> m_makeMainWindow;
    Screen m_screen = Screen::onboarding;
    QPointer<MainWindow> m_mainWindow; // owned; deleted later when the pages go
    QPointer<OnboardingFlow> m_flow; // owned; deleted later when the onboarding goes
    // Flows let go but not yet deleted: they go with this object at the
    // latest, never after the clock and objects they were made over.
    QList<QPointer<OnboardingFlow>> m_leaving;

    void followFlow();
    std::function<std::unique_ptr<PersonalIntro>()> m_makeIntro;
    QPointer<PersonalIntro> m_intro; // owned; deleted later when the reveal goes
};

} // namespace veltrin
