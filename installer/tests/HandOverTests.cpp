/*
 * Checks what handing over an image name leaves in an application's defaults. Each case writes an
 * application bundle into a temporary folder, calls handOver on it and looks at the defaults under
 * a temporary home. The parameterised test covers a usable identifier while the application holds
 * its defaults open; the last test covers identifiers that must lead to no write at all.
 */
#include "installer/Installation.hpp"
#include "installer/tests/InstallerTesting.hpp"

#include "platform/core/Defaults.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using platform::Defaults;

const QString hex = QStringLiteral("fedcba9876543210fedcba9876543210");
const QString code = QStringLiteral("ABCDEFGH");

// The label becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores. A missing attribution means that the older value stays, not that the key is absent.
struct HandOverCase {
    const char* label;
    std::optional<QString> imageName;
    std::optional<QString> invitation; // stored afterwards
    std::optional<QString> attribution;
};

class HandingOver : public ::testing::TestWithParam<HandOverCase> {
protected:
    veltrin::testing::TemporaryHome m_home;
    QTemporaryDir m_dir;
};

TEST_P(HandingOver, writesWhatTheNameCarriesAndKeepsEverythingElse)
{
    const QString installed = m_dir.path() + QStringLiteral("/Veltrin.app");
    veltrin::testing::writeApplication(installed, QStringLiteral("app.veltrin.preview.nightly"), "app");
    // The application is running and owns the domain: its keys and an older
    // attribution must survive.
    Defaults application(Defaults::fileFor(QStringLiteral("app.veltrin.preview.nightly")));
    ASSERT_TRUE(application.set(QStringLiteral("spokenLanguages"), QStringLiteral("en,de")));
    ASSERT_TRUE(application.set(QStringLiteral("attribution"), QStringLiteral("earlier")));

    Installation::handOver(GetParam().imageName, installed);
    // The application writes once more through the object it opened before the hand-over. If that
    // object saved a stale copy of its keys, the invitation would vanish here.
    ASSERT_TRUE(application.set(QStringLiteral("accent"), QStringLiteral("jade")));

    // A second object on the same file, so the expectations do not rest on what `application`
    // holds in memory.
    const Defaults reread(Defaults::fileFor(QStringLiteral("app.veltrin.preview.nightly")));
    EXPECT_EQ(reread.string(QStringLiteral("invitation")), GetParam().invitation);
    // With "both" the stored "earlier" gives way to the token; with "neither" it must still be
    // there.
    EXPECT_EQ(reread.string(QStringLiteral("attribution")), GetParam().attribution.value_or(QStringLiteral("earlier")));
    EXPECT_EQ(reread.string(QStringLiteral("spokenLanguages")), QStringLiteral("en,de"));
    EXPECT_EQ(reread.string(QStringLiteral("accent")), QStringLiteral("jade"));
    EXPECT_FALSE(Defaults::standard().contains(QStringLiteral("invitation"))); // not the installer's own domain
}

INSTANTIATE_TEST_SUITE_P(Installation, HandingOver,
    ::testing::Values(
        HandOverCase { "both", QStringLiteral("Veltrin-") + code + QStringLiteral("-t_") + hex + QStringLiteral(".dmg"),
            code, hex },
        HandOverCase {
            "attributionOnly", QStringLiteral("Veltrin-t_") + hex + QStringLiteral(" (1).dmg"), std::nullopt, hex },
        HandOverCase {
            "invitationOnly", QStringLiteral("Veltrin-") + code + QStringLiteral(".dmg"), code, std::nullopt },
        HandOverCase { "neither", QStringLiteral("Veltrin.dmg"), std::nullopt, std::nullopt },
        HandOverCase { "noImage", std::nullopt, std::nullopt, std::nullopt }),
    [](const ::testing::TestParamInfo<HandOverCase>& info) { return std::string(info.param.label); });

TEST(HandOver, anUnusableIdentifierWritesNothing)
{
    const veltrin::testing::TemporaryHome home;
    QTemporaryDir dir;
    const QString name = QStringLiteral("Veltrin-") + code + QStringLiteral(".dmg");
    // The second identifier begins like a preview's but climbs out of the configuration folder:
    // config/app.veltrin.preview./../../escape resolves to "escape" directly under the home, which
    // is the path checked at the end.
    for (const QString& identifier : { QString(), QStringLiteral("app.veltrin.preview./../../escape") }) {
        const QString installed = dir.path() + QStringLiteral("/Veltrin.app");
        veltrin::testing::writeApplication(installed, identifier, "app");
        Installation::handOver(name, installed);
    }
    EXPECT_TRUE(veltrin::testing::entriesOf(home.path() + QStringLiteral("/config")).isEmpty());
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/escape")));
}

} // namespace
} // namespace veltrin
