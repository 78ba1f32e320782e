/*
 * Checks Sha256 against known digests, feeding one message in different splits to show that only
 * the joined bytes count.
 */
#include "platform/system/Sha256.hpp"

#include <QList>

#include <gtest/gtest.h>

namespace veltrin::platform {
namespace {

QByteArray digestOf(const QList<QByteArray>& pieces)
{
    Sha256 hash;
    for (const QByteArray& piece : pieces)
        hash.add(piece);
    return hash.result().toHex();
}

// The standard's vectors, and a long input given whole and in ragged pieces.
TEST(Sha256, GivesTheStandardDigestsWhateverThePieces)
{
    // An empty list means add() is never called, which must equal hashing an empty message.
    EXPECT_EQ(digestOf({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digestOf({ "abc" }), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digestOf({ "ab", "", "c" }), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const QByteArray million(1000000, 'a');
    const QByteArray expected = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    EXPECT_EQ(digestOf({ million }), expected);
    // The pieces hold 1, 65535 and 934464 bytes. The second starts inside a 64-byte block and ends
    // exactly on a block boundary, at byte 65536.
    EXPECT_EQ(digestOf({ million.first(1), million.sliced(1, 65535), million.sliced(65536) }), expected);
}

} // namespace
} // namespace veltrin::platform
