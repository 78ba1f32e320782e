/*
 * Tests the language picker's model, the wrapping layout and the view that joins them. The model
 * tests build a cloud over a temporary settings file and the built-in catalogue, act on rows found
 * by language code, then read back either the model's roles or the stored setting. The layout
 * tests compare exact rectangles from the static functions, without any items. The last test loads
 * the real view in light and dark, checks where the pills land and renders it.
 */
#include "onboarding/languages/LanguageCloud.hpp"
#include "onboarding/languages/Wrap.hpp"

#include "catalog/Catalog.hpp"
#include "platform/core/Defaults.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/QmlFixture.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QCollator>
#include <QDir>
#include <QLocale>
#include <QQmlContext>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>

#include <gmock/gmock.h>

#include <limits>

// A statically linked QML plugin must be referenced like this, or the import in the view test may
// not find its module.
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_LanguagesPlugin)

using namespace veltrin;

namespace {

// The built-in catalogue: a catalogue over settings that hold none.
const Catalog& builtInCatalog()
{
    // Declared before the catalogue built over it, so it is also destroyed after it.
    static platform::Defaults none { QDir::tempPath() + QStringLiteral("/veltrin-no-catalogue/defaults.json") };
    static const Catalog catalog { none };
    return catalog;
}

// Empty parts are skipped, so an empty string gives an empty list and not one language without a
// code.
QList<SpokenLanguage> languages(const QString& codes)
{
    QList<SpokenLanguage> result;
    for (const QString& code : codes.split(u',', Qt::SkipEmptyParts))
        result.append(SpokenLanguage(code));
    return result;
}

// Uses the same text form as the setting, so a list's order and repeats can be compared as one
// string.
QString codes(const QList<SpokenLanguage>& list)
{
    return SpokenLanguage::stored(list);
}

// The member order matters: the cloud keeps a reference to the defaults, whose file lies in the
// temporary home, and members are destroyed last to first. The helpers use `cloud`, so make() has
// to run before them.
class Cloud : public ::testing::Test {
protected:
    // A cloud over the desktop's `preferred` languages and the rest of the
    // built-in catalogue, with `stored` in the setting (none: absent).
    LanguageCloud& make(const QString& preferred, std::optional<QString> stored)
    {
        // An absent setting and an empty one are different cases: only std::nullopt leaves the key
        // unwritten, an empty string is stored as such.
        if (stored) {
            EXPECT_TRUE(defaults.set(SpokenLanguage::key(), *stored));
        }
        // The preferred codes go in twice, once as the leading pills and once to be left out of
        // the rest, so that no language gets two rows.
        cloud = std::make_unique<LanguageCloud>(defaults, builtInCatalog(), languages(preferred),
            LanguageCloud::rest(SpokenLanguage::all(builtInCatalog()), languages(preferred)));
        cloud->tapped = [this] { ++taps; };
        return *cloud;
    }

    // Rows are looked up by code because the place of a language after the divider depends on the
    // sort. A missing code fails the test without stopping it, and the caller goes on with -1.
    int row(const QString& code) const
    {
        for (int i = 0; i < cloud->rowCount(); ++i) {
            if (cloud->data(cloud->index(i), LanguageCloud::codeRole).toString() == code)
                return i;
        }
        ADD_FAILURE() << "no row " << code.toStdString();
        return -1;
    }

    QVariant at(const QString& code, LanguageCloud::Role role) const
    {
        return cloud->data(cloud->index(row(code)), role);
    }

    // Reads the setting itself and not the cloud's view of it, so a toggle that changed only the
    // model would be noticed.
    [[nodiscard]] std::optional<QString> stored() const { return defaults.string(SpokenLanguage::key()); }

