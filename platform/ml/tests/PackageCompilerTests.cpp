/*
 * Writes model packages into a temporary directory, hands them to the shared PackageCompiler, and
 * checks both the answer and what is left on disk. A good package must give a sibling folder that
 * loads and predicts, with its own model file unchanged. A bad one must raise an error with a
 * telling message and leave nothing beside the package. Loading the refused package directly must
 * fail for the same reason.
 */
#include "platform/ml/Model.hpp"
#include "platform/ml/PackageCompiler.hpp"

#include "tests/support/TestModels.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace veltrin;
using platform::ComputeUnits;
using platform::MLError;
using platform::PackageCompileError;
using platform::PackageCompiler;

namespace {

// The entry has no name, so it describes forward. The same description serves good and bad modules
// here, which leaves the source as the part that varies.
const QByteArray oneFunction = R"({"functions": [{"inputs": [{"name": "x", "type": "float32", "shape": [2]}],
    "outputs": [{"name": "y", "type": "float32", "shape": [2]}]}]})";

// Wraps source without weights. It also builds submodules, which then carry the same description
// as the outer module.
veltrin::testing::TestModel reading(
    QString source, std::vector<std::pair<QString, veltrin::testing::TestModel>> submodules = {})
{
    return {
        .source = std::move(source), .parameters = {}, .submodules = std::move(submodules), .description = oneFunction
    };
}

class Compiling : public ::testing::Test {
protected:
    // Lists files and folders by name, so a test can compare the whole content of the directory
    // and notice any folder a failed compile left behind.
    QStringList entries() const
    {
        return QDir(directory.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir directory;
    // Initialised from directory, so it has to stay declared after it. This is only a path; the
    // tests create the folder.
    QString package = directory.filePath(QStringLiteral("Encoder.mlpackage"));
};

TEST_F(Compiling, leavesAFrozenFolderBesideThePackage)
{
    // forward calls a submodule's function, which calls another one, so the result depends on both
    // calls and on w still working after compiling.
    veltrin::testing::writePackage(package,
        { .source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": self.inner.double_it(x["x"]) + self.w}
)"),
            .parameters = { { QStringLiteral("w"), { 2 }, { 1, 2 } } },
            .submodules = { { QStringLiteral("inner"),
                { .source = QStringLiteral("def double_it(self, x: Tensor) -> Tensor:\n    return self.twice(x)\n\n"
                                           "def twice(self, x: Tensor) -> Tensor:\n    return x * 2.0\n"),
                    .parameters = {},
                    .submodules = {},
                    .description = {} } } },
            .description = oneFunction });
    QFile original(package + QStringLiteral("/model.pt"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    const QString compiled = PackageCompiler::shared().compile(package);
    EXPECT_EQ(QFileInfo(compiled).absolutePath(), directory.path());
    EXPECT_THAT(QDir(compiled).entryList(QDir::Files, QDir::Name),
        ::testing::ElementsAre(QStringLiteral("description.json"), QStringLiteral("model.pt")));
    // The first readAll left the position at the end. Without going back, the second would return
    // nothing and the comparison would fail.
    original.seek(0);
    EXPECT_EQ(original.readAll(), before);
    const platform::Model model = platform::Model::load(compiled, ComputeUnits::cpuOnly);
    // x is doubled and w = {1, 2} added: 1 * 2 + 1 = 3 and 1 * 2 + 2 = 4.
    EXPECT_THAT(model.predict({ { QStringLiteral("x"), platform::MLArray::floats({ 2 }, { 1, 1 }) } })
                    .at(QStringLiteral("y"))
                    .floats(),
        ::testing::ElementsAre(3, 4));
}

// Packages the compiler refuses; a compiled folder holding the same module is
// refused when it loads.
TEST_F(Compiling, refusesWhatIsNoPlainTensorFunction)
{
    // The file is read two calls below forward, through peek and deeper, so looking at the body of
    // forward alone would not find it. The two elements asked for match the shape of x.
    const QString readsAFile = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": self.peek(x["x"])}

def peek(self, x: Tensor) -> Tensor:
    return self.deeper(x)

def deeper(self, x: Tensor) -> Tensor:
    return x + torch.from_file("/etc/hostname", False, 2)
)");
    const veltrin::testing::TestModel inSubmodule = reading(QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": self.inner.peek(x["x"])}
)"),
        { { QStringLiteral("inner"),
            reading(QStringLiteral("def peek(self, x: Tensor) -> Tensor:\n    return x + "
                                   "torch.from_file(\"/etc/hostname\", False, 2)\n")) } });
    // The text in `says` must appear in the error from compiling and in the one from loading, so a
    // package refused for some other reason does not pass.
    struct Case {
        const char* what;
        veltrin::testing::TestModel model;
        const char* says;
    };
    const std::vector<Case> cases = {
        { "a file read in a nested function", reading(readsAFile), "aten::from_file" },
        { "a file read in a submodule", inSubmodule, "aten::from_file" },
        { "printing",
            reading(QStringLiteral(
                "def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:\n    print(x)\n    return x\n")),
            "prim::Print" },
        { "a function of tensors, not of one dictionary",
            { .source = QStringLiteral("def forward(self, x: Tensor) -> Dict[str, Tensor]:\n    return {\"y\": x}\n"),
                .parameters = {},
                .submodules = {},
                .description = oneFunction },
            "Dict[str, Tensor]" },
        { "a described function the module lacks",
            { .source = QStringLiteral("def other(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:\n    return x\n"),
                .parameters = {},
                .submodules = {},
                .description = oneFunction },
            "not in the module" },
        { "a description that is not JSON",
            { .source = QStringLiteral("def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:\n    return x\n"),
                .parameters = {},
                .submodules = {},
                .description = "{\"functions\": [" },
            "description.json" },
    };
    for (const Case& c : cases) {
        // Clears the previous case's package, so that files from it cannot affect this one. In the
        // first round there is nothing to remove.
        QDir(package).removeRecursively();
        veltrin::testing::writePackage(package, c.model);
        EXPECT_THAT([&] { (void)PackageCompiler::shared().compile(package); },
            ::testing::ThrowsMessage<PackageCompileError>(::testing::HasSubstr(c.says)))
            << c.what;
        // Checked before the load, so the listing shows what the compile alone left: just the
        // package itself.
        EXPECT_THAT(entries(), ::testing::ElementsAre(QStringLiteral("Encoder.mlpackage"))) << c.what;
        EXPECT_THAT([&] { (void)platform::Model::load(package, ComputeUnits::cpuOnly); },
            ::testing::ThrowsMessage<MLError>(::testing::HasSubstr(c.says)))
            << c.what;
    }
}

TEST_F(Compiling, aPackageWithoutItsModelIsAnError)
{
    QDir().mkpath(package);
    // The first attempt meets an empty folder. The second has a valid description but still no
    // model.pt, so the description alone must not be enough.
    EXPECT_THROW((void)PackageCompiler::shared().compile(package), PackageCompileError);
    QFile description(package + QStringLiteral("/description.json"));
    ASSERT_TRUE(description.open(QIODevice::WriteOnly));
    description.write(oneFunction);
    // Closing writes out the buffered bytes; the compiler would otherwise read a file that may
    // still be empty.
    description.close();
    EXPECT_THROW((void)PackageCompiler::shared().compile(package), PackageCompileError);
    EXPECT_THAT(entries(), ::testing::ElementsAre(QStringLiteral("Encoder.mlpackage")));
}

} // namespace
