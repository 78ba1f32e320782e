// The takes screen: its easing curve, its cycle and timings, and renders at
// scale 2 in both appearances with a pink and a jade accent, written as PNGs
// and read back pixel by pixel.

#include "personal/reveal/Arrow.hpp"
#include "personal/reveal/Bezier.hpp"
#include "personal/reveal/TakesScreen.hpp"
#include "personal/reveal/TakesView.hpp"
#include "platform/ui/TypeScale.hpp"
#include "tests/support/Pixels.hpp"

#include <QDir>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

// Checks the takes screen from its maths up to its pixels. A TakesScreen is built from a plan and
// an ink, and setT() puts it at a moment; opacities, the current take and the progress of each fix
// are then read back for that moment, so no test waits for real time. The render tests hand the
// screen to a TakesView, paint it into an image and count pixels that differ from the background,
// using the layout the view reports. The last tests create the views through QML.
Q_IMPORT_QML_PLUGIN(Veltrin_Personal_RevealPlugin)

using namespace veltrin;

namespace {

TEST(Bezier, endsAtZeroAndOneAndFollowsTheCurveBetween)
{
    // Control points at one and two thirds of the diagonal make the curve the identity, so input
    // and output must agree.
    const Bezier linear(1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3);
    for (const double x : { 0.1, 0.25, 0.5, 0.9 })
        EXPECT_NEAR(linear(x), x, 0.0001) << x;
    const Bezier rise(0.2, 0.8, 0.2, 1.0);
    EXPECT_EQ(rise(0), 0);
    // Input outside 0 to 1 is held to the ends, and NaN counts as 0.
    EXPECT_EQ(rise(-3), 0);
    EXPECT_EQ(rise(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(rise(1), 1);
    EXPECT_EQ(rise(7), 1);
    // X(u) = 0.6 u (1 − u) + u³ = 0.5 at u ≈ 0.7245, where Y(u) ≈ 0.9461.
    EXPECT_NEAR(rise(0.5), 0.9461, 0.001);
    // Both control heights lie within 0 to 1 and rise, so the curve must never fall back between
    // steps.
    double last = 0;
    for (double x = 0.01; x < 1; x += 0.01) {
        EXPECT_GE(rise(x), last) << x;
        last = rise(x);
    }
    // The second control height is above 1, which lifts the curve past its end value: at 0.7 it is
    // about 1.03.
    const Bezier pop(0.2, 0.9, 0.3, 1.12);
    EXPECT_GT(pop(0.7), 1) << "overshoots before it settles";
}

TEST(Arrow, isAFilledShapeInsideItsSquare)
{
    const QPainterPath arrow = Arrow::path(QRectF(10, 20, 24, 24));
    const QRectF bounds = arrow.boundingRect();
    // The square is 24 wide, so the arrow's numbers apply unscaled: its line starts 4.5 in and
    // reaches 0.95 to either side, giving a left edge at 13.55.
    EXPECT_NEAR(bounds.left(), 10 + 4.5 - 0.95, 0.01);
    EXPECT_NEAR(bounds.right(), 10 + 19 + 0.95, 0.2);
    EXPECT_TRUE(arrow.contains(QPointF(22, 32))) << "the shaft";
    // Lies 2.5 above the shaft's line through the middle of the square, so only the head can cover
    // it.
    EXPECT_TRUE(arrow.contains(QPointF(26, 29.5))) << "the head";
    EXPECT_FALSE(arrow.contains(QPointF(14, 24))) << "beside the shaft";
}

ModelReport::Example cats()
{
    return { QStringLiteral("I like cats"), { { 7, 11, QStringLiteral("hats") } } };
}

Takes::Plan plan(std::vector<ModelReport::Example> examples)
{
    // Measures with the real type, so widths here depend on the font in use.
    return Takes::plan(examples, Takes::measure());
}

Ink jade(bool dark)
{
    return Ink::make(srgb(0x00A884), false, dark);
}

TEST(TakesScreenCycle, showsEachTakeForItsPeriodAndRepeats)
{
    TakesScreen screen(plan({ cats(), { QStringLiteral("we go"), { { 3, 5, QStringLiteral("went") } } },
                           { QStringLiteral("a b c d"), { { 0, 1, QStringLiteral("A") } } } }),
        jade(false));
    ASSERT_EQ(screen.plan().takes.size(), 3u);
    std::vector<int> shown;
    for (int k = 0; k < 5; ++k) {
        // One second into the k-th period. With three takes, k = 3 shows take 0 again and k = 4
        // shows take 1.
        screen.setT(TakesScreen::lead + k * TakesScreen::period + 1);
        shown.push_back(screen.take());
        EXPECT_NEAR(screen.local(), 1, 1e-9);
    }
    EXPECT_EQ(shown, (std::vector<int> { 0, 1, 2, 0, 1 }));
    screen.setStill(true);
    screen.setT(TakesScreen::lead + TakesScreen::period + 0.01);
    EXPECT_EQ(screen.take(), 1) << "still changes takes";
    // When still, the local time is held at 4.52 and the fade at 1, whatever the moment; the clock
    // only chooses the take.
    EXPECT_EQ(screen.local(), 4.52);
    EXPECT_EQ(screen.fade(), 1);
}

TEST(TakesScreenCycle, beforeItsLeadNoSentenceShowsWhileTheTitleStarts)
{
    TakesScreen screen(plan({ cats() }), jade(false));
    screen.setT(0.2);
    // Take 0 is already the current one before the lead ends; its opacity is what keeps it hidden.
    EXPECT_EQ(screen.take(), 0);
    EXPECT_EQ(screen.lineOpacity(0), 0);
    EXPECT_GT(screen.titleOpacity(), 0);
    EXPECT_GT(screen.stroke(0).opacity, 0);
    screen.setT(TakesScreen::lead + 4.7);
    EXPECT_LT(screen.fade(), 0.5) << "fades out at the end of its period";
}

TEST(TakesScreenTimings, fixesFollowEachOtherAndTheCounterStartsAfterTheLast)
{
    TakesScreen screen(
        plan({ { QStringLiteral("one two three four"),
            { { 0, 3, QStringLiteral("1") }, { 4, 7, QStringLiteral("2") }, { 8, 13, QStringLiteral("3") } } } }),
        jade(true));
    ASSERT_EQ(screen.shown().fixes, 3);
    // The text carries no number, only the words after it, and turns singular for one fix.
    EXPECT_EQ(screen.counterText(), QStringLiteral(" mistakes fixed"));
    // The fixes start at 0.62, 0.82 and 1.02 s, so this is 0.6 s after the last one begins.
    screen.setT(TakesScreen::lead + 1.62);
    EXPECT_NEAR(screen.counterOpacity(), 0, 1e-9);
    screen.setT(TakesScreen::lead + 1.7);
    EXPECT_GT(screen.counterOpacity(), 0);
    // The second fix starts 0.2 s after the first.
    Takes::Piece first, second;
    first.n = 0;
    first.from = QStringLiteral("one");
    second.n = 1;
    second.from = QStringLiteral("two");
    // At 0.72 s the first fix is 0.1 s under way, and the second is due only at 0.82.
    screen.setT(TakesScreen::lead + 0.62 + 0.1);
    EXPECT_GT(screen.fix(first).e, 0);
    EXPECT_EQ(screen.fix(second).e, 0);
    // Without an old text the new one wipes in without waiting for a strike.
    Takes::Piece added;
    added.n = 0;
    // At 0.72 s a fix with an old text has not begun its wipe, which waits until 0.62 + 0.14 =
    // 0.76 s for the strike. With nothing to strike there is no such wait.
    EXPECT_GT(screen.fix(added).h, 0);
    EXPECT_EQ(screen.fix(first).h, 0);

    TakesScreen single(plan({ cats() }), jade(true));
    EXPECT_EQ(single.counterText(), QStringLiteral(" mistake fixed"));
}

// Renders of the screen, 700 × 448 points at scale 2.
class TakesRender : public ::testing::TestWithParam<std::tuple<bool, bool>> {
protected:
    [[nodiscard]] bool dark() const { return std::get<0>(GetParam()); }
    [[nodiscard]] bool pink() const { return std::get<1>(GetParam()); }
    [[nodiscard]] Ink ink() const
    {
        return pink() ? Ink::make(srgb(0xFF2D55), true, dark()) : Ink::make(srgb(0x00A884), false, dark());
    }

    QImage render(TakesScreen& screen, const char* name)
    {
        // Paints the view directly, without a window or scene, so the outcome does not depend on a
        // render loop.
        TakesView view;
        view.setSize(size);
        view.setScreen(&screen);
        QImage image(size.toSize() * 2, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. Filling it makes every pixel the view leaves alone
        // count as background.
        image.fill(screen.ink().scene.background);
        QPainter painter(&image);
        painter.scale(2, 2);
        view.paint(&painter);
        painter.end();
        const QString folder = QStringLiteral(VELTRIN_TEST_OUTPUT);
        QDir().mkpath(folder);
        image.save(folder
            + QStringLiteral("/takes-%1-%2-%3.png")
                  .arg(QLatin1StringView(name), QLatin1StringView(dark() ? "dark" : "light"),
                      QLatin1StringView(pink() ? "pink" : "jade")));
        // Kept for the test's own measurements, so a test must render before it reads layout.
        layout = view.layout(size);
        return image;
    }

    // Pixels of `area` (points) other than the background.
    int inked(const QImage& image, const QRectF& area, const QColor& background) const
    {
        // Points become pixels at scale 2, clipped to the image so that an area reaching past its
        // edge is not counted as ink.
        const QRect pixels = QRect((area.topLeft() * 2).toPoint(), (area.size() * 2).toSize()) & image.rect();
        return pixels.width() * pixels.height() - veltrin::testing::pixelsNear(image, pixels, background, 6);
    }
    // Columns of the band [top, bottom) (points) that hold ink, as pixel indices.
    std::pair<int, int> inkedColumns(const QImage& image, double top, double bottom, const QColor& background) const
    {
        // With no ink in the band the result is { width, -1 }. Otherwise both columns are
        // inclusive.
        int left = image.width(), right = -1;
        for (int y = int(top * 2); y < int(bottom * 2); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (!veltrin::testing::isNear(image.pixelColor(x, y), background, 6)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        return { left, right };
    }

    const QSizeF size { 700, 448 };
    TakesView::Layout layout;
};

TEST_P(TakesRender, beforeTheLeadOnlyTheMarkAndTitleShow)
{
    TakesScreen screen(plan({ cats() }), ink());
    screen.setT(0.2);
    const QImage image = render(screen, "start");
    const QColor background = screen.ink().scene.background;
    // Reaches 8 points above and 40 below the sentence block, so nothing just under the sentence
    // may show early either.
    EXPECT_EQ(inked(image, layout.block.adjusted(0, -8, 0, 40), background), 0);
    EXPECT_GT(inked(image, layout.mark, background), 0);
    EXPECT_GT(inked(image, layout.title, background), 0);
}

TEST_P(TakesRender, midWipeTheNewTextEndsAtItsShareOfTheWidth)
{
    TakesScreen screen(plan({ cats() }), ink());
    const Takes::Metrics& m = screen.plan().metrics;
    const QColor background = screen.ink().scene.background;
    const double band = 0;
    // h = 1 − (1 − 0.25)³ ≈ 0.58 for the fix at local time 0.62 + 0.14 + 0.09.
    screen.setT(TakesScreen::lead + 0.62 + 0.14 + 0.09);
    Takes::Piece fix = screen.shown().units.back().front();
    ASSERT_TRUE(fix.fix);
    const double h = screen.fix(fix).h;
    const double e = screen.fix(fix).e;
    // Near either end the wiped and the settled line would differ by too little, or have no
    // partial wipe to measure.
    ASSERT_GT(h, 0.3);
    ASSERT_LT(h, 0.8);
    const QImage wiping = render(screen, "wipe");
    const double top = layout.block.top() + band;
    const auto [wipeLeft, wipeRight] = inkedColumns(wiping, top, top + m.lh, background);

    screen.setT(TakesScreen::lead + 3);
    ASSERT_EQ(screen.fix(fix).h, 1);
    const QImage settled = render(screen, "settled");
    const auto [left, right] = inkedColumns(settled, top, top + m.lh, background);

    // What the wipe uncovers: the arrow, its gap and the new text's pill, which is never narrower
    // than its minimum.
    const double whole = m.aw + Takes::arrowGap * m.size
        + std::max(platform::TypeScale::width(QStringLiteral("hats"), m.size, QFont::DemiBold, Takes::kern) + 2 * m.pp,
            Takes::pillMinimum);
    // The old pill is still a hair narrower while its padding grows.
    const double padding = 2 * m.pp * (1 - e);
    // Compares widths, not edges, and halves them to get from pixels to points. At h ≈ 0.58 about
    // 42 % of the new part is still hidden; the rest of the difference is the old pill's missing
    // padding.
    EXPECT_NEAR(((right - left) - (wipeRight - wipeLeft)) / 2.0, (1 - h) * whole + padding, 1.5);
}

TEST_P(TakesRender, stillDrawsEverythingSettledWithTheStrikeInTheWrongColour)
{
    TakesScreen screen(plan({ cats() }), ink());
    screen.setStill(true);
    // Before the lead a moving screen shows no sentence, so whatever is found below comes from
    // being still.
    screen.setT(0);
    const QImage image = render(screen, "still");
    const Ink& colours = screen.ink();
    const QColor strike = colours.dark ? SceneTokens::mix(colours.wrong, colours.scene.gray, 0.8) : colours.wrong;
    const QRectF line(0, layout.block.top(), size.width(), screen.plan().metrics.lh);
    const QRect pixels((line.topLeft() * 2).toPoint(), (line.size() * 2).toSize());
    // The tolerance of 24 lets in blended edge pixels of the thin strike.
    EXPECT_GT(veltrin::testing::pixelsNear(image, pixels, strike, 24), 40);
    EXPECT_GT(inked(image, QRectF(0, line.bottom() + 16, size.width(), 16), colours.scene.background), 0)
        << "the count of fixes shows";
}

TEST(RevealModule, registersEveryScreensView)
{
    QQmlEngine engine;
    // The module's QML files are compiled into the binary's resources, and the engine has to look
    // for them there.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    for (const char* type : { "TakesView", "WordsView", "NumberView" }) {
        QQmlComponent component(&engine);
        component.setData(QByteArray("import Veltrin.Personal.Reveal\n") + type + " { }", QUrl());
        // create() hands the object over to the caller, and returns null when the type is unknown
        // or fails to build.
        const std::unique_ptr<QObject> view(component.create());
        EXPECT_TRUE(view) << type << ": " << component.errorString().toStdString();
    }
}

TEST(TakesModule, theViewDrawsTheScreenItIsGivenInQml)
{
    // Declared before the root, and so destroyed after the view that points to it.
    TakesScreen screen(plan({ cats() }), jade(false));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import Veltrin.Personal.Reveal\nTakesView { width: 700; height: 448 }", QUrl());
    std::unique_ptr<QObject> root(
        component.createWithInitialProperties({ { QStringLiteral("screen"), QVariant::fromValue(&screen) } }));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* view = qobject_cast<TakesView*>(root.get());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->screen(), &screen);
}

// Runs each render test four times and names the runs after their parameters, such as "darkPink".
INSTANTIATE_TEST_SUITE_P(Reveal, TakesRender, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
        return std::string(std::get<0>(info.param) ? "dark" : "light") + (std::get<1>(info.param) ? "Pink" : "Jade");
    });

} // namespace
