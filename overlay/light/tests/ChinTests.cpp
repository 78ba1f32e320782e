/*
 * Checks the chin below the notch on two levels. The first tests drive NotchChinState directly and
 * compare its texts, sizes, opacity and change signals. The later ones load small QML snippets
 * into a real window, set properties from C++ and measure the items or the grabbed pixels. Their
 * shared fixture gathers the engine's warnings and fails a test that caused one.
 */
#include "overlay/light/NotchChinState.hpp"
#include "overlay/light/NotchHeading.hpp"
#include "overlay/light/NotchMeasure.hpp"
#include "overlay/light/tests/UiTypes.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gmock/gmock.h>

#include <cmath>

// A statically linked QML module is registered only if its plugin is referenced; without these
// lines the snippets' imports would not resolve.
Q_IMPORT_QML_PLUGIN(Veltrin_Overlay_LightPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_UiPlugin)

using namespace veltrin;

namespace {

// The expected positions below build on this size: the chin starts at its height, 24.
const QSizeF notch(185, 24);

DictationCompletion::Badge badge()
{
    return { QStringLiteral("🔥"), QStringLiteral("On a roll"), QStringLiteral("Seven days in a row"), 10 };
}

// ---- What the chin shows

TEST(NotchChinState, aBadgeWinsOverAnOffer)
{
    NotchChinState chin;
    chin.setOfferContent(NotchOfferContent::personalModel());
    EXPECT_EQ(chin.kind(), NotchChinState::Kind::offer);
    EXPECT_EQ(chin.heading(), QStringLiteral("PERSONAL MODEL"));
    EXPECT_EQ(chin.button(), QStringLiteral("Try"));
    EXPECT_EQ(chin.rowWidth(), NotchMeasure::offerWidth(NotchOfferContent::personalModel()));
    EXPECT_GE(chin.buttonWidth(), 48);
    // The offer is still set at this point, so the badge has to win by precedence.
    chin.setLayout(NotchLayout(notch, QString(), badge()));
    EXPECT_EQ(chin.kind(), NotchChinState::Kind::badge);
    EXPECT_EQ(chin.heading(), QStringLiteral("ACHIEVEMENT UNLOCKED"));
    EXPECT_EQ(chin.emojiRun(), QStringLiteral("🔥 "));
    EXPECT_EQ(chin.title(), QStringLiteral("On a roll"));
    EXPECT_EQ(chin.subtitleRun(), QStringLiteral(" · Seven days in a row"));
    EXPECT_EQ(chin.button(), QString());
    EXPECT_EQ(chin.centreX(), 737 / 2.0);
    // The notch's height plus half of the chin's 44 points.
    EXPECT_EQ(chin.centreY(), 24 + 22);
    EXPECT_EQ(chin.canvasHeight(), 92);
    // A layout without a badge would bring the offer back, so both are removed to reach `none`.
    chin.setLayout(NotchLayout(notch, QString()));
    chin.setOfferContent(std::nullopt);
    EXPECT_EQ(chin.kind(), NotchChinState::Kind::none);
}

TEST(NotchChinState, fadesInOverTheLastFortyPercentOfTheChin)
{
    NotchChinState chin;
    // With t = (chin − 0.6) / 0.4 the expected values follow 6t⁵ − 15t⁴ + 10t³: chin 0.7 gives t =
    // 0.25 and 0.00586 − 0.05859 + 0.15625 ≈ 0.10352.
    const std::pair<double, double> cases[] = { { 0, 0 }, { 0.6, 0 }, { 0.7, 0.103515625 }, { 0.8, 0.5 }, { 1, 1 } };
    for (const auto& [at, opacity] : cases) {
        chin.setChin(at);
        EXPECT_NEAR(chin.opacity(), opacity, 1e-12) << at;
    }
    // Coming back down from 1 has to give the same opacity as on the way up.
    chin.setChin(0.8);
    EXPECT_EQ(chin.opacity(), 0.5);
}

TEST(NotchChinState, aPressedButtonDimsAndEverySetterNotifiesOnlyOnChange)
{
    NotchChinState chin;
    int changes = 0;
    QObject::connect(&chin, &NotchChinState::changed, [&] { ++changes; });
    chin.setOfferPressed(true);
    chin.setOfferPressed(true);
    EXPECT_EQ(chin.buttonOpacity(), 0.85);
    chin.setChin(0.5);
    chin.setChin(0.5);
    chin.setLayout(NotchLayout(notch, QString()));
    chin.setLayout(NotchLayout(notch, QString()));
    // One signal each for the press, the chin and the layout; the repeated calls add none. The
    // second layout is a separate object, so it must be compared by value.
    EXPECT_EQ(changes, 3);
}

TEST(NotchChinState, theShineRunsOnlyBetweenTheEnds)
{
    EXPECT_FALSE(NotchChinState::shineCentre(0));
    EXPECT_FALSE(NotchChinState::shineCentre(1));
    EXPECT_NEAR(*NotchChinState::shineCentre(0.5), 0.5, 1e-12);
    // Both values lie on −0.2 + 1.4 · glint: 0.01 gives −0.186, so the shine enters from beyond
    // the left end.
    EXPECT_NEAR(*NotchChinState::shineCentre(0.01), -0.186, 1e-12);
}

// ---- The views

class NotchChinViews : public ::testing::Test {
protected:
    NotchChinViews()
    {
        veltrin::testing::registerUiTypes();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const auto& e : list)
                warnings << e.toString();
        });
    }
    // Runs after the test body, so warnings raised at any point of the test are included.
    ~NotchChinViews() override { EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(u'\n')); }

    // Creates an item from QML source and shows it in the window. A failure is recorded here and
    // null returned, so callers must assert on the result before using it.
    QQuickItem* load(const QString& qml)
    {
        QQmlComponent component(&engine);
        component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/test/Snippet.qml")));
        auto* item = qobject_cast<QQuickItem*>(component.create());
        EXPECT_TRUE(item) << qPrintable(component.errorString());
        if (!item)
            return nullptr;
        // The parent item makes it part of the scene, while the QObject parent makes the window
        // its owner.
        item->setParentItem(window.contentItem());
        item->setParent(&window);
        window.setColor(Qt::black);
        // The minimum of 10 keeps the window from having no size when the item has none.
        window.resize(int(std::max(item->width(), 10.0)), int(std::max(item->height(), 10.0)));
        window.show();
        return item;
    }

    // Members are destroyed from the last to the first, so the window and the item it owns go
    // while the engine still exists.
    QQmlEngine engine;
    QStringList warnings;
    QQuickWindow window;
};

