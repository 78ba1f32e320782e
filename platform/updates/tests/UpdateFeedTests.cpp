/*
 * Checks the parts of the update code that need no running updater: ordering versions, reading a
 * feed, accepting addresses and verifying signatures. Feeds are given as literal text; the
 * signature test uses fresh keys and a temporary file that it changes between checks.
 */
#include "platform/updates/UpdateFeed.hpp"
#include "platform/updates/UpdateSignature.hpp"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sodium.h>

namespace veltrin::platform {
namespace {

// `order` is the sign of a against b; no value means that one of them is not a version, which is
// different from being equal.
struct CompareCase {
    const char* name;
    QString a;
    QString b;
    std::optional<int> order;
};

class UpdateFeedCompareTest : public ::testing::TestWithParam<CompareCase> { };

TEST_P(UpdateFeedCompareTest, OrdersNumericallyByComponent)
{
    EXPECT_EQ(UpdateFeed::compare(GetParam().a, GetParam().b), GetParam().order);
}

// Components are compared as numbers: 1.10 beats 1.9 because 10 is more than 9, though as text it
// would sort first. Missing components count as zero, so 1.0 equals 1 and 1.0.1 is newer than 1.
// Letters, signs and empty components leave the pair without an order.
INSTANTIATE_TEST_SUITE_P(Versions, UpdateFeedCompareTest,
    ::testing::Values(CompareCase { "TenAfterNine", QStringLiteral("1.10"), QStringLiteral("1.9"), 1 },
        CompareCase { "MissingComponentIsZero", QStringLiteral("1.0"), QStringLiteral("1"), 0 },
        CompareCase { "LongerIsNewer", QStringLiteral("1.0.1"), QStringLiteral("1"), 1 },
        CompareCase { "Older", QStringLiteral("0.9.9"), QStringLiteral("1.0"), -1 },
        CompareCase { "Letters", QStringLiteral("1.a"), QStringLiteral("1.0"), std::nullopt },
        CompareCase { "Sign", QStringLiteral("1.-1"), QStringLiteral("1.0"), std::nullopt },
        CompareCase { "Empty", QString(), QStringLiteral("1.0"), std::nullopt },
        CompareCase { "EmptyComponent", QStringLiteral("1..2"), QStringLiteral("1.0"), std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

// One bad item must not cost the rest of the feed. Of the six, "three" is not a version, 2.2 is
// offered over plain HTTP and 2.3 has length zero; 2.0.1, 2.1 and 2.4 remain, in feed order.
TEST(UpdateFeedTest, ReadsItemsAndLeavesOutUnusableOnes)
{
    const QByteArray xml = R"(<?xml version="1.0"?>
<rss><channel><title>Veltrin</title>
  <item><version>2.0.1</version><shortVersionString>2.0.1 (beta)</shortVersionString>
    <enclosure url="https://example.test/V-2.0.1.tar.gz" length="1234" signature="AAEC"/></item>
  <item><version>2.1</version><link>https://example.test/news</link></item>
  <item><version>three</version><enclosure url="https://example.test/x" length="1" signature=""/></item>
  <item><version>2.2</version><enclosure url="http://example.test/plain" length="1" signature=""/></item>
  <item><version>2.3</version><enclosure url="https://example.test/empty" length="0" signature=""/></item>
  <item><version>2.4</version><enclosure url="https://example.test/unsigned" length="9"/></item>
</channel></rss>)";
    const auto items = UpdateFeed::parse(xml);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 3);
    EXPECT_EQ(items->at(0).version, QStringLiteral("2.0.1"));
    EXPECT_EQ(items->at(0).displayVersion, QStringLiteral("2.0.1 (beta)"));
    EXPECT_EQ(items->at(0).length, 1234u);
    // The explicit length is needed because the first byte is zero and would end a C string. Three
    // bytes are no full signature, so reading a feed does not judge the size.
    EXPECT_EQ(items->at(0).signature, QByteArray("\x00\x01\x02", 3));
    EXPECT_FALSE(items->at(0).informationOnly);
    // An item with no enclosure is kept as an announcement, and its display text falls back to the
    // version.
    EXPECT_TRUE(items->at(1).informationOnly);
    EXPECT_EQ(items->at(1).displayVersion, QStringLiteral("2.1"));
    EXPECT_EQ(items->at(1).infoURL, QUrl(QStringLiteral("https://example.test/news")));
    EXPECT_TRUE(items->at(2).signature.isEmpty()); // kept; refused at install

    // Malformed XML gives no list at all, even where it breaks off inside a well-begun item.
    EXPECT_FALSE(UpdateFeed::parse("<rss><channel><item>"));
    EXPECT_FALSE(UpdateFeed::parse("not xml"));
}

// Plain HTTP passes for IPv4 and IPv6 loopback addresses only; other schemes and an empty address
// are refused.
TEST(UpdateFeedTest, AcceptsHttpsAndLoopbackHttpOnly)
{
    EXPECT_TRUE(UpdateFeed::isAcceptedAddress(QUrl(QStringLiteral("https://example.test/feed.xml"))));
    EXPECT_TRUE(UpdateFeed::isAcceptedAddress(QUrl(QStringLiteral("http://127.0.0.1:8080/feed.xml"))));
    EXPECT_TRUE(UpdateFeed::isAcceptedAddress(QUrl(QStringLiteral("http://[::1]/feed.xml"))));
    EXPECT_FALSE(UpdateFeed::isAcceptedAddress(QUrl(QStringLiteral("http://example.test/feed.xml"))));
    EXPECT_FALSE(UpdateFeed::isAcceptedAddress(QUrl(QStringLiteral("file:///etc/passwd"))));
    EXPECT_FALSE(UpdateFeed::isAcceptedAddress(QUrl()));
}

// Starts from one good combination of file, signature and key, then spoils one part at a time so
// that each false result has one cause.
TEST(UpdateSignatureTest, VerifiesOnlyTheSignedBytesUnderTheRightKey)
{
    ASSERT_GE(sodium_init(), 0);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    unsigned char otherPk[crypto_sign_PUBLICKEYBYTES], otherSk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    crypto_sign_keypair(otherPk, otherSk);
    const QByteArray content = "the archive";
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(
        sig, nullptr, reinterpret_cast<const unsigned char*>(content.constData()), quint64(content.size()), sk);
    const QByteArray key(reinterpret_cast<const char*>(pk), sizeof pk);
    const QByteArray other(reinterpret_cast<const char*>(otherPk), sizeof otherPk);
    const QByteArray signature(reinterpret_cast<const char*>(sig), sizeof sig);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing writes out the buffered bytes; the check opens the file by path and would otherwise
    // not see them.
    file.close();

    EXPECT_TRUE(UpdateSignature::verifiesFile(path, signature, key));
    EXPECT_FALSE(UpdateSignature::verifiesFile(path, signature, other));
    // One byte short of the 64 a signature needs.
    EXPECT_FALSE(UpdateSignature::verifiesFile(path, signature.left(63), key));
    EXPECT_FALSE(UpdateSignature::verifiesFile(dir.filePath(QStringLiteral("missing")), signature, key));
    // One byte is added and the signed beginning left as it was, which shows that the signature
    // covers the whole file.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("!");
    file.close();
    EXPECT_FALSE(UpdateSignature::verifiesFile(path, signature, key));

    EXPECT_EQ(UpdateSignature::publicKey(QString::fromLatin1(key.toBase64())), key);
    // Correct base64 of 31 bytes: decoding succeeds and the size check refuses it.
    EXPECT_FALSE(UpdateSignature::publicKey(QString::fromLatin1(key.left(31).toBase64())));
    EXPECT_FALSE(UpdateSignature::publicKey(QStringLiteral("not*base64")));
    EXPECT_FALSE(UpdateSignature::publicKey(QString()));
}

} // namespace
} // namespace veltrin::platform
