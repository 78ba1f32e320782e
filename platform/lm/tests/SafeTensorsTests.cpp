/*
 * Writes safetensors files into temporary folders, opens each folder with SafeTensors::open and
 * checks what comes back. Good input must give the listed tensors with the right bytes; bad input
 * must throw a LoadError whose text names the rule that was broken. The refusal tests are tables:
 * a loop writes one broken input, opens it and looks for the expected reason. A single
 * model.safetensors is covered first, then shards joined by an index file.
 */
#include "platform/lm/LoadError.hpp"
#include "platform/lm/SafeTensors.hpp"
#include "tests/support/FixtureFiles.hpp"
#include "tests/support/TinyDecoder.hpp"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace veltrin;
using namespace veltrin::platform::lm;
using veltrin::testing::safetensorsFile;

namespace {

QByteArray bytes(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

TEST(SafeTensors, ReadsTensorsInPlace)
{
    QTemporaryDir folder;
    const float values[3] = { 1.5f, -2.0f, 4.0f };
    // The explicit size is needed because the floats contain zero bytes: 1.5f begins with two of
    // them on a little-endian machine, and a constructor from a C string would stop there.
    const std::string data(reinterpret_cast<const char*>(values), sizeof values);
    const QString path = folder.filePath(QStringLiteral("model.safetensors"));
    // Three F32 values fill bytes 0 to 12. "e" has shape 0 × 4, so no bytes, and may begin exactly
    // at the end of the data. The `__metadata__` entry is not a tensor, so two are expected.
    veltrin::testing::writeFile(path,
        bytes(
            safetensorsFile(R"({"__metadata__":{"format":"mlx"},"w":{"dtype":"F32","shape":[3],"data_offsets":[0,12]},)"
                            R"("e":{"dtype":"U32","shape":[0,4],"data_offsets":[12,12]}})",
                data)));
    const auto tensors = SafeTensors::open(folder.path());
    ASSERT_EQ(tensors.tensors().size(), 2u);
    const TensorView* w = tensors.find("w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->dtype, Dtype::f32);
    EXPECT_EQ(w->shape, (std::vector<std::int64_t> { 3 }));
    ASSERT_EQ(w->bytes, 12u);
    float read[3];
    std::memcpy(read, w->data, 12);
    EXPECT_EQ(read[2], 4.0f);
    EXPECT_EQ(tensors.find("e")->bytes, 0u);
}

TEST(SafeTensors, RefusesAMalformedTable)
{
    const std::string eight(8, '\0');
    std::string tooLong(8, '\0');
    // The length is little-endian, low byte first: 0xe8 + 0x03 × 256 = 232 + 768 = 1000, while
    // just the two bytes "{}" follow.
    tooLong[0] = char(0xe8);
    tooLong[1] = char(0x03); // a header of 1000 bytes
    tooLong += "{}";
    struct Case {
        const char* name;
        std::string file;
        const char* reason;
    };
    // Returns the inside of a tensor entry without its braces, so the callers open it with "{" and
    // close entry and table with "}}".
    const auto entry = [](const char* dtype, const char* shape, const char* offsets) {
        return std::string("\"dtype\":\"") + dtype + "\",\"shape\":" + shape + ",\"data_offsets\":" + offsets;
    };
    // A case should break a single rule, or another check could answer first. In "overlap", b is
    // two F16 values in bytes 2 to 6: its size and alignment are right, and it shares bytes 2 and
    // 3 with a. In "misaligned", one F32 has its right 4 bytes but starts at 2. In "overflowing
    // shape", 2^32 × 2^32 is already 2^64, which 64 bits cannot hold.
    const std::vector<Case> cases = {
        { "header past the end", tooLong, "past the end of the file" },
        { "shorter than a length", "abc", "shorter than its header length" },
        { "not JSON", safetensorsFile("{\"w\":", eight), "not a JSON object" },
        { "begin after end", safetensorsFile("{\"w\":{" + entry("F32", "[1]", "[8,4]") + "}}", eight),
            "begins after it ends" },
        { "end past the data", safetensorsFile("{\"w\":{" + entry("F32", "[4]", "[0,16]") + "}}", eight),
            "past the end" },
        { "wrong size", safetensorsFile("{\"w\":{" + entry("F32", "[1]", "[0,8]") + "}}", eight),
            "not its shape times its dtype" },
        { "overflowing shape",
            safetensorsFile("{\"w\":{" + entry("F32", "[4294967296,4294967296,16]", "[0,8]") + "}}", eight),
            "overflows" },
        { "overlap",
            safetensorsFile(
                "{\"a\":{" + entry("F32", "[1]", "[0,4]") + "},\"b\":{" + entry("F16", "[2]", "[2,6]") + "}}", eight),
            "share bytes" },
        { "unknown dtype", safetensorsFile("{\"w\":{" + entry("F64", "[1]", "[0,8]") + "}}", eight), "unknown dtype" },
        { "duplicate",
            safetensorsFile(
                "{\"w\":{" + entry("F32", "[1]", "[0,4]") + "},\"w\":{" + entry("F32", "[1]", "[4,8]") + "}}", eight),
            "named twice" },
        { "negative size", safetensorsFile("{\"w\":{" + entry("F32", "[-1]", "[0,4]") + "}}", eight),
            "integers from 0" },
        { "misaligned", safetensorsFile("{\"w\":{" + entry("F32", "[1]", "[2,6]") + "}}", eight), "not aligned" },
    };
    for (const auto& c : cases) {
        QTemporaryDir folder;
        veltrin::testing::writeFile(folder.filePath(QStringLiteral("model.safetensors")), bytes(c.file));
        try {
            (void)SafeTensors::open(folder.path());
            // ADD_FAILURE does not leave the loop, so one accepted case does not hide the results
            // of the rest.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const LoadError& error) {
            // Comparing the reason as well catches a file that is refused, but by the wrong check.
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << c.name << ": " << error.what();
        }
    }
}

TEST(SafeTensors, ReadsShardsByTheirIndexAndRefusesNamesOutsideTheFolder)
{
    const std::string four(4, '\0');
    // Builds a shard with one F32 tensor of the given name over four zero bytes, so shards differ
    // just in the name they hold.
    const auto one = [&](const char* name) {
        return bytes(safetensorsFile(
            std::string("{\"") + name + "\":{\"dtype\":\"F32\",\"shape\":[1],\"data_offsets\":[0,4]}}", four));
    };
    QTemporaryDir folder;
    const QDir dir(folder.path());
    veltrin::testing::writeFile(dir.filePath(QStringLiteral("a.safetensors")), one("x"));
    veltrin::testing::writeFile(dir.filePath(QStringLiteral("b.safetensors")), one("y"));
    const QString index = dir.filePath(QStringLiteral("model.safetensors.index.json"));
    veltrin::testing::writeFile(index, R"({"weight_map":{"x":"a.safetensors","y":"b.safetensors"}})");
    EXPECT_EQ(SafeTensors::open(folder.path()).tensors().size(), 2u);

    struct Case {
        const char* index;
        const char* reason;
    };
    // The shards written above stay in the folder, so the two "other tensors" cases do open real
    // files: a.safetensors holds x but not y, and b.safetensors holds y where the index says z.
    const std::vector<Case> cases = {
        { R"({"weight_map":{"x":"../x.safetensors"}})", "not a safetensors file in this folder" },
        { R"({"weight_map":{"x":"/tmp/x.safetensors"}})", "not a safetensors file in this folder" },
        { R"({"weight_map":{"x":"model.bin"}})", "not a safetensors file in this folder" },
        { R"({"weight_map":{"x":"a.safetensors","y":"a.safetensors"}})", "other tensors than the index says" },
        { R"({"weight_map":{"x":"a.safetensors","z":"b.safetensors"}})", "other tensors than the index says" },
        { R"({"weights":{}})", "no weight_map" },
    };
    for (const auto& c : cases) {
        veltrin::testing::writeFile(index, c.index);
        try {
            (void)SafeTensors::open(folder.path());
            ADD_FAILURE() << c.index << ": accepted";
        } catch (const LoadError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << c.index << ": " << error.what();
        }
    }
}

} // namespace
