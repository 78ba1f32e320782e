/*
 * Checks how bundle entries become application settings, and how the support mail is built and
 * handed to the desktop. Two tables of cases are run through AppEnvironment, with a Bundle made
 * from a fresh map for each case; plain tests cover the service and website addresses. The contact
 * test puts a script of its own in the place of xdg-open, so what the opener receives can be read
 * back from a file.
 */
#include "core/AppEnvironment.hpp"
#include "core/Support.hpp"
#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/Finish.hpp"

#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using platform::Bundle;

// One stored value and the text it should count as; nullopt in counts also means that urlScheme()
// must answer its fallback.
struct InfoCase {
    const char* name;
    QVariant stored; // invalid: the key is missing
    std::optional<QString> counts;
};

class InfoValue : public ::testing::TestWithParam<InfoCase> { };

TEST_P(InfoValue, countsOnlyAsANonEmptyTextThatIsNotAnUnexpandedSetting)
{
    const InfoCase& c = GetParam();
    QVariantMap info;
    if (c.stored.isValid())
        info.insert(QStringLiteral("VeltrinURLScheme"), c.stored);
    const Bundle bundle(QString(), info);
    EXPECT_EQ(AppEnvironment::value(bundle, QStringLiteral("VeltrinURLScheme")), c.counts);
    // One case checks both layers: the number 7 does not count, so the scheme is veltrin, while $x
    // counts and is passed on as it stands.
    EXPECT_EQ(AppEnvironment::urlScheme(bundle), c.counts.value_or(QStringLiteral("veltrin")));
}

// The cases mark the border of the rule: only text counts, "$(" at the start gives away an
// unexpanded setting where a lone dollar does not, and outer spaces survive. The last argument
// makes each case's name part of the test name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Rule, InfoValue,
    ::testing::Values(InfoCase { "missing", QVariant(), std::nullopt },
        InfoCase { "number", QVariant(qint64(7)), std::nullopt }, InfoCase { "flag", QVariant(true), std::nullopt },
        InfoCase { "list", QVariant(QVariantList { QVariant(QStringLiteral("x")) }), std::nullopt },
        InfoCase { "empty", QVariant(QString()), std::nullopt },
        InfoCase { "unexpanded_setting", QVariant(QStringLiteral("$(URL_SCHEME)")), std::nullopt },
        InfoCase { "dollar_alone_counts", QVariant(QStringLiteral("$x")), QStringLiteral("$x") },
        InfoCase {
            "text_unchanged_untrimmed", QVariant(QStringLiteral(" veltrin-dev ")), QStringLiteral(" veltrin-dev ") }),
    [](const auto& info) { return std::string(info.param.name); });

struct IdentifierCase {
    const char* name;
    QString identifier; // empty: the bundle has none
    QString bundleID;
    bool preview;
    QString folder;
};

class Identifier : public ::testing::TestWithParam<IdentifierCase> { };

TEST_P(Identifier, decidesPreviewAndTheSupportFolder)
{
    const IdentifierCase& c = GetParam();
    QVariantMap info;
    if (!c.identifier.isEmpty())
        info.insert(QStringLiteral("CFBundleIdentifier"), c.identifier);
    const QString id = AppEnvironment::bundleID(Bundle(QString(), info));
    EXPECT_EQ(id, c.bundleID);
    EXPECT_EQ(AppEnvironment::isPreview(id), c.preview);
    // The folder is joined to the data directory as its last part: app.veltrin gives
    // /home/u/.local/share/Veltrin, while the other identifiers here give a folder named after
    // themselves.
    EXPECT_EQ(AppEnvironment::supportDirectory(id, QStringLiteral("/home/u/.local/share")),
        QStringLiteral("/home/u/.local/share/") + c.folder);
}

// The last case shows that the text "app.veltrin.preview" at the front is not enough to be a
// preview. It also shows that an identifier which is no preview does not thereby share the
// release's folder.
INSTANTIATE_TEST_SUITE_P(Rule, Identifier,
    ::testing::Values(IdentifierCase { "release", QStringLiteral("app.veltrin"), QStringLiteral("app.veltrin"), false,
                          QStringLiteral("Veltrin") },
        IdentifierCase {
            "none_is_release", QString(), QStringLiteral("app.veltrin"), false, QStringLiteral("Veltrin") },
        IdentifierCase { "preview", QStringLiteral("app.veltrin.preview.beta"),
            QStringLiteral("app.veltrin.preview.beta"), true, QStringLiteral("app.veltrin.preview.beta") },
        IdentifierCase { "previewer_is_no_preview", QStringLiteral("app.veltrin.previewer"),
            QStringLiteral("app.veltrin.previewer"), false, QStringLiteral("app.veltrin.previewer") }),
    [](const auto& info) { return std::string(info.param.name); });

