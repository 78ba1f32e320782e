#include "platform/ml/LargePages.hpp"
#include "platform/ml/Model.hpp"

#include "tests/support/TestModels.hpp"

#include <ATen/ATen.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

using namespace veltrin;

namespace {

// The "VmFlags" line of the mapping of this process that holds `address`.
std::string flagsAt(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> begin >> dash >> end && dash == '-' && line.find(':') > line.find(' '))
            inside = at >= begin && at < end;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return {};
}

bool hasHugePageFlag(const void* address)
{
    return (flagsAt(address) + ' ').find(" hg ") != std::string::npos;
}

// Loads a model, which installs the allocator.
void loadAModel()
{
    QTemporaryDir directory;
    const QString folder = directory.filePath(QStringLiteral("Model.mlmodelc"));
    veltrin::testing::writeCompiled(folder,
        { .source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": x["x"]}
)"),
            .parameters = {},
            .submodules = {},
            .description = R"({"functions": [{"inputs": [{"name": "x", "type": "float32", "shape": [1]}],
                "outputs": [{"name": "y", "type": "float32", "shape": [1]}]}]})" });
    (void)platform::Model::load(folder, platform::ComputeUnits::cpuOnly);
}

TEST(LargePages, largeTensorsAskForHugePagesOnceAModelIsLoaded)
{
    loadAModel();
    std::vector<char> probe(platform::script::large * 2);
    if (!platform::script::adviseHugePages(probe.data(), probe.size()))
        GTEST_SKIP() << "this kernel takes no requests for huge pages";

    const at::Tensor large = at::empty({ std::int64_t(platform::script::large / sizeof(float)) * 3 }, at::kFloat);
    const auto* data = static_cast<const char*>(large.data_ptr());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 64, 0U);
    // The middle of the block lies in its 2 MiB-aligned part.
    EXPECT_TRUE(hasHugePageFlag(data + large.nbytes() / 2)) << flagsAt(data + large.nbytes() / 2);
    large.fill_(1.0F);
    EXPECT_EQ(large.sum().item<float>(), float(large.numel()));
}

// A model call's working blocks come back on the next call of the same
// shapes: a freed block is handed out again for any size within its pages,
// while small blocks and anything beyond the bound go back to the allocator.
TEST(LargePages, aFreedWorkingBlockIsHandedOutAgainForTheNextBlockOfItsSize)
{
    loadAModel();
    const std::int64_t floats = 300'000; // 1.2 MB, not a whole number of pages
    const void* first = nullptr;
    {
        const at::Tensor working = at::empty({ floats }, at::kFloat);
        first = working.data_ptr();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 64, 0U);
    }
    const std::size_t kept = platform::script::keptBytes();
    EXPECT_GE(kept, std::size_t(floats) * sizeof(float));
    {
        const at::Tensor again = at::empty({ floats - 3 }, at::kFloat);
        EXPECT_EQ(again.data_ptr(), first);
        EXPECT_EQ(platform::script::keptBytes(), kept - (std::size_t(floats) * sizeof(float) + 4095) / 4096 * 4096);
        at::Tensor copy = again.clone();
        copy.fill_(2.0F);
        EXPECT_EQ(copy.sum().item<float>(), 2.0F * float(copy.numel()));
    }
    const std::size_t keptThen = platform::script::keptBytes(); // the two blocks of that size
    EXPECT_EQ(keptThen, kept + (std::size_t(floats) * sizeof(float) + 4095) / 4096 * 4096);
    {
        const at::Tensor small = at::empty({ 100 }, at::kFloat);
    }
    EXPECT_EQ(platform::script::keptBytes(), keptThen);

    std::vector<at::Tensor> many;
    const std::size_t block = std::size_t(1) << 20;
    for (std::size_t bytes = 0; bytes < 2 * platform::script::keptAtMost; bytes += block)
        many.push_back(at::empty({ std::int64_t(block) }, at::kByte));
    many.clear();
    EXPECT_LE(platform::script::keptBytes(), platform::script::keptAtMost);
    EXPECT_GT(platform::script::keptBytes(), platform::script::keptAtMost - block);
}

TEST(LargePages, aBlockWithoutAnAlignedHugePageIsLeftAsItIs)
{
    std::vector<char> small(std::size_t(1) << 20);
    EXPECT_FALSE(platform::script::adviseHugePages(small.data(), small.size()));
}

} // namespace
