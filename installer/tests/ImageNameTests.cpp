/*
 * Checks how the installer learns its disk image's file name and what it reads out of that name.
 * The table-driven cases feed file names straight to invite and attribution. The ChoosingImages
 * tests build mount points as folders and pass lists of images to imageName, which first looks for
 * the mount holding the installer and then for a single matching copy. The last test runs the
 * whole path, from the running bundle and a substituted image list to the name.
 */
#include "installer/Installation.hpp"
#include "installer/tests/InstallerTesting.hpp"

#include "platform/core/Bundle.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace veltrin {
namespace {

using testing::image;
using testing::mountedAt;

// Contains letters as well as digits, so that toUpper() really yields a different token in the
// upperCaseHex case.
const QString hex = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString code = QStringLiteral("7K9M2P4Q");

struct NameCase {
    const char* label;
    QString name;
    std::optional<QString> invitation;
    std::optional<QString> attribution;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameCase. A failing case then shows the file name instead of raw bytes.
void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << c.name.toStdString();
}

class ImageNames : public ::testing::TestWithParam<NameCase> { };

// Both readers get the same name and answer independently: a name may yield its code although its
// token is refused, as in upperCaseHex.
TEST_P(ImageNames, giveTheirCodeAndToken)
{
    EXPECT_EQ(Installation::invite(GetParam().name), GetParam().invitation);
    EXPECT_EQ(Installation::attribution(GetParam().name), GetParam().attribution);
}

const auto none = std::optional<QString>();
QString v(const char* text)
{
    return QString::fromUtf8(text);
}

// The token is strict: 32 lower-case hex digits, then at most a copy suffix such as " (2)" or
// "-13", then ".dmg" as the very end, so 31 or 33 digits give none. A pattern ending in a plain
// `$` would also accept the final line break of lineBreakAtTheEnd. The code is looser: it is found
// behind "Copy of " and before ".iso", and "7K9M2P4QAB" gives its first eight characters, though
// the token after it is then lost. A code with I, L, O or U gives neither value.
INSTANTIATE_TEST_SUITE_P(Installation, ImageNames,
    ::testing::Values(NameCase { "codeAndToken", v("Veltrin-") + code + v("-t_") + hex + v(".dmg"), code, hex },
        NameCase { "tokenAlone", v("Veltrin-t_") + hex + v(".dmg"), none, hex },
        NameCase { "codeAlone", v("Veltrin-") + code + v(".dmg"), code, none },
        NameCase { "codeAndTokenCopyInParentheses", v("Veltrin-") + code + v("-t_") + hex + v(" (2).dmg"), code, hex },
        NameCase { "codeAndTokenCopyWithHyphen", v("Veltrin-") + code + v("-t_") + hex + v("-13.dmg"), code, hex },
        NameCase { "tokenCopyInParentheses", v("Veltrin-t_") + hex + v(" (12).dmg"), none, hex },
        NameCase { "tokenCopyWithHyphen", v("Veltrin-t_") + hex + v("-1.dmg"), none, hex },
        NameCase { "codeCopyInParentheses", v("Veltrin-") + code + v(" (2).dmg"), code, none },
        NameCase { "codeCopyWithHyphen", v("Veltrin-") + code + v("-1.dmg"), code, none },
        NameCase { "upperCaseHex", v("Veltrin-") + code + v("-t_") + hex.toUpper() + v(".dmg"), code, none },
        NameCase { "shortToken", v("Veltrin-t_") + hex.left(31) + v(".dmg"), none, none },
        NameCase { "longToken", v("Veltrin-t_") + hex + v("0.dmg"), none, none },
        NameCase { "textBeforeTheName", v("Copy of Veltrin-") + code + v("-t_") + hex + v(".dmg"), code, none },
        NameCase { "otherExtension", v("Veltrin-") + code + v("-t_") + hex + v(".iso"), code, none },
        NameCase { "upperCaseExtension", v("Veltrin-t_") + hex + v(".DMG"), none, none },
        NameCase { "extensionAfterTheExtension", v("Veltrin-t_") + hex + v(".dmg.zip"), none, none },
        NameCase { "lineBreakAtTheEnd", v("Veltrin-t_") + hex + v(".dmg\n"), none, none },
        NameCase { "codeWithI", v("Veltrin-7K9M2P4I-t_") + hex + v(".dmg"), none, none },
        NameCase { "codeWithL", v("Veltrin-L7K9M2P4-t_") + hex + v(".dmg"), none, none },
        NameCase { "codeWithO", v("Veltrin-7KOM2P4Q-t_") + hex + v(".dmg"), none, none },
        NameCase { "codeWithU", v("Veltrin-7K9U2P4Q.dmg"), none, none },
        NameCase { "lowerCaseCode", v("Veltrin-7k9m2p4q-t_") + hex + v(".dmg"), none, none },
        NameCase { "moreThanEightCodeCharacters", v("Veltrin-") + code + v("AB-t_") + hex + v(".dmg"), code, none },
        NameCase { "shortCode", v("Veltrin-7K9M2P4.dmg"), none, none },
        NameCase { "malformedCopySuffix", v("Veltrin-t_") + hex + v(" (x).dmg"), none, none },
        NameCase { "blankWithoutParentheses", v("Veltrin-t_") + hex + v(" 2.dmg"), none, none },
        NameCase { "lowerCasePrefix", v("veltrin-") + code + v("-t_") + hex + v(".dmg"), none, none },
        NameCase { "empty", QString(), none, none }),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// Mounted images as folders: <root>/<mount>/installer.app carrying an
// application with a given identifier.
class ChoosingImages : public ::testing::Test {
protected:
    QString at(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    // Answers the mount point, not the installer's path, so the result can go straight into
    // mountedAt.
    QString mountWithInstaller(const QString& mount, const QString& identifier)
    {
        testing::writeApplication(
            at(mount + QStringLiteral("/installer.app/Contents/Helpers/Veltrin.app")), identifier, "app");
        return at(mount);
    }
    // `id` stands for the identifier of the application that the running installer carries; it
    // matters only when no mount point holds `containing`.
    static std::optional<QString> choose(const QList<QVariantMap>& images, const QString& containing,
        const std::optional<QString>& id = QStringLiteral("app.veltrin"))
    {
        return Installation::imageName(images, containing, id);
    }

    QTemporaryDir m_dir;
};

TEST_F(ChoosingImages, theImageHoldingTheInstallerWinsOverEarlierCopies)
{
    const QString copy = mountWithInstaller(QStringLiteral("copy"), QStringLiteral("app.veltrin"));
    const QString own = mountWithInstaller(QStringLiteral("own"), QStringLiteral("app.veltrin"));
    // The first image carries an equally suitable installer but does not hold the running one, so
    // being listed first must not help it. The second matches through its second mount point, and
    // wins over the third, which names the same mount, by coming earlier.
    const QList<QVariantMap> images {
        image(QStringLiteral("/dl/Veltrin-copy.dmg"), { mountedAt(copy) }),
        image(QStringLiteral("/dl/Veltrin-own.dmg"), { mountedAt(QStringLiteral("/elsewhere")), mountedAt(own) }),
        image(QStringLiteral("/dl/Veltrin-later.dmg"), { mountedAt(own) }),
    };
    EXPECT_EQ(choose(images, own + QStringLiteral("/installer.app")), QStringLiteral("Veltrin-own.dmg"));
}

TEST_F(ChoosingImages, aMountPointCountsOnlyAsAWholeFolder)
{
    // As plain text "Vel" is a prefix of "Veltrin/installer.app", but it is not a parent folder of
    // it. Passing no identifier rules out a match by carried application.
    const QList<QVariantMap> images { image(QStringLiteral("/dl/Near.dmg"), { mountedAt(at(QStringLiteral("Vel"))) }) };
    EXPECT_EQ(choose(images, at(QStringLiteral("Veltrin/installer.app")), std::nullopt), std::nullopt);
}

// The copied installer lies under none of the mount points, so the choice falls to the images that
// carry an installer.app with the same application.
TEST_F(ChoosingImages, anInstallerCopiedElsewhereFindsTheOneImageCarryingTheSameApplication)
{
    const QString first = mountWithInstaller(QStringLiteral("first"), QStringLiteral("app.veltrin"));
    const QString second = mountWithInstaller(QStringLiteral("second"), QStringLiteral("app.veltrin"));
    const QString other = mountWithInstaller(QStringLiteral("other"), QStringLiteral("app.veltrin.preview.x"));
    const QString copied = at(QStringLiteral("Desktop/installer.app"));
    // Puts a mount point that does not exist first, so the search has to go on to an image's later
    // mount points.
    const auto entry = [](const QString& name, const QString& mount) {
        return image(QStringLiteral("/dl/") + name, { mountedAt(QStringLiteral("/nowhere")), mountedAt(mount) });
    };

    // B carries a preview identifier, which leaves A as the only candidate.
    EXPECT_EQ(choose({ entry(QStringLiteral("A.dmg"), first), entry(QStringLiteral("B.dmg"), other) }, copied),
        QStringLiteral("A.dmg"));
    // Two different images fit equally well, and the answer is none rather than a guess.
    EXPECT_EQ(choose({ entry(QStringLiteral("A.dmg"), first), entry(QStringLiteral("C.dmg"), second) }, copied),
        std::nullopt);
    // One image mounted twice is one candidate.
    EXPECT_EQ(choose({ image(QStringLiteral("/dl/A.dmg"), { mountedAt(first), mountedAt(second) }) }, copied),
        QStringLiteral("A.dmg"));
    // Without an identifier there is nothing to compare, so even a single image is not taken.
    EXPECT_EQ(choose({ entry(QStringLiteral("A.dmg"), first) }, copied, std::nullopt), std::nullopt);
    // The file name must agree too: the mount holds installer.app, not renamed.app.
    EXPECT_EQ(
        choose({ entry(QStringLiteral("A.dmg"), first) }, at(QStringLiteral("Desktop/renamed.app"))), std::nullopt);
}

// No installer is written under "own", so a match can come only from the mount point holding
// `containing`. The malformed entries stand before the good one and must neither be chosen nor end
// the search.
TEST_F(ChoosingImages, malformedEntriesAreSkipped)
{
    const QString own = at(QStringLiteral("own"));
    const QString containing = own + QStringLiteral("/installer.app");
    const QList<QVariantMap> images {
        image(QVariant(), { mountedAt(own) }),
        image(QVariant(42), { mountedAt(own) }),
        { { QStringLiteral("image-path"), QStringLiteral("/dl/NotAList.dmg") },
            { QStringLiteral("system-entities"), QStringLiteral("own") } },
        image(QStringLiteral("/dl/NotAMap.dmg"), { QVariant(own) }),
        image(QStringLiteral("/dl/NotAString.dmg"), { QVariantMap { { QStringLiteral("mount-point"), 7 } } }),
        image(QStringLiteral("/dl/NoMountPoint.dmg"), { QVariantMap { { QStringLiteral("dev-entry"), own } } }),
        image(QStringLiteral("/dl/Good.dmg"), { mountedAt(own) }),
    };
    EXPECT_EQ(choose(images, containing), QStringLiteral("Good.dmg"));
    // The first six entries are the malformed ones; without Good.dmg nothing may match.
    EXPECT_EQ(choose(images.mid(0, 6), containing), std::nullopt);
}

TEST(DiskImageList, readsOnlyAnArrayOfDictionaries)
{
    const QVariantMap good = image(QStringLiteral("/dl/A.dmg"), {});
    EXPECT_EQ(Installation::imagesOf({ { QStringLiteral("images"), QVariantList { good, good } } }),
        (QList<QVariantMap> { good, good }));
    // One element of another type discards the whole list; the good dictionary beside it is not
    // kept.
    EXPECT_TRUE(Installation::imagesOf({ { QStringLiteral("images"), QVariantList { good, 1 } } }).isEmpty());
    EXPECT_TRUE(Installation::imagesOf({ { QStringLiteral("images"), QVariantMap() } }).isEmpty());
    EXPECT_TRUE(Installation::imagesOf({}).isEmpty());
}

TEST_F(ChoosingImages, theInstallersOwnImageIsFoundFromTheRunningBundle)
{
    const QString own = mountWithInstaller(QStringLiteral("own"), QStringLiteral("app.veltrin"));
    // Supplies the image list in place of the machine's own, with the single image mounted where
    // the installer lies.
    testing::UseFakes fakes(std::make_shared<testing::FixedDiskImages>(QVariantMap { { QStringLiteral("images"),
                                QVariantList { image(QStringLiteral("/dl/Veltrin-t_") + hex + QStringLiteral(".dmg"),
                                    { mountedAt(own) }) } } }),
        std::make_shared<testing::FakeApplications>(), std::make_shared<testing::RecordingLauncher>());
    // imageName() without arguments takes the installer's path from the main bundle, so the
    // override must be in place before the call.
    platform::Bundle::overrideMain(platform::Bundle::at(own + QStringLiteral("/installer.app")));
    EXPECT_EQ(Installation::imageName(), QStringLiteral("Veltrin-t_") + hex + QStringLiteral(".dmg"));
    // The override is process-wide and would leak into later tests. The check above is an EXPECT,
    // so this line is reached even when it fails.
    platform::Bundle::overrideMain(std::nullopt);
}

} // namespace
} // namespace veltrin