// Three outcomes are kept apart: a value that does not count gives the built-in address, a good
// one gives itself, and a text that is no URL gives nullopt rather than the built-in address.
TEST(AppEnvironment, serviceAddressFallsBackToTheBuiltInOneAndAFaultyValueIsNoURL)
{
    const auto with = [](QVariant value) { return Bundle(QString(), { { QStringLiteral("VeltrinAPIURL"), value } }); };
    EXPECT_EQ(AppEnvironment::apiURL(with(QVariant(qint64(5)))), QUrl(AppEnvironment::builtInAPIAddress()));
    EXPECT_EQ(
        AppEnvironment::apiURL(with(QVariant(QStringLiteral("$(API)")))), QUrl(AppEnvironment::builtInAPIAddress()));
    EXPECT_EQ(AppEnvironment::apiURL(with(QVariant(QStringLiteral("http://127.0.0.1:8080/v1")))),
        QUrl(QStringLiteral("http://127.0.0.1:8080/v1")));
    // The space in the host name makes the URL invalid.
    EXPECT_EQ(AppEnvironment::apiURL(with(QVariant(QStringLiteral("http://exa mple.com")))), std::nullopt);
    // The website has no built-in address to fall back on, so an empty bundle gives nullopt.
    EXPECT_EQ(AppEnvironment::websiteURL(Bundle()), std::nullopt);
    EXPECT_EQ(AppEnvironment::websiteURL(Bundle(
                  QString(), { { QStringLiteral("VeltrinWebsiteURL"), QStringLiteral("https://veltrin.app") } })),
        QUrl(QStringLiteral("https://veltrin.app")));
}

TEST(Support, messageCarriesSubjectAndFiveBodyLinesWithAQuestionMarkForAMissingBuild)
{
    // The build is stored as a number, which does not count as a text, so the body shows "?" for
    // it although the key is present.
    const Bundle bundle(QString(),
        { { QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2") },
            { QStringLiteral("CFBundleVersion"), QVariant(qint64(3)) } });
    const auto url = Support::message(bundle, QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url->path(), Support::address());
    // Line feeds and spaces are percent-encoded in the URL; only the fully decoded form can be
    // compared with plain text.
    const QUrlQuery query(*url);
    ASSERT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 2);
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded)[0].first, QStringLiteral("subject"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Veltrin Support"));
    // The five lines are two empty ones, the dashes, the version and the system.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
        QStringLiteral("\n\n---\nVeltrin Version 1.2 (Build ?)\nDebian GNU/Linux 12 (bookworm)"));
}

// The message goes to the desktop's opener, which alone knows whether a mail
// program took it: one that has no way to open it, or fails, answers false.
TEST(Support, contactAnswersWhetherTheDesktopsOpenerTookTheMessage)
{
    QTemporaryDir bin;
    // The temporary folder comes first in PATH, so the script is found before an installed
    // xdg-open.
    const testing::EnvironmentVariable path { "PATH", QFile::encodeName(bin.path()) + ":/usr/bin:/bin" };
    const QString argument = bin.filePath(QStringLiteral("argument"));
    for (const auto& [status, opened] : { std::pair { 0, true }, std::pair { 3, false }, std::pair { 4, false } }) {
        SCOPED_TRACE(status);
        QFile opener(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The script writes its first argument to a file before it exits with the status of the
        // round, so the argument can be checked for the failing rounds too.
        opener.write("#!/bin/sh\nprintf '%s' \"$1\" > '" + QFile::encodeName(argument) + "'\nexit "
            + QByteArray::number(status) + "\n");
        // Closing comes before running: it writes out the buffered text, and Linux refuses to
        // execute a file that is still open for writing.
        opener.close();
        ASSERT_TRUE(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        EXPECT_EQ(testing::finish(Support::contact()), opened);
        QFile given(argument);
        ASSERT_TRUE(given.open(QIODevice::ReadOnly));
        // Only the beginning is compared; the test above covers the wording.
        EXPECT_TRUE(given.readAll().startsWith("mailto:" + Support::address().toUtf8() + "?subject="));
    }
}

} // namespace
} // namespace veltrin