    veltrin::testing::TemporaryHome home;
    platform::Defaults defaults { home.path() + QStringLiteral("/defaults.json") };
    std::unique_ptr<LanguageCloud> cloud;
    int taps = 0;
};

// One toggle: the setting before it, the language toggled and the exact text expected in the
// setting afterwards.
struct ToggleCase {
    const char* name;
    const char* preferred;
    std::optional<QString> stored;
    const char* toggled;
    QString after;
};

// GoogleTest finds this by argument lookup and shows the case's name in place of the raw bytes of
// the struct.
void PrintTo(const ToggleCase& c, std::ostream* os)
{
    *os << c.name;
}

class Toggling : public Cloud, public ::testing::WithParamInterface<ToggleCase> { };

TEST_P(Toggling, writesTheWholeListAtOnceWithANewPickFirst)
{
    const ToggleCase& c = GetParam();
    make(QString::fromLatin1(c.preferred), c.stored);
    cloud->toggle(row(QString::fromLatin1(c.toggled)));
    // An absent setting equals no string, so the cases with an empty `after` also require that the
    // key was written.
    EXPECT_EQ(stored(), c.after);
    EXPECT_EQ(taps, 1);
}

// In the first case nothing is stored, so en and de count as chosen and picking fr writes all
// three. In the second the stored list wins over the preferred one: en is off although preferred,
// and toggling it adds it in front. The names become part of the test names, which allow no spaces
// or punctuation.
INSTANTIATE_TEST_SUITE_P(LanguageCloud, Toggling,
    ::testing::Values(ToggleCase { "absentShowsPreferred", "en,de", std::nullopt, "fr", QStringLiteral("fr,en,de") },
        ToggleCase { "pickGoesFirst", "en", QStringLiteral("de,fr"), "en", QStringLiteral("en,de,fr") },
        ToggleCase { "turnOff", "en", QStringLiteral("de,fr"), "de", QStringLiteral("fr") },
        ToggleCase { "lastOffLeavesEmpty", "en", QStringLiteral("fr"), "fr", QString() },
        ToggleCase { "repeatsAllGo", "en", QStringLiteral("de,de"), "de", QString() },
        ToggleCase { "unknownCodesDrop", "en", QStringLiteral("xx,de"), "fr", QStringLiteral("fr,de") }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cloud, rowsArePreferredThenDividerThenTheRestAndShowTheChoice)
{
    make(QStringLiteral("en,de"), std::nullopt);
    EXPECT_TRUE(cloud->showsHeader());
    EXPECT_EQ(cloud->header(), QStringLiteral("From your computer"));
    EXPECT_EQ(cloud->topPadding(), 13);
    // The two preferred languages and the rest make up the whole catalogue; the one extra row is
    // the divider.
    ASSERT_EQ(cloud->rowCount(), SpokenLanguage::all(builtInCatalog()).size() + 1);
    EXPECT_EQ(cloud->data(cloud->index(0), LanguageCloud::codeRole), QStringLiteral("en"));
    EXPECT_EQ(cloud->data(cloud->index(1), LanguageCloud::codeRole), QStringLiteral("de"));
    EXPECT_TRUE(cloud->data(cloud->index(2), LanguageCloud::isDividerRole).toBool());
    EXPECT_TRUE(at(QStringLiteral("en"), LanguageCloud::onRole).toBool());
    EXPECT_TRUE(at(QStringLiteral("de"), LanguageCloud::onRole).toBool());
    EXPECT_FALSE(at(QStringLiteral("fr"), LanguageCloud::onRole).toBool());

    // A language whose own name differs from the English one is read out with both; for English
    // they coincide, so the name is given once and the tooltip stays empty.
    EXPECT_EQ(at(QStringLiteral("de"), LanguageCloud::accessibleNameRole), QStringLiteral("Deutsch, German"));
    EXPECT_EQ(at(QStringLiteral("de"), LanguageCloud::tooltipRole), QStringLiteral("German"));
    EXPECT_EQ(at(QStringLiteral("en"), LanguageCloud::accessibleNameRole), QStringLiteral("English"));
    EXPECT_EQ(at(QStringLiteral("en"), LanguageCloud::tooltipRole), QString());
}

TEST_F(Cloud, withoutPreferredLanguagesThereIsNoHeaderNorDivider)
{
    // A choice is stored here to show that the header depends on the preferred languages and not
    // on what is chosen.
    make(QString(), QStringLiteral("fr"));
    EXPECT_FALSE(cloud->showsHeader());
    EXPECT_EQ(cloud->topPadding(), 20);
    ASSERT_EQ(cloud->rowCount(), SpokenLanguage::all(builtInCatalog()).size());
    for (int i = 0; i < cloud->rowCount(); ++i)
        EXPECT_FALSE(cloud->data(cloud->index(i), LanguageCloud::isDividerRole).toBool());
}

TEST_F(Cloud, preferredCoveringTheCatalogueEndsWithTheDivider)
{
    // With the whole catalogue preferred the rest is empty, yet the divider is still there as the
    // last row.
    make(codes(SpokenLanguage::all(builtInCatalog())), std::nullopt);
    ASSERT_EQ(cloud->rowCount(), SpokenLanguage::all(builtInCatalog()).size() + 1);
    EXPECT_TRUE(cloud->data(cloud->index(cloud->rowCount() - 1), LanguageCloud::isDividerRole).toBool());
}

TEST(LanguageCloudRest, isSortedByNativeNameWithTiesInCatalogueOrder)
{
    const QList<SpokenLanguage> rest
        = LanguageCloud::rest(SpokenLanguage::all(builtInCatalog()), languages(QStringLiteral("en,de")));
    EXPECT_FALSE(rest.contains(SpokenLanguage(QStringLiteral("en"))));
    EXPECT_FALSE(rest.contains(SpokenLanguage(QStringLiteral("de"))));
    EXPECT_EQ(rest.size(), SpokenLanguage::all(builtInCatalog()).size() - 2);
    QCollator collator { QLocale(QStringLiteral("en")) };
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Neighbours may compare equal, hence "at most 0" and not "below 0".
    for (qsizetype i = 1; i < rest.size(); ++i)
        EXPECT_LE(collator.compare(rest[i - 1].native(), rest[i].native()), 0) << rest[i].code().toStdString();

    // Names that compare equal (unknown codes are named by their code, and
    // case does not count) keep the order they came in.
    EXPECT_EQ(codes(LanguageCloud::rest(languages(QStringLiteral("qq,QQ,fr")), {})), QStringLiteral("fr,qq,QQ"));
    // The second order is what proves stability: a sort that broke ties by case would give the
    // same result for both inputs.
    EXPECT_EQ(codes(LanguageCloud::rest(languages(QStringLiteral("QQ,qq,fr")), {})), QStringLiteral("fr,QQ,qq"));
}

TEST_F(Cloud, hoverMovingFromOnePillToTheNextEndsOnTheNextInEitherOrder)
{
    make(QStringLiteral("en,de"), std::nullopt);
    const int a = row(QStringLiteral("fr"));
    const int b = row(QStringLiteral("it"));

    cloud->enter(a);
    cloud->enter(b);
    // This late leave names a pill that is no longer the hovered one, so it must change nothing.
    // The last leave below names the hovered pill and clears it.
    cloud->leave(a);
    EXPECT_EQ(cloud->hovered(), QStringLiteral("it"));

    cloud->enter(a);
    cloud->leave(b);
    EXPECT_EQ(cloud->hovered(), QStringLiteral("fr"));
    EXPECT_TRUE(at(QStringLiteral("fr"), LanguageCloud::hoverRole).toBool());
    EXPECT_EQ(at(QStringLiteral("fr"), LanguageCloud::washRole).toDouble(), 1.0);
    cloud->leave(a);
    EXPECT_EQ(cloud->hovered(), QString());
}

TEST_F(Cloud, aChosenPillTakesTheAccentAtTheOpacityOfItsState)
{
    make(QStringLiteral("en"), QStringLiteral("en"));
    // Asks the model again at each call, so the same expression shows the effect of each change of
    // state.
    const auto alpha = [&](const QString& code) { return at(code, LanguageCloud::fillRole).value<QColor>().alphaF(); };
    // The tolerance is just above one step of an 8-bit alpha (1/255, about 0.004) and far below
    // the 0.04 between the closest two states.
    EXPECT_NEAR(alpha(QStringLiteral("en")), 0.11, 0.005);
    cloud->enter(row(QStringLiteral("en")));
    EXPECT_NEAR(alpha(QStringLiteral("en")), 0.15, 0.005);
    // The hover wash belongs to pills that are off; a chosen one shows the pointer by its stronger
    // fill.
    EXPECT_EQ(at(QStringLiteral("en"), LanguageCloud::washRole).toDouble(), 0.0);
    cloud->setDark(true);
    EXPECT_NEAR(alpha(QStringLiteral("en")), 0.25, 0.005);
    cloud->leave(row(QStringLiteral("en")));
    EXPECT_NEAR(alpha(QStringLiteral("en")), 0.20, 0.005);
}

TEST(Wrap, flowsIntoLeadingAlignedRows)
{
    const double infinite = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(Wrap::frames({}, 100).isEmpty());
    EXPECT_EQ(Wrap::fitting({}, 100), QSizeF(0, 0));

    const QList<QSizeF> pills { { 50, 26 }, { 60, 26 }, { 40, 26 }, { 300, 26 }, { 20, 26 } };
    // Each x is the previous right edge plus 6: 50 gives 56, 116 gives 122, 162 gives 168 and 468
    // gives 474, so the row ends at 494.
    EXPECT_EQ(Wrap::frames(pills, infinite),
        (QList<QRectF> {
            { 0, 0, 50, 26 }, { 56, 0, 60, 26 }, { 122, 0, 40, 26 }, { 168, 0, 300, 26 }, { 474, 0, 20, 26 } }));
    EXPECT_EQ(Wrap::fitting(pills, infinite), QSizeF(494, 26));

    // 116 + 6 + 40 passes 150: a new row, 33 below; the wide pill alone.
    EXPECT_EQ(Wrap::frames(pills, 150),
        (QList<QRectF> {
            { 0, 0, 50, 26 }, { 56, 0, 60, 26 }, { 0, 33, 40, 26 }, { 0, 66, 300, 26 }, { 0, 99, 20, 26 } }));
    // The 300 wide pill overflows the 150 allowed and sets the width; the last row starts at 99
    // and is 26 high, which gives 125.
    EXPECT_EQ(Wrap::fitting(pills, 150), QSizeF(300, 125));
}

} // namespace

namespace {

class CloudView : public veltrin::testing::QmlFixture {
protected:
    CloudView()
        : QmlFixture(QStringLiteral(VELTRIN_TEST_OUTPUT))
    {
    }

