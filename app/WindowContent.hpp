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
// - Main thread only.

#include "onboarding/Onboarding.hpp"
#include "onboarding/flow/OnboardingFlow.hpp"
#include "window/MainWindow.hpp"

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
    Q_PROPERTY(veltrin::OnboardingFlow* flow READ flow NOTIFY flowChanged)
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
    [[nodiscard]] OnboardingFlow* flow() const { return m_flow; }
    [[nodiscard]] static QList<Onboarding::Step> steps(bool signedIn, bool onboarded, bool stepsMissing);
    [[nodiscard]] QList<Onboarding::Step> steps() const;
    void reevaluate();

Q_SIGNALS:
    void screenChanged();
    void mainWindowChanged();
    void flowChanged();

private:
    Rules m_rules;
    std::function<std::unique_ptr<MainWindow>()> m_makeMainWindow;
    Screen m_screen = Screen::onboarding;
    QPointer<MainWindow> m_mainWindow; // owned; deleted later when the pages go
    QPointer<OnboardingFlow> m_flow; // owned; deleted later when the onboarding goes

    void followFlow();
};

} // namespace veltrin
