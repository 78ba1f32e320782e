// The controls as views, offscreen: the tag's and row's measures, the
// thumbnails' fixed fills, and renders of a card of every control in both
// appearances with a pink and a jade tint (PNGs under test-output; the
// scaled run writes them at two device pixels per point).

#include "window/controls/Dropdown.hpp"
#include "window/controls/Pill.hpp"
#include "window/controls/ShortcutRecorder.hpp"

#include "platform/core/Defaults.hpp"
#include "platform/input/FakeKeySource.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/QmlFixture.hpp"

#include <QQmlContext>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// A static QML plugin has to be named in the program, or the import of Veltrin.Window.Controls in
// the snippets below would find no module. The macro stands outside the namespace because it
// declares a function of the global one.
Q_IMPORT_QML_PLUGIN(Veltrin_Window_ControlsPlugin)

namespace veltrin {
namespace {

const QColor pink(255, 45, 85);
const QColor jade(0, 135, 90);

// Names a picture after its scale, for example @1x or @2x, so that the scaled run does not write
// over the plain one. The item must already be in a window.
QString suffix(QQuickItem& item)
{
    return QStringLiteral("@%1x").arg(item.window()->effectiveDevicePixelRatio());
}

class Controls : public testing::QmlFixture {
protected:
    // The snippets reach these objects by name, so the names have to be set before load() is
    // called. By the time this body runs the engine of the base class and all members below exist,
    // and the fixture goes on owning them.
    Controls()
        : QmlFixture(QStringLiteral(VELTRIN_TEST_OUTPUT))
    {
        QQmlContext* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("updatePill"), &pill);
        context->setContextProperty(QStringLiteral("accents"), &accents);
        context->setContextProperty(QStringLiteral("shortcutRecorder"), &recorder);
    }
    // The windows belong to the base class and would outlive the members here. Clearing them first
    // takes the QML down while the pill, the dropdown and the recorder it refers to are still
    // alive.
    ~Controls() override { windows.clear(); }

    // Searches the descendants by objectName and gives null if there is none; the root itself is
    // not looked at.
    QQuickItem* child(QQuickItem& root, const char* name)
    {
        return root.findChild<QQuickItem*>(QString::fromLatin1(name));
    }

