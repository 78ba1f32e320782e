// The setup list's rules (current row, actions, accessibility), the feature
// list's clicks and hover, the consent links, and the check box and row
// highlight as views.

#include "onboarding/controls/Consent.hpp"
#include "onboarding/controls/FeatureList.hpp"
#include "onboarding/controls/Feedback.hpp"
#include "onboarding/controls/SetupList.hpp"

#include "platform/media/SoundFile.hpp"
#include "platform/ui/Haptics.hpp"
#include "tests/support/QmlFixture.hpp"

#include <QQmlContext>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using Item = SetupList::Item;

// Fields are filled by position, so a change in the order of Item's members has to be followed
// here. The two fixed values after `done` leave the badge empty and `working` off; a test that
// needs a spinner sets `working` on its own copy.
Item row(bool done, std::optional<QString> button = std::nullopt, std::optional<double> progress = std::nullopt)
{
    return { QStringLiteral("Camera"), QStringLiteral("To read your lips."), QStringLiteral("camera"), done,
        std::nullopt, false, progress, std::move(button) };
}

// A list that is not plain finds its current row itself and ignores setOpen(). A plain one takes
// the open row as given, finished or not, and has no current row while none is open.
TEST(SetupLists, theCurrentRowIsTheFirstUnfinishedOneOrTheOpenOneOfAPlainList)
{
    struct Case {
        const char* name;
        QList<Item> items;
        bool plain;
        std::optional<int> open;
        std::optional<int> current;
        // With no current row the wash falls back to the last index: two rows give 1 and an empty
        // list gives -1. An open row of 2 in a plain list of two is kept as it stands, and
        // RowHighlight then hides the wash, as the last test below shows.
        int washUnder;
        bool washShown;
    };
    const QList<Case> cases {
        { "all done: none, faded under the last", { row(true), row(true) }, false, std::nullopt, std::nullopt, 1,
            false },
        { "empty", {}, false, std::nullopt, std::nullopt, -1, false },
        { "first unfinished", { row(true), row(false), row(false) }, false, std::nullopt, 1, 1, true },
        { "open ignored when not plain", { row(false), row(false) }, false, 1, 0, 0, true },
        { "plain, none open", { row(false), row(false) }, true, std::nullopt, std::nullopt, 1, false },
        { "plain, open beyond the last", { row(false), row(false) }, true, 2, 2, 2, true },
        { "plain, done rows may be open", { row(true), row(false) }, true, 0, 0, 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupList list(c.plain);
        list.setItems(c.items);
        list.setOpen(c.open);
        EXPECT_EQ(list.current(), c.current);
        EXPECT_EQ(list.washUnder(), c.washUnder);
        EXPECT_EQ(list.washShown(), c.washShown);
        EXPECT_EQ(list.minimumHeight(), c.plain ? 0 : 218);
        for (int i = 0; i < c.items.size(); ++i) // beyond the last, no row is open
            EXPECT_EQ(list.data(list.index(i), SetupList::activeRole).toBool(), c.current == i);
    }
}

TEST(SetupLists, aRowShowsItsButtonOverItsProgressAndReadsItsState)
{
    EXPECT_EQ(SetupList::action(row(false, QStringLiteral("Allow"), 0.4)), SetupList::Action::button);
    EXPECT_EQ(SetupList::action(row(false, std::nullopt, 0.4)), SetupList::Action::progress);
    EXPECT_EQ(SetupList::action(row(false)), SetupList::Action::none);
    EXPECT_EQ(SetupList::progressText(0.4), QStringLiteral("40%"));
    EXPECT_EQ(SetupList::progressText(1), QStringLiteral("100%"));
    EXPECT_EQ(SetupList::progressText(0), QStringLiteral("0%"));

    // The second argument says whether the row is current: the name then gains the subtitle, and
    // an unfinished row reads as in progress instead of not started. A finished row reads as
    // completed even while current.
    EXPECT_EQ(SetupList::accessibleName(row(false), true), QStringLiteral("Camera, To read your lips."));
    EXPECT_EQ(SetupList::accessibleName(row(false), false), QStringLiteral("Camera"));
    EXPECT_EQ(SetupList::accessibleValue(row(true), true), QStringLiteral("Completed"));
    EXPECT_EQ(SetupList::accessibleValue(row(false), true), QStringLiteral("In progress"));
    EXPECT_EQ(SetupList::accessibleValue(row(false), false), QStringLiteral("Not started"));
}

TEST(SetupLists, aWorkingRowShowsItsSpinnerOnlyWhileCurrentAndOnlyTheCurrentButtonActs)
{
    SetupList list(false);
    // Both rows are working, so what differs between them comes from being current alone: row 0
    // shows the spinner and row 1 keeps its symbol.
    Item working = row(false, QStringLiteral("Download"));
    working.working = true;
    list.setItems({ working, working });
    const auto role = [&](int i, int r) { return list.data(list.index(i), r).toDouble(); };
    EXPECT_EQ(role(0, SetupList::spinnerOpacityRole), 1);
    EXPECT_EQ(role(0, SetupList::symbolOpacityRole), 0);
    EXPECT_EQ(role(1, SetupList::spinnerOpacityRole), 0);
    EXPECT_EQ(role(1, SetupList::symbolOpacityRole), 1);

    QSignalSpy acted(&list, &SetupList::acted);
    // Row 1 exists but is not current, and row 5 is past the end; neither may signal, so the one
    // signal left must carry row 0.
    list.act(1);
    list.act(5);
    list.act(0);
    ASSERT_EQ(acted.count(), 1);
    EXPECT_EQ(acted.first().first().toInt(), 0);

    QSignalSpy current(&list, &SetupList::currentChanged);
    Item done = working;
    // The copy still has `working` set, which shows that a finished row trades its spinner for the
    // check whatever that flag says. OnboardingFlow::modelItems() relies on this, since it leaves
    // the flag on for a ready model.
    done.done = true;
    list.setItems({ done, working });
    EXPECT_EQ(current.count(), 1);
    EXPECT_EQ(role(0, SetupList::checkOpacityRole), 1);
    EXPECT_EQ(role(0, SetupList::spinnerOpacityRole), 0);
    EXPECT_EQ(role(1, SetupList::spinnerOpacityRole), 1);
}

TEST(FeatureLists, aClickOnAnotherRowTapsAndSelectsItTheSelectedRowDoesNothing)
{
    FeatureList list;
    int taps = 0;
    list.tapped = [&] { ++taps; };
    list.click(0);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(list.selected(), 0);
    list.click(2);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(list.selected(), 2);
    list.click(3);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(list.data(list.index(2), FeatureList::accessibleNameRole).toString(),
        QStringLiteral("Fewer errors, just for you, Up to 30% fewer errors, with a model trained on your own "
                       "recordings."));
    EXPECT_EQ(list.data(list.index(1), FeatureList::subtitleRole).toString(),
        QStringLiteral("Recognition runs on your computer, so words land instantly."));
}

// A leave clears the hover only when it names the row that is hovered: after enter 1 and enter 2,
// the late leave 1 finds 2 hovered and is ignored.
TEST(FeatureLists, theHoverEndsOnTheLastRowEnteredInEitherEventOrder)
{
    struct Case {
        const char* name;
        std::vector<const char*> events;
        std::optional<int> hovered;
    };
    const QList<Case> cases {
        { "leave A, enter B", { "enter 1", "leave 1", "enter 2" }, 2 },
        { "enter B, then leave A", { "enter 1", "enter 2", "leave 1" }, 2 },
        { "leave the last", { "enter 1", "leave 1" }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeatureList list;
        for (const char* name : c.events) {
            const QString event = QString::fromLatin1(name);
            const int row = event.section(u' ', 1).toInt();
            event.startsWith(u'e') ? list.enter(row) : list.leave(row);
        }
        EXPECT_EQ(list.hovered(), c.hovered);
    }
    FeatureList list;
    // Row 0 is selected by default, so it takes the hover without showing it.
    list.enter(0);
    EXPECT_EQ(list.data(list.index(0), FeatureList::hoverOpacityRole).toDouble(), 0) << "the selected row";
    list.enter(1);
    EXPECT_EQ(list.data(list.index(1), FeatureList::hoverOpacityRole).toDouble(), 1);
}

TEST(ConsentText, linksAddTheDocumentToTheWebsiteWithOrWithoutATrailingSlash)
{
    for (const char* website : { "https://veltrin.example", "https://veltrin.example/", "https://veltrin.example/a",
             "https://veltrin.example/a/" }) {
        SCOPED_TRACE(website);
        // The document goes after the whole path, so `/a` and `/a/` both give `/a/terms`. Plain
        // URL resolution against `/a` would replace the last segment and give `/terms`.
        const QUrl address = Consent::address(QUrl(QString::fromLatin1(website)), QStringLiteral("terms"));
        const QString base = QString::fromLatin1(website);
        EXPECT_EQ(address.toString(), (base.endsWith(u'/') ? base : base + u'/') + QStringLiteral("terms"));
    }
    EXPECT_EQ(Consent::link(
                  QStringLiteral("Terms of Use"), QStringLiteral("terms"), QUrl(QStringLiteral("https://v.example"))),
        QStringLiteral("<a href=\"https://v.example/terms\">Terms of Use</a>"));
    const QString sentence = Consent::sentence(QUrl(QStringLiteral("https://v.example")));
    EXPECT_TRUE(sentence.startsWith(QStringLiteral("I\u2019m 18 or older and agree to the <a")));
    EXPECT_TRUE(sentence.contains(QStringLiteral("https://v.example/research-agreement\">Research Agreement</a>.")));
    // OnboardingFlow::advance() sends this value with its consent_given event, so a change of it
    // changes what is recorded as agreed to.
    EXPECT_EQ(Consent::documents, QLatin1StringView("2026-10-13"));
}

// Gives the loaded QML a real Feedback over recording haptics, under the name `taps`, so that a
// test can compare the count before and after a click.
class ControlViews : public testing::QmlFixture {
protected:
    ControlViews()
        : QmlFixture(QStringLiteral(VELTRIN_TEST_OUTPUT))
    {
        engine->rootContext()->setContextProperty(QStringLiteral("taps"), &feedback);
    }

    // Declared before `feedback`, which is built from this and `silence` and so has to be
    // destroyed before them.
    platform::RecordingHaptics haptics;
    platform::SoundFile silence { QString() };
    Feedback feedback { haptics, silence };
};

TEST_F(ControlViews, theCheckBoxTapsOnceAndAsksForTheOtherStateEachClick)
{
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QQuickItem* root = load(QStringLiteral(R"(
import QtQuick
import Veltrin.Onboarding.Controls
Item {
    width: 40; height: 30
    property int asked: 0
    CheckBox { objectName: "box"; x: 10; y: 6; feedback: taps; on: false
        onToggled: (value) => { on = value; parent.asked++ } }
})"),
            dark);
        ASSERT_TRUE(root);
        auto* box = root->findChild<QQuickItem*>(QStringLiteral("box"));
        // findChild() looks below the item it is called on, so this second lookup finds the inner
        // part of the same name and not the check box again.
        auto* fill = box->findChild<QQuickItem*>(QStringLiteral("box"));
        EXPECT_EQ(fill->property("color").value<QColor>(), dark ? QColor(0x3a, 0x3a, 0x3c) : QColor(Qt::white));
        const int before = haptics.taps;
        const QPoint centre = box->mapToScene(QPointF(7, 8)).toPoint();
        const auto click = [&] {
            QTest::mousePress(root->window(), Qt::LeftButton, {}, centre);
            QTest::mouseRelease(root->window(), Qt::LeftButton, {}, centre);
        };
        click();
        EXPECT_EQ(haptics.taps, before + 1);
        EXPECT_TRUE(box->property("on").toBool());
        click();
        EXPECT_EQ(haptics.taps, before + 2);
        EXPECT_FALSE(box->property("on").toBool());
        EXPECT_EQ(root->property("asked").toInt(), 2);
        box->setProperty("on", true);
        render(*root, dark, QStringLiteral("check-box-on"));
    }
}

TEST_F(ControlViews, theRowHighlightDrawsNothingForARowTheListDoesNotHold)
{
    QQuickItem* root = load(QStringLiteral(R"(
import QtQuick
import Veltrin.Onboarding.Controls
Item {
    width: 200; height: 200
    property alias under: wash.under
    property alias shown: wash.shown
    RowHighlight { id: wash; anchors.fill: column; rows: repeater; under: 1 }
    Column { id: column; x: 20; y: 20; width: 160; spacing: 16
        Repeater { id: repeater; model: 2; Rectangle { width: 160; height: 20 + index * 10; color: "transparent" } } }
})"),
        false);
    ASSERT_TRUE(root);
    auto* wash = root->findChild<QQuickItem*>(QStringLiteral("wash"));
    EXPECT_TRUE(wash->isVisible());
    // Positions are relative to the column. The first row is 20 high and the spacing 16, so row 1
    // starts at 36 and is 30 high. The wash reaches 8 beyond it above and below and 12 at each
    // side, giving y 28, height 46 and width 160 + 24 = 184.
    EXPECT_EQ(wash->position(), QPointF(-12, 36 - 8));
    EXPECT_EQ(wash->size(), QSizeF(184, 46));
    root->setProperty("shown", false);
    EXPECT_EQ(wash->opacity(), 0) << "laid out where it stands, invisible";
    EXPECT_EQ(wash->position(), QPointF(-12, 28));
    // The repeater holds rows 0 and 1. Index 2 is one past them, and -1 is what SetupList gives
    // for an empty list; both hide the wash, where an unshown one is just transparent.
    root->setProperty("under", 2);
    EXPECT_FALSE(wash->isVisible());
    root->setProperty("under", -1);
    EXPECT_FALSE(wash->isVisible());
}

} // namespace
} // namespace veltrin
