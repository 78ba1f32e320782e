#include "app/WindowContent.hpp"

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
    if (m_mainWindow) {
        disconnect(m_mainWindow, nullptr, this, nullptr);
        delete m_mainWindow.data();
    }
    if (m_intro) {
        disconnect(m_intro, nullptr, this, nullptr);
        delete m_intro.data();
    }
}

void WindowContent::setIntroMaker(std::function<std::unique_ptr<PersonalIntro>()> makeIntro)
{
    m_makeIntro = std::move(makeIntro);
    reevaluate();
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
    if (screen == m_screen && (screen != Screen::pages || m_mainWindow) && (screen != Screen::reveal || m_intro))
        return;
    if (screen == Screen::reveal && !m_intro) {
        std::unique_ptr<PersonalIntro> made = m_makeIntro();
        if (made) {
            m_intro = made.release();
            connect(m_intro, &QObject::destroyed, this, &WindowContent::introChanged);
            Q_EMIT introChanged();
        } else {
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
        return;
    }
    m_screen = screen;
    Q_EMIT screenChanged();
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

} // namespace veltrin