    testing::FakeClock clock;
    // Takes the fake clock, which therefore has to be declared before it.
    Pill pill { QStringLiteral("Check now"), [] {}, clock };
    // The check of the open list's height counts on these four entries.
    Dropdown accents { { { QStringLiteral("Jade"), QStringLiteral("Jade"), std::nullopt, jade },
                           { QStringLiteral("Orange"), QStringLiteral("Orange"), std::nullopt, QColor(255, 149, 0) },
                           { QStringLiteral("Pink"), QStringLiteral("Pink"), std::nullopt, pink },
                           { QStringLiteral("Purple"), QStringLiteral("Purple"), std::nullopt, QColor(175, 82, 222) } },
        QStringLiteral("Pink"), {} };
    QTemporaryDir folder;
    platform::Defaults defaults { folder.filePath(QStringLiteral("defaults.json")) };
    platform::FakeKeySource source;
    // The focus check is always true, so keys count although these windows are offscreen.
    ShortcutRecorder recorder { source, defaults, QStringLiteral("dictationShortcut"), [] { return true; } };
};

// The expected widths come from a plain Text in the same font and size, not from fixed numbers, so
// they hold whatever the font measures. A text 100 wide gives a tag of 120, or 133 with the dot.
TEST_F(Controls, ATagIsItsTextPlusTwentyAndThirteenMoreWithADot)
{
    QQuickItem* root = load(QStringLiteral(R"(
import QtQuick
import Veltrin.Window.Controls
Row {
    Tag { objectName: "plain"; text: "Downloading 42%" }
    Tag { objectName: "holds"; text: "Downloading 42%"; done: true }
    Tag { objectName: "busy"; text: "Downloading 42%"; busy: true; done: false }
    Text { objectName: "text"; text: "Downloading 42%"; font.family: "Inter"; font.pixelSize: 12 }
})"),
        false);
    ASSERT_TRUE(root);
    const double text = child(*root, "text")->implicitWidth();
    EXPECT_NEAR(child(*root, "plain")->width(), text + 20, 0.5);
    EXPECT_NEAR(child(*root, "holds")->width(), text + 20 + 13, 0.5);
    // Being busy brings the dot even with `done` false, and it takes the same 13 as the dot of a
    // finished tag.
    EXPECT_NEAR(child(*root, "busy")->width(), text + 20 + 13, 0.5);
    EXPECT_EQ(child(*root, "plain")->height(), 22);
}

TEST_F(Controls, ARowKeepsItsTextRoomAndIsAtLeastFiftyTwoHigh)
{
    QQuickItem* root = load(QStringLiteral(R"(
import QtQuick
import Veltrin.Window.Controls
Column {
    width: 320
    SettingsRow { objectName: "bare"; width: 320; title: "Sounds"; RowSwitch { title: "Sounds" } }
    SettingsRow { objectName: "tiled"; width: 320; icon: "keyboard"; title: "Dictation Shortcut"
        subtitle: "Hold to speak. Press twice to speak hands-free."; Rectangle { width: 60; height: 22 } }
    SettingsRow { objectName: "long"; width: 320; title: "A title far too long to share its line with a control"
        Rectangle { width: 120; height: 22 } }
})"),
        false);
    ASSERT_TRUE(root);
    QQuickItem* bare = child(*root, "bare");
    auto* bareText = qvariant_cast<QQuickItem*>(bare->property("textColumn"));
    EXPECT_EQ(bareText->x(), 12) << "no tile and no gap for it";
    EXPECT_EQ(bare->height(), 52);
    // Half of the row's 52 is 26, so the middle of the text has to lie there.
    EXPECT_NEAR(bareText->y() + bareText->height() / 2, 26, 0.5) << "centred without a tile";

    QQuickItem* tiled = child(*root, "tiled");
    auto* tiledText = qvariant_cast<QQuickItem*>(tiled->property("textColumn"));
    // The left margin of 12, the tile of 32 and a gap of 12 put the text at 56.
    EXPECT_EQ(tiledText->x(), 12 + 32 + 12);
    // A tile of 32 centred in a row of 52 starts at (52 - 32) / 2 = 10.
    EXPECT_EQ(tiledText->y(), 10) << "the title level with the top of the tile";
    EXPECT_GE(tiled->height(), 52);

    QQuickItem* longRow = child(*root, "long");
    auto* longText = qvariant_cast<QQuickItem*>(longRow->property("textColumn"));
    auto* slot = qvariant_cast<QQuickItem*>(longRow->property("controlSlot"));
    // The title and a control 120 wide compete for 320 here. The text may not be squeezed below
    // the width it asks for.
    EXPECT_GE(longText->width(), longText->implicitWidth()) << "the title keeps its width";
    // Measured from the right edge of the text to the left edge of the control's slot.
    EXPECT_GE(slot->x() - (longText->x() + longText->width()), 12) << "the gap never shrinks below 12";
}

TEST_F(Controls, ThumbnailsDrawTheirOwnFillsInEitherAppearanceAndMarkOneChosen)
{
    const QString qml = QStringLiteral(R"(
import QtQuick
import Veltrin.Window.Controls
Row {
    spacing: 8
    Thumbnail { objectName: "system"; theme: "System" }
    Thumbnail { objectName: "light"; theme: "Light"; chosen: true }
    Thumbnail { objectName: "dark"; theme: "Dark" }
})");
    // Indexed by `dark`: 0 holds the light render and 1 the dark one.
    QImage images[2];
    for (const bool dark : { false, true }) {
        QQuickItem* root = load(qml, dark);
        ASSERT_TRUE(root);
        images[dark] = render(*root, dark, QStringLiteral("thumbnails") + suffix(*root));
        images[dark].setDevicePixelRatio(1);
    }
    // The positions below are in points, while pixelColor() counts image pixels, so each is
    // multiplied by this.
    const double scale = windows.front()->effectiveDevicePixelRatio();
    // Near the top left and top right of each picture, away from the border and the content line.
    for (const auto& [x, colour] : { std::pair { 12 + 8, QColor::fromRgbF(0.71f, 0.78f, 0.93f) },
             std::pair { 12 + 54, QColor::fromRgbF(0.11f, 0.09f, 0.24f) },
             std::pair { 12 + 70 + 20, QColor::fromRgbF(0.71f, 0.78f, 0.93f) },
             std::pair { 12 + 140 + 20, QColor::fromRgbF(0.11f, 0.09f, 0.24f) } }) {
        // The picture has a margin of 12 and a thumbnail starts every 70 points, the spacing of 8
        // included. The first one is read twice, since the system theme shows the light fill on
        // its left and the dark fill on its right. At a scale of 2 its left point (20, 18) is read
        // at pixel (40, 36).
        const QPoint at(int(x * scale), int((12 + 6) * scale));
        // The same pixel must not change with the appearance of the window around it.
        EXPECT_EQ(images[0].pixelColor(at), images[1].pixelColor(at)) << x;
        // Red alone tells the fills apart, 0.71 against 0.11. One image is enough, as the line
        // above ties the other to it.
        EXPECT_NEAR(images[0].pixelColor(at).redF(), colour.redF(), 0.02) << x;
    }
}

TEST_F(Controls, Renders)
{
    // Gives the shortcut field a stored combination to show in place of the standard one.
    defaults.set(QStringLiteral("dictationShortcut"), QStringLiteral("786432 2 d"));
    // Two tints in two appearances make four renders.
    for (const QColor& tint : { pink, jade }) {
        for (const bool dark : { false, true }) {
            // The tint goes into the snippet as text, for pink as #ff2d55. arg() replaces a
            // percent sign followed by a digit, so the one in the tag's text stays as it is
            // because a quote follows it.
            QQuickItem* root = load(QStringLiteral(R"(
import QtQuick
import Veltrin.Window.Controls
Column {
    id: page
    property color tint: "%1"
    width: 460
    spacing: 0
    SettingsRow { width: 460; icon: "keyboard"; title: "Dictation Shortcut"; tint: page.tint
        subtitle: "Hold to speak. Press twice to speak hands-free."; ShortcutField { recorder: shortcutRecorder } }
    SettingsRow { width: 460; icon: "video"; title: "Video Dictation"; subtitle: "Use your camera to dictate silently."
        badge: "NEW"; tint: page.tint; RowSwitch { title: "Video Dictation"; checked: true; tint: page.tint } }
    SettingsRow { width: 460; icon: "text.badge.checkmark"; title: "Text Formatting"
        subtitle: "Apply corrections, lists and spoken punctuation before pasting."
        Tag { text: "Downloading 42%"; busy: true; tint: page.tint } }
    SettingsRow { width: 460; icon: "arrow.down.circle"; title: "Veltrin Updates"; Pill { work: updatePill } }
    SettingsRow { width: 460; icon: "paintpalette"; title: "Accent Color"
        subtitle: "Tints the glyphs and buttons the app draws itself."
        Dropdown { model: accents; tint: page.tint } }
    SettingsRow { width: 460; icon: "circle.lefthalf.filled"; title: "Appearance"
        Row { spacing: 8; Thumbnail { theme: "System"; chosen: true; tint: page.tint }
              Thumbnail { theme: "Light"; tint: page.tint } Thumbnail { theme: "Dark"; tint: page.tint } } }
    Row { spacing: 6; x: 12
        Tag { text: "Active"; done: true; tint: page.tint }
        Tag { text: "Missing"; done: false }
        Tag { text: "Installing" } }
    Item { width: 1; height: 12 }
    RowBar { x: 12; width: 436; fraction: 0.5; tint: page.tint }
    Item { width: 1; height: 8 }
    RowBar { x: 12; width: 436; tint: page.tint }
    Item { width: 1; height: 8 }
    BriefRow { width: 460; icon: "clock"; title: "Microphone start"; Text { text: "0.21 s"; color: "#8a8a8a" } }
})")
                                        .arg(tint.name()),
                dark);
            ASSERT_TRUE(root);
            // Tint and scale make up the name; the appearance is handed to render() beside it.
            const QString name
                = (tint == pink ? QStringLiteral("controls-pink") : QStringLiteral("controls-jade")) + suffix(*root);
            // A low bar that catches an empty picture and does not judge how the controls look.
            EXPECT_GT(inkedPixels(render(*root, dark, name)), 1000);
        }
    }
}

// Ctrl+Q is the window's own and never becomes the shortcut: the chip
// shakes, as it does for a key without a modifier, and recording goes on.
TEST_F(Controls, ARefusedKeyShakesTheRecordingChip)
{
    QQuickItem* root = load(QStringLiteral(R"(
import QtQuick
import Veltrin.Window.Controls
ShortcutField { recorder: shortcutRecorder }
)"),
        false);
    ASSERT_TRUE(root);
    QQuickItem* chip = child(*root, "pressing");
    ASSERT_TRUE(chip);
    // child() finds visual items only, so the shake is looked up as a plain object.
    auto* shake = root->findChild<QObject*>(QStringLiteral("refusalShake"));
    ASSERT_TRUE(shake);
    // Maps the chip's origin into the root, so a move shows whether the chip itself or an item
    // between the two is shifted.
    const auto offset = [&] { return chip->mapToItem(root, QPointF(0, 0)).x(); };
    recorder.start();
    // Read after the start and before the first key, so that it is the resting place of the chip
    // while recording.
    const double still = offset();
    using namespace platform::ModifierFlags;
    source.send({ platform::KeyEvent::Type::flagsChanged, std::nullopt, control, false, 0, {} });
    source.send({ platform::KeyEvent::Type::keyDown, quint16(12), control, false, 0, QStringLiteral("q") });
    // Checked without waiting: the refusal starts the shake within send().
    EXPECT_TRUE(shake->property("running").toBool());
    // The offset changes only as the animation runs, which needs the event loop to turn.
    EXPECT_TRUE(testing::waitUntil([&] { return offset() != still; })) << "the chip moves";
    EXPECT_TRUE(testing::waitUntil([&] { return !shake->property("running").toBool(); }));
    // Compared exactly, because a small remainder would add up over repeated refusals.
    EXPECT_EQ(offset(), still) << "and comes back";
    EXPECT_TRUE(recorder.isRecording());
    recorder.stop();
}

TEST_F(Controls, RendersRecordingAndAnOpenDropdown)
{
    // Both rounds share one recorder and one dropdown model, so each has to leave them stopped and
    // closed for the next.
    for (const bool dark : { false, true }) {
        // The page is made higher than its two rows to leave the list room to open downwards.
        QQuickItem* root = load(QStringLiteral(R"(
import QtQuick
import Veltrin.Window.Controls
Item {
    width: 360; height: 240
    Column {
        width: 360
        SettingsRow { width: 360; icon: "keyboard"; title: "Dictation Shortcut"; ShortcutField { recorder: shortcutRecorder } }
        SettingsRow { width: 360; icon: "paintpalette"; title: "Accent Color"
            Dropdown { objectName: "dropdown"; model: accents } }
    }
})"),
            dark);
        ASSERT_TRUE(root);
        recorder.start();
        accents.open();
        auto* popup = qvariant_cast<QObject*>(child(*root, "dropdown")->property("popup"));
        // The measures and the render need the list fully open, not on its way there.
        ASSERT_TRUE(testing::waitUntil([&] { return popup->property("opened").toBool(); }));
        // A lower bound of 80, so the exact row height and paddings stay free to change.
        EXPECT_GT(popup->property("height").toDouble(), 4 * 20) << "four rows and the paddings";
        EXPECT_GE(popup->property("y").toDouble(), 22) << "room below: the list opens under the control";
        render(*root, dark, QStringLiteral("recording-dropdown") + suffix(*root));
        accents.close();
        recorder.stop();
        // Closing takes a while too. Without the wait the next round would load its page while the
        // old list is still showing.
        ASSERT_TRUE(testing::waitUntil([&] { return !popup->property("visible").toBool(); }));
    }
}

} // namespace
} // namespace veltrin
