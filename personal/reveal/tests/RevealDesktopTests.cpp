// The reveal's page in the main window on a desktop of its own
// (with-desktop.sh: openbox over Xvfb), read back as the window manager has
// it: while the page shows, the window is pinned to the page's size in the
// middle of its screen; once the page goes, the frame it had before comes
// back.

#include "onboarding/controls/Feedback.hpp"
#include "onboarding/controls/FlowLayout.hpp"
#include "personal/reveal/PersonalIntro.hpp"
#include "personal/reveal/RevealWindow.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/media/SoundFile.hpp"
#include "platform/ui/Haptics.hpp"
#include "platform/windows/XcbWindowSystem.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/QmlFixture.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QScreen>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(Veltrin_Personal_RevealPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_ControlsPlugin)

using namespace veltrin;
using veltrin::testing::waitUntil;

namespace {

class RevealOnDesktop : public veltrin::testing::QmlFixture {
protected:
    RevealOnDesktop()
        : QmlFixture(QString())
    {
    }

    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !std::getenv("DISPLAY"))
            GTEST_SKIP() << "no desktop of the test's own (with-desktop.sh)";
        ASSERT_TRUE(waitUntil([&] { return xcb.windows().has_value(); })) << "no window manager";
    }

    // The window's frame as the window manager reports it, once it manages the window.
    std::optional<QRect> frame()
    {
        const auto list = xcb.windows();
        if (!list)
            return std::nullopt;
        for (const platform::WindowInfo& info : list->windows)
            if (info.id == quint32(window.winId()))
                return info.bounds;
        return std::nullopt;
    }

    static std::string describe(const QRect& r)
    {
        return QStringLiteral("%1 × %2 at %3, %4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
    }

    // The reveal's page, made as the window's content makes it.
    QQuickItem* showPage()
    {
        intro = std::make_unique<PersonalIntro>(ModelReport { 0.052, 0.031, {}, {} },
            PersonalIntro::Services { feedback, clock, platform::Defaults::standard(), [] {}, [] {}, [] {} });
        QQmlComponent component(engine.get());
        component.setData("import Veltrin.Personal.Reveal\nPersonalIntroView {}\n", QUrl(u"qrc:/test/Reveal.qml"_qs));
        auto* page = qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({ { u"intro"_qs, QVariant::fromValue<QObject*>(intro.get()) },
                { u"layout"_qs, QVariant::fromValue<QObject*>(&layout) } }));
        EXPECT_TRUE(page) << qPrintable(component.errorString());
        if (page) {
            page->setParentItem(window.contentItem());
            page->setSize(window.size());
        }
        return page;
    }

    platform::XcbWindowSystem xcb;
    veltrin::testing::TemporaryHome home;
    veltrin::testing::FakeClock clock;
    platform::RecordingHaptics haptics;
    platform::SoundFile silence { QString() };
    Feedback feedback { haptics, silence };
    QQuickWindow window;
    FlowLayout layout { [this] { return &window; } };
    std::unique_ptr<PersonalIntro> intro;
};

// openbox keeps a window's buttons whatever its Motif hints say (the hints
// themselves are read back in onboarding's tests): here the window manager
// must go on managing the window, and the frame must come back.
TEST_F(RevealOnDesktop, thePagePinsTheWindowInTheMiddleAndGivesItsFrameBackWhenItGoes)
{
    window.setObjectName(RevealWindow::name);
    window.setTitle(u"Veltrin"_qs);
    window.setGeometry(QRect(140, 120, 900, 620));
    window.show();
    std::optional<QRect> before;
    ASSERT_TRUE(waitUntil([&] {
        before = frame();
        return window.isExposed() && before && window.frameGeometry() != window.geometry();
    })) << "managed and framed";
    const QRect framed = window.frameGeometry();

    QPointer<QQuickItem> page = showPage();
    ASSERT_TRUE(page);
    const QRect screen = window.screen()->geometry();
    std::optional<QRect> pinned;
    EXPECT_TRUE(waitUntil([&] {
        pinned = frame();
        const QRect drawn = window.frameGeometry();
        return window.size() == FlowLayout::page && pinned && pinned->size() != before->size()
            && std::abs(drawn.center().x() - screen.center().x()) <= 1
            && std::abs(drawn.center().y() - screen.center().y()) <= 1;
    })) << "pinned and centred: "
        << describe(window.frameGeometry());

    // The window's content replaces the page: it goes on the event loop.
    page->deleteLater();
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !page;
    }));
    std::optional<QRect> after;
    EXPECT_TRUE(waitUntil([&] {
        after = frame();
        return after == before && window.frameGeometry() == framed;
    })) << "the frame given back: "
        << describe(window.frameGeometry()) << ", before " << describe(framed);
}

} // namespace
