/*
 * Checks the welcome step from its arithmetic up to its rendered view. The motion functions are
 * read at chosen instants, the sweeps run on a fake clock, and the invitation rules are a table of
 * inviters and expected results. Portraits load from an HTTP server that the fixture starts on the
 * loopback address, and the last test renders the QML view in light and dark with reduce motion
 * on, so no animation has to be waited for.
 */
#include "onboarding/welcome/WelcomeContent.hpp"
#include "onboarding/welcome/WelcomeMotion.hpp"
#include "ui/Portrait.hpp"

#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/QmlFixture.hpp"

#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QImage>
#include <QQmlContext>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

// A statically linked QML module must be imported by name, or the linker may drop its plugin and
// the QML import in the view test would not resolve.
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_WelcomePlugin)

#include <gmock/gmock.h>

using namespace veltrin;
using namespace std::chrono_literals;

namespace {

using Frame = WelcomeMotion::Frame;

TEST(WelcomeMotion, anEntranceHoldsThenRisesAndFades)
{
    EXPECT_EQ(WelcomeMotion::entrance(0), (Frame { 0, 0 }));
    EXPECT_EQ(WelcomeMotion::entrance(0.1), (Frame { 0, 0 }));
    // At 0.3 s the rise has run for 0.2 of its 0.6 s, a third of the time, yet the eased progress
    // is already past half. The fade is linear, so its opacity is 0.2 / 0.353, about 0.57.
    const Frame fading = WelcomeMotion::entrance(0.3);
    EXPECT_GT(fading.progress, 0.5);
    EXPECT_NEAR(fading.opacity, 0.2 / (0.6 / 1.7), 1e-9);
    // The fade ends at 0.1 + 0.6 / 1.7, about 0.4529 s, while the rise goes on until 0.7 s. A line
    // is therefore fully opaque before it stands still.
    EXPECT_NEAR(WelcomeMotion::entrance(0.453).opacity, 1, 0.002);
    EXPECT_LT(WelcomeMotion::entrance(0.453).progress, 1);
    EXPECT_EQ(WelcomeMotion::entrance(0.7), (Frame { 1, 1 }));

    // Letters close from tracking + 0.019 × size, and the line rises 14.
    EXPECT_NEAR(WelcomeMotion::entranceTracking(0, 32, -0.992, false), -0.992 + 32 * 0.019, 1e-12);
    // At progress 1 the added spacing is multiplied by zero, so exact equality holds.
    EXPECT_EQ(WelcomeMotion::entranceTracking(0.7, 32, -0.992, false), -0.992);
    EXPECT_EQ(WelcomeMotion::entranceOffset(0, false), 14);
    EXPECT_EQ(WelcomeMotion::entranceOffset(0.7, false), 0);
    // Size 0 only rises and fades.
    EXPECT_EQ(WelcomeMotion::entranceTracking(0.2, 0, 0.5, false), 0.5);
    EXPECT_GT(WelcomeMotion::entranceOffset(0.2, false), 0);
}

TEST(WelcomeMotion, popsStartByTheirPlaceAndOvershoot)
{
    // Index 0 holds until 0.04 s and index 5 until 0.04 + 5 × 0.06 = 0.34 s; each pair of samples
    // lies on either side of its start.
    EXPECT_EQ(WelcomeMotion::pop(0.039, 0).progress, 0);
    EXPECT_GT(WelcomeMotion::pop(0.05, 0).progress, 0);
    EXPECT_EQ(WelcomeMotion::pop(0.339, 5).progress, 0);
    EXPECT_GT(WelcomeMotion::pop(0.35, 5).progress, 0);
    // The fade takes a third of the growth, about 0.153 s, and so ends near 0.193 s.
    EXPECT_NEAR(WelcomeMotion::pop(0.04 + 0.46 / 3, 0).opacity, 1, 1e-9);

    // Sampling every 5 ms covers the whole pop, from 0.04 to 0.5 s. The peak has to pass 1
    // clearly, so clamping the curve's value to 1 would fail here.
    double peak = 0;
    for (double t = 0; t < 0.6; t += 0.005)
        peak = std::max(peak, WelcomeMotion::pop(t, 0).progress);
    EXPECT_GT(peak, 1.005);
    EXPECT_EQ(WelcomeMotion::pop(0.5, 0).progress, 1);

    // A given scale applies to both axes, while a negative one selects the uneven 0.35 by 0.6
    // start.
    EXPECT_EQ(WelcomeMotion::popScale(0, 0, 0.86, false), QPointF(0.86, 0.86));
    EXPECT_EQ(WelcomeMotion::popScale(0, 0, -1, false), QPointF(0.35, 0.6));
    EXPECT_EQ(WelcomeMotion::popScale(1, 0, -1, false), QPointF(1, 1));
}

TEST(WelcomeMotion, restsBeforeAnyTriggerAndUnderReduceMotion)
{
    // The pop with index 5 ends at 0.34 + 0.46 = 0.8 s, well before the resting time of 10 s.
    EXPECT_EQ(WelcomeMotion::entrance(WelcomeMotion::rest), (Frame { 1, 1 }));
    EXPECT_EQ(WelcomeMotion::pop(WelcomeMotion::rest, 5), (Frame { 1, 1 }));
    // Hidden while not shown...
    EXPECT_EQ(WelcomeMotion::entranceOpacity(WelcomeMotion::rest, false, false), 0);
    EXPECT_EQ(WelcomeMotion::popOpacity(WelcomeMotion::rest, 0, false, false), 0);
    // ...but under reduce motion at rest and visible whatever `shown` is.
    EXPECT_EQ(WelcomeMotion::entranceOpacity(0, false, true), 1);
    // Time 0 is where a play stands furthest from rest, so these values show that reduce motion
    // overrides the clock.
    EXPECT_EQ(WelcomeMotion::entranceTracking(0, 32, -0.992, true), -0.992);
    EXPECT_EQ(WelcomeMotion::entranceOffset(0, true), 0);
    EXPECT_EQ(WelcomeMotion::popScale(0, 0, 0.86, true), QPointF(1, 1));
    EXPECT_EQ(WelcomeMotion::popOpacity(0, 0, false, true), 1);
}

struct InvitationCase {
    const char* name;
    std::optional<Components::Schemas::Inviter> inviter;
    std::optional<WelcomeContent::Invitation> invitation;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failure would print the case as raw bytes.
void PrintTo(const InvitationCase& c, std::ostream* os)
{
    *os << c.name;
}

class Invitations : public ::testing::TestWithParam<InvitationCase> { };

TEST_P(Invitations, comeFromTheInviterWithASafeAddressOnly)
{
    // The defaulted equality compares name and picture together, and a missing invitation equals
    // only another missing one.
    EXPECT_EQ(WelcomeContent::invitation(GetParam().inviter), GetParam().invitation);
}

// The query holds an escaped plus sign, which has to survive the trip through a string and back: a
// bare plus would make a different address.
const QUrl picture(QStringLiteral("https://cdn.example.com/p/1.png?sig=a%2Bb"));

// The file, resource and plain HTTP cases are refused by their scheme. "notAnAddress" does begin
// with https, so it is the strict parsing that has to refuse it. In all four the name is still
// expected.
INSTANTIATE_TEST_SUITE_P(WelcomeContent, Invitations,
    ::testing::Values(InvitationCase { "none", std::nullopt, std::nullopt },
        InvitationCase { "paddedName",
            Components::Schemas::Inviter { QStringLiteral(" \n Ada Byron\t"), picture.toString() },
            WelcomeContent::Invitation { QStringLiteral("Ada Byron"), picture } },
        InvitationCase { "blankName", Components::Schemas::Inviter { QStringLiteral("  \n"), std::nullopt },
            WelcomeContent::Invitation { QStringLiteral("A friend"), std::nullopt } },
        InvitationCase { "noName", Components::Schemas::Inviter { std::nullopt, std::nullopt },
            WelcomeContent::Invitation { QStringLiteral("A friend"), std::nullopt } },
        InvitationCase { "fileAddress",
            Components::Schemas::Inviter { QStringLiteral("Eve"), QStringLiteral("file:///etc/passwd") },
            WelcomeContent::Invitation { QStringLiteral("Eve"), std::nullopt } },
        InvitationCase { "resourceAddress",
            Components::Schemas::Inviter { QStringLiteral("Eve"), QStringLiteral("qrc:/icon.png") },
            WelcomeContent::Invitation { QStringLiteral("Eve"), std::nullopt } },
        InvitationCase { "plainHttp",
            Components::Schemas::Inviter { QStringLiteral("Eve"), QStringLiteral("http://example.com/a.png") },
            WelcomeContent::Invitation { QStringLiteral("Eve"), std::nullopt } },
        InvitationCase { "notAnAddress",
            Components::Schemas::Inviter { QStringLiteral("Eve"), QStringLiteral("https://exa mple.com/%zz") },
            WelcomeContent::Invitation { QStringLiteral("Eve"), std::nullopt } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WelcomeContent, initialsAreTheFirstGraphemeOfTheFirstTwoWords)
{
    // The later names hold characters longer than one QString unit: a letter with a combining
    // accent, two emoji joined by U+200D, and a letter stored as a surrogate pair. Taking the
    // first QChar would cut each of them apart.
    const std::vector<std::pair<QString, QString>> cases {
        { QStringLiteral("Ada Byron King"), QStringLiteral("AB") },
        { QStringLiteral("  ada\tbyron "), QStringLiteral("ab") },
        { QStringLiteral("Zoë"), QStringLiteral("Z") },
        { QStringLiteral("E\u0301mile Zola"), QStringLiteral("E\u0301Z") },
        { QStringLiteral("\U0001F469\u200D\U0001F4BB Ada"), QStringLiteral("\U0001F469\u200D\U0001F4BBA") },
        { QStringLiteral("\U0001D400lpha"), QStringLiteral("\U0001D400") },
        { QString(), QString() },
    };
    for (const auto& [name, initials] : cases)
        EXPECT_EQ(WelcomeContent::initials(name), initials) << name.toStdString();
}

TEST(WelcomeContent, sweepsAt1_2Then3_2And5_2AndStartOverOnReshow)
{
    // The fake clock is in place before the content exists, so the sleeps run on it, and being
    // declared first it also outlives the content.
    veltrin::testing::FakeClock clock;
    veltrin::testing::UseFakeClock useClock { clock };
    WelcomeContent content;
    std::vector<int> sweptAt;
    int elapsed = 0;
    // Targets are absolute, since `elapsed` carries over from call to call. Time moves in steps of
    // 100 ms with the events drained after each, which lets the coroutine wake and begin its next
    // sleep before the clock moves on. A sweep is noted at the end of the step in which the count
    // rose.
    const auto runTo = [&](int ms) {
        for (; elapsed < ms; elapsed += 100) {
            clock.advance(100ms);
            veltrin::testing::drainEvents();
            if (content.shines() > int(sweptAt.size()))
                sweptAt.push_back(elapsed + 100);
        }
    };
    content.setShown(true);
    // Gives the task a turn before the clock moves, so that its first delay counts from 0.
    veltrin::testing::drainEvents();
    runTo(5500);
    // 1.2 s, then twice 2 s more; the next sweep would come at 7200, after this run's end.
    EXPECT_THAT(sweptAt, ::testing::ElementsAre(1200, 3200, 5200));

    content.setShown(false);
    veltrin::testing::drainEvents();
    // The run passes 7200, when the next sweep would have been due, and hiding must have stopped
    // it.
    runTo(8000);
    EXPECT_EQ(sweptAt.size(), 3u);
    content.setShown(true);
    veltrin::testing::drainEvents();
    runTo(10000);
    // Shown again at 8000, the task waits the first delay anew and sweeps at 9200. The count went
    // on from 3 instead of starting at 0, which is why comparing it with the size of `sweptAt`
    // still works.
    EXPECT_THAT(sweptAt, ::testing::ElementsAre(1200, 3200, 5200, 9200));

    // The content stays shown, so reduce motion alone has to prevent the sweeps due at 11200,
    // 13200 and 15200.
    content.setReduceMotion(true);
    veltrin::testing::drainEvents();
    runTo(16000);
    EXPECT_EQ(sweptAt.size(), 4u);
}

// A picture server on this machine.
class PortraitLoad : public ::testing::Test {
protected:
    PortraitLoad()
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::red);
        // The buffer writes into the `png` member, which the first route reads at each request, so
        // the bytes must live as long as the server.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        server.route(QStringLiteral("/face.png"), [this] { return QHttpServerResponse("image/png", png); });
        // The header promises a PNG but the body is plain text, so the failure has to come from
        // decoding and not from the response's status or type.
        server.route(QStringLiteral("/text.png"),
            [] { return QHttpServerResponse("image/png", QByteArray("no image at all")); });
        // Port 0 lets the system pick a free port, which keeps parallel runs apart. `listen` gives
        // 0 when it fails, hence the tests' first assertion.
        port = server.listen(QHostAddress::LocalHost, 0);
        window.resize(100, 100);
        item.setParentItem(window.contentItem());
        item.setSize({ 68, 68 });
    }

    QUrl at(const char* path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QString::fromLatin1(path)));
    }