// The whiteness of each column: the least channel, summed down the column.
std::vector<int> whiteness(const QImage& image)
{
    std::vector<int> columns(std::size_t(image.width()), 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The least channel separates white from the tint: white counts 255, #ff2d55 only 45.
            // The black window adds nothing.
            columns[std::size_t(x)] += std::min({ qRed(p), qGreen(p), qBlue(p) });
        }
    return columns;
}

TEST_F(NotchChinViews, theHeadingShinesBrightestWhereTheGlintIs)
{
    QQuickItem* item = load(QStringLiteral(R"(
import QtQuick
import Veltrin.Overlay.Light
NotchHeading { width: implicitWidth; height: implicitHeight; text: "ACHIEVEMENT UNLOCKED"; tint: "#ff2d55"; glint: 0 }
)"));
    ASSERT_TRUE(item);
    const auto grab = [&](double glint) {
        item->setProperty("glint", glint);
        // The grabbed image is in device pixels, so the item's size is scaled before cropping;
        // anything beyond the heading would shift the column fractions.
        return window.grabWindow().copy(QRect(
            0, 0, int(item->width() * window.devicePixelRatio()), int(item->height() * window.devicePixelRatio())));
    };
    const QImage still = grab(0);
    EXPECT_EQ(grab(1), still) << "no shine at the end";
    const std::vector<int> columns = whiteness(grab(0.5));
    const auto brightest = std::max_element(columns.begin(), columns.end()) - columns.begin();
    // The tolerance leaves room for letter shapes, since a column between two letters stays dark
    // even under the shine.
    EXPECT_NEAR(double(brightest) / double(columns.size()), 0.5, 0.08);
    const std::vector<int> plain = whiteness(still);
    // Comparing the same column with and without the shine cancels out how much of it the letters
    // fill.
    EXPECT_GT(columns[std::size_t(brightest)], 1.3 * plain[std::size_t(brightest)]);
}

TEST_F(NotchChinViews, theContentSitsInTheMiddleOfTheChin)
{
    QQuickItem* chin = load(QStringLiteral(R"(
import QtQuick
import Veltrin.Overlay.Light
NotchChin { tint: "#ff2d55"; chin: 1 }
)"));
    ASSERT_TRUE(chin);
    chin->setProperty("layout", QVariant::fromValue(NotchLayout(notch, QString(), badge())));
    (void)window.grabWindow(); // lays the positioners out
    EXPECT_EQ(chin->width(), 737);
    EXPECT_EQ(chin->height(), 92);
    const auto heading = chin->findChildren<NotchHeading*>();
    ASSERT_EQ(heading.size(), 2); // the badge's and the offer's
    // The order of the two headings is not relied on; visibility tells which one belongs to the
    // badge.
    QQuickItem* badgeLines = heading[0]->isVisible() ? heading[0]->parentItem() : heading[1]->parentItem();
    EXPECT_TRUE(badgeLines->isVisible());
    EXPECT_EQ(badgeLines->opacity(), 1);
    EXPECT_NEAR(badgeLines->x() + badgeLines->width() / 2, 737 / 2.0, 0.5);
    EXPECT_NEAR(badgeLines->y() + badgeLines->height() / 2, 24 + 22, 0.5);
    // The column is as wide as the wider of its two lines.
    EXPECT_NEAR(badgeLines->width(),
        std::max(NotchMeasure::headingWidth(u"ACHIEVEMENT UNLOCKED"_qs), NotchMeasure::badgeLineWidth(badge())), 1);

    chin->setProperty("layout", QVariant::fromValue(NotchLayout(notch, QString())));
    chin->setProperty("offerContent", QVariant::fromValue(NotchOfferContent::update(QStringLiteral("2.4.1"))));
    // At 0.6 the fade has not begun, so the offer is laid out and measurable while its opacity is
    // still 0.
    chin->setProperty("chin", 0.6);
    (void)window.grabWindow();
    const NotchHeading* shown = heading[0]->isVisible() ? heading[0] : heading[1];
    EXPECT_EQ(shown->text(), QStringLiteral("NEW VERSION"));
    // The offer's heading sits one level deeper than the badge's, hence two steps up.
    QQuickItem* offerLines = shown->parentItem()->parentItem();
    EXPECT_EQ(offerLines->opacity(), 0);
    EXPECT_EQ(offerLines->width(), NotchMeasure::offerWidth(NotchOfferContent::update(QStringLiteral("2.4.1"))));
    // The button's picture lies where the layout puts the button panel.
    const NotchLayout offered(notch, QString(), std::nullopt, NotchOfferContent::update(QStringLiteral("2.4.1")));
    const QRectF panel = offered.offerButton();
    QQuickItem* button = nullptr;
    // The button is recognised by its height of 26 alone, so another child of that height would be
    // mistaken for it.
    for (QQuickItem* child : offerLines->childItems())
        if (child->height() == 26)
            button = child;
    ASSERT_TRUE(button);
    // The panel is given in the chin's coordinates, so the button's origin is mapped there before
    // comparing.
    const QPointF at = button->mapToItem(chin, QPointF(0, 0));
    EXPECT_NEAR(at.x(), panel.x(), 0.5);
    EXPECT_NEAR(at.x() + button->width(), panel.right(), 0.5);
}

} // namespace
