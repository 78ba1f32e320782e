/*
 * Keeps one of three screens current, onboarding, reveal or pages, and owns the object behind
 * each. Every decision goes through reevaluate(), which asks the rules afresh, builds what the
 * chosen screen needs and then puts away what the previous one used. Construction, a new intro
 * maker and a finished flow each run it. Objects are made before the screen change is announced
 * and are mostly dropped with deleteLater(), so views can let go first.
 */
#include "app/WindowContent.hpp"

#include <utility>

namespace veltrin {

WindowContent::WindowContent(Rules rules, std::function<std::unique_ptr<MainWindow>()> makeMainWindow, QObject* parent)
    : QObject(parent)
    , m_rules(std::move(rules))
    , m_makeMainWindow(std::move(makeMainWindow))
{
    reevaluate();
}

WindowContent::~WindowContent()
{
    // Disconnected first, so that deleting it emits no change signal from an object already being
    // destroyed.
    if (m_mainWindow) {
        disconnect(m_mainWindow, nullptr, this, nullptr);
        delete m_mainWindow.data();
    }
    delete m_flow.data();
    for (const QPointer<OnboardingFlow>& flow : std::as_const(m_leaving))
        delete flow.data();
    if (m_intro) {
        disconnect(m_intro, nullptr, this, nullptr);
        delete m_intro.data();
    }
}

void WindowContent::setIntroMaker(std::function<std::unique_ptr<PersonalIntro>()> makeIntro)
{
    // Until a maker is set, a pending reveal is ignored, so the evaluation in the constructor
    // cannot choose it.
    m_makeIntro = std::move(makeIntro);
    reevaluate();
}

QList<Onboarding::Step> WindowContent::steps(bool signedIn, bool onboarded, bool stepsMissing)
{
    QList<Onboarding::Step> steps;
    // The tutorial takes precedence over missing steps. Signed out, onboarded and with steps
    // missing gives welcome, then permissions; when nothing is outstanding the list is empty.
    if (!onboarded)
        steps = Onboarding::tutorial();
    else if (stepsMissing)
        steps = { Onboarding::Step::permissions };
    if (!signedIn)
        steps.prepend(Onboarding::Step::welcome);
    return steps;
}

QList<Onboarding::Step> WindowContent::steps() const
{
    return steps(m_rules.signedIn(), m_rules.onboarded(), m_rules.stepsMissing());
}

void WindowContent::followFlow()
{
    if (m_screen != Screen::onboarding) {
        if (m_flow) {
            m_flow->deleteLater();
            // Entries whose flow is already gone have become null and are dropped here; the rest
            // stay listed so the destructor can delete them if the event loop has not.
            m_leaving.removeAll(nullptr);
            m_leaving.append(std::exchange(m_flow, nullptr));
            Q_EMIT flowChanged();
        }
        return;
    }
    if (!m_rules.makeFlow)
        return;
    const QList<Onboarding::Step> list = steps();
    if (list.isEmpty())
        return;
    if (m_flow) {
        m_flow->setSteps(list);
        return;
    }
    // Finishing can put this flow away while its own callback is still running, hence the deferred
    // deletion above.
    m_flow = m_rules
                 .makeFlow(list,
                     [this] {
                         if (m_rules.finish)
                             m_rules.finish();
                         reevaluate();
                     })
                 .release();
    Q_EMIT flowChanged();
}

WindowContent::Screen WindowContent::choose(bool signedIn, bool onboarded, bool stepsMissing, bool revealPending)
{
    if (!signedIn || !onboarded || stepsMissing)
        return Screen::onboarding;
    return revealPending ? Screen::reveal : Screen::pages;
}

QString WindowContent::screenName() const
{
    switch (m_screen) {
    case Screen::onboarding:
        return QStringLiteral("onboarding");
    case Screen::reveal:
        return QStringLiteral("reveal");
    case Screen::pages:
        return QStringLiteral("pages");
    }
    return {};
}

void WindowContent::reevaluate()
{
    Screen screen = choose(
        m_rules.signedIn(), m_rules.onboarded(), m_rules.stepsMissing(), m_makeIntro && m_rules.revealPending());
    if (screen == Screen::onboarding && screen == m_screen)
        followFlow();
    // An unchanged screen still goes on if its window or intro does not exist yet.
    if (screen == m_screen && (screen != Screen::pages || m_mainWindow) && (screen != Screen::reveal || m_intro))
        return;
    if (screen == Screen::reveal && !m_intro) {
        std::unique_ptr<PersonalIntro> made = m_makeIntro();
        if (made) {
            m_intro = made.release();
            connect(m_intro, &QObject::destroyed, this, &WindowContent::introChanged);
            Q_EMIT introChanged();
        } else {
            // Without an intro the choice is repeated as if no reveal were pending, so pages
            // already showing keep their window.
            screen = choose(m_rules.signedIn(), m_rules.onboarded(), m_rules.stepsMissing(), false);
            if (screen == m_screen && (screen != Screen::pages || m_mainWindow))
                return;
        }
    }
    if (screen == Screen::pages) {
        m_mainWindow = m_makeMainWindow().release();
        // Announced once it is gone, after the views that showed it.
        connect(m_mainWindow, &QObject::destroyed, this, &WindowContent::mainWindowChanged);
        Q_EMIT mainWindowChanged();
        m_screen = screen;
        Q_EMIT screenChanged();
        releaseIntro();
        followFlow();
        return;
    }
    // Set before followFlow(), which reads it to decide between keeping and retiring the flow.
    m_screen = screen;
    if (screen == Screen::onboarding)
        followFlow(); // made before the screen announces it
    Q_EMIT screenChanged();
    if (screen != Screen::onboarding)
        followFlow();
    if (m_mainWindow)
        m_mainWindow->deleteLater();
    if (screen != Screen::reveal)
        releaseIntro();
}

void WindowContent::releaseIntro()
{
    // Announced once it is gone; a reveal chosen again meanwhile gets a new one.
    if (m_intro)
        std::exchange(m_intro, nullptr)->deleteLater();
}

WindowPages* WindowContent::pages() const
{
    return m_mainWindow ? m_mainWindow->findChild<WindowPages*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace veltrin