    QByteArray png;
    QHttpServer server;
    int port = 0;
    // Declared before the item, the window is destroyed after it, so the item leaves its visual
    // parent while that still exists.
    QQuickWindow window;
    Portrait item;
};

TEST_F(PortraitLoad, readsAnImageDecodedNoLargerThanDrawn)
{
    ASSERT_GT(port, 0);
    item.setSource(at("/face.png"));
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return item.ready(); }));
    EXPECT_LE(item.image().height(), 68 * 2);
    EXPECT_EQ(item.image().pixelColor(5, 5), QColor(Qt::red));
}

TEST_F(PortraitLoad, aMissingPictureOrOneThatIsNoImageStaysNotReady)
{
    ASSERT_GT(port, 0);
    // The server has no route for the first path and answers with an error; the second path
    // succeeds over HTTP but yields no picture. Both must end in the same state, without an image.
    for (const char* path : { "/missing.png", "/text.png" }) {
        item.setSource(at(path));
        EXPECT_TRUE(veltrin::testing::waitUntil([&] { return item.status() == Portrait::Status::failed; })) << path;
        EXPECT_TRUE(item.image().isNull());
    }
}

TEST(Portrait, readsOnlyHttpsOrThisMachine)
{
    EXPECT_TRUE(Portrait::reads(QUrl(QStringLiteral("https://cdn.example.com/a.png"))));
    // Plain HTTP is accepted for the loopback address, and the fixture's server depends on that.
    EXPECT_TRUE(Portrait::reads(QUrl(QStringLiteral("http://127.0.0.1:8080/a.png"))));
    EXPECT_FALSE(Portrait::reads(QUrl(QStringLiteral("http://example.com/a.png"))));
    EXPECT_FALSE(Portrait::reads(QUrl(QStringLiteral("file:///home/me/a.png"))));
    EXPECT_FALSE(Portrait::reads(QUrl(QStringLiteral("qrc:/a.png"))));
    EXPECT_FALSE(Portrait::reads(QUrl()));
}

} // namespace