    veltrin::testing::TemporaryHome home;
    platform::Defaults defaults { home.path() + QStringLiteral("/defaults.json") };
};

TEST_F(CloudView, rendersChosenAndHoveredPills)
{
    for (const bool dark : { false, true }) {
        // With en and fr stored and en and de preferred, the picture holds chosen and unchosen
        // pills on both sides of the divider.
        ASSERT_TRUE(defaults.set(SpokenLanguage::key(), QStringLiteral("en,fr")));
        const QList<SpokenLanguage> preferred = languages(QStringLiteral("en,de"));
        LanguageCloud cloud(defaults, builtInCatalog(), preferred,
            LanguageCloud::rest(SpokenLanguage::all(builtInCatalog()), preferred));
        engine->rootContext()->setContextProperty(QStringLiteral("testCloud"), &cloud);
        QQuickItem* view
            = load(QStringLiteral("import Veltrin.Onboarding.Languages\n"
                                  "LanguageCloudView { cloud: testCloud; width: 584; reduceMotion: true }"),
                dark);
        ASSERT_TRUE(view);
        cloud.enter(2 + 1); // the first pill after the divider
        // The layout runs in a polish and not at once, so events must be handled before any
        // position is read.
        veltrin::testing::drainEvents();
        // Nothing here calls setDark(), so the value must have come through the view.
        EXPECT_EQ(cloud.dark(), dark);
        // Every pill in rows 33 apart, none past the width.
        auto* wrap = view->findChild<Wrap*>();
        ASSERT_TRUE(wrap);
        // With pills 26 high, three rows take 92 and four take 125, so passing 99 means at least
        // four rows.
        EXPECT_GT(wrap->implicitHeight(), 33 * 3);
        for (QQuickItem* pill : wrap->childItems()) {
            // Children without a width, such as a Repeater, are not placed by the Wrap and have no
            // position to check.
            if (pill->width() > 0) {
                EXPECT_LE(pill->x() + pill->width(), 584);
                EXPECT_EQ(std::fmod(pill->y(), 33.0), 0.0);
            }
        }
        // Gives the view its full content height, so that the last rows are in the picture too.
        view->setHeight(view->implicitHeight());
        EXPECT_GT(inkedPixels(render(*view, dark, QStringLiteral("language-cloud"))), 1000);
        windows.clear(); // before its cloud goes
    }
}

} // namespace