namespace {

class WelcomeView : public veltrin::testing::QmlFixture {
protected:
    WelcomeView()
        : QmlFixture(QStringLiteral(VELTRIN_TEST_OUTPUT))
    {
    }
};

TEST_F(WelcomeView, rendersTheBrandTheInvitationAndAFailure)
{
    struct Case {
        const char* name;
        std::optional<WelcomeContent::Invitation> invitation;
        QString failure;
        // The default lets the cases without a link leave the field out.
        QString link {};
    };
    // A link as long as a real one, far wider than the window.
    const QString link = QStringLiteral(
        "https://service.example/identity/oauth2/authorize?response_type=code&client_id=veltrin-desktop"
        "&redirect_uri=http%3A%2F%2F127.0.0.1%3A53682%2Fcallback&scope=openid%20email%20profile"
        "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256"
        "&state=af0ifjsldkj&prompt=login");
    const std::vector<Case> cases {
        { "welcome-brand", std::nullopt, QString() },
        { "welcome-invitation", WelcomeContent::Invitation { QStringLiteral("Ada Byron"), std::nullopt },
            QStringLiteral("The sign-in did not finish. Try again.") },
        { "welcome-link", std::nullopt, QStringLiteral("No web browser opened. To sign in, open this link in one."),
            link },
    };
    for (const bool dark : { false, true }) {
        for (const Case& c : cases) {
            WelcomeContent content;
            content.setInvitation(c.invitation);
            content.setFailure(c.failure);
            content.setLink(c.link);
            // The property is set before loading because the QML below looks up `testContent` as
            // it is created. The content is filled earlier still, so the first bindings see the
            // case's values.
            engine->rootContext()->setContextProperty(QStringLiteral("testContent"), &content);
            QQuickItem* view = load(QStringLiteral("import Veltrin.Onboarding.Welcome\n"
                                                   "WelcomeContentView { content: testContent; reduceMotion: true }"),
                dark);
            ASSERT_TRUE(view);
            veltrin::testing::drainEvents();
            // The test does not call `setShown`, so a true value shows that the view reported
            // itself on screen.
            EXPECT_TRUE(content.shown());
            // A minimum of drawn pixels catches a view that loads but comes out blank, without
            // tying the test to exact rendering.
            EXPECT_GT(inkedPixels(render(*view, dark, QString::fromLatin1(c.name))), 2000);
            auto* copy = view->findChild<QQuickItem*>(QStringLiteral("copyLink"));
            ASSERT_TRUE(copy);
            EXPECT_EQ(copy->isVisible(), !c.link.isEmpty()) << c.name;
            if (!c.link.isEmpty()) {
                // The link reads from its start, where it can be read off the screen.
                auto* field = view->findChild<QQuickItem*>(QStringLiteral("signInLinkText"));
                ASSERT_TRUE(field);
                // The position check below says something only if the text is wider than its
                // field, so that is established first.
                EXPECT_LT(field->width(), field->property("contentWidth").toReal()) << "the link overflows";
                QRectF first;
                // The rectangle of position 0 is in the field's own coordinates. Had the field
                // scrolled to the end of the link, its x would be far below 0.
                ASSERT_TRUE(QMetaObject::invokeMethod(
                    field, "positionToRectangle", Q_RETURN_ARG(QRectF, first), Q_ARG(int, 0)));
                EXPECT_NEAR(first.x(), 0, 1) << "the first character at the field's left edge";
            }
            windows.clear(); // before its content goes
        }
    }
}

} // namespace
