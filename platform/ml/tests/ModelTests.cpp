/*
 * Runs small TorchScript modules, written as source text beside a JSON description, through Model
 * and checks what comes back. A test writes a model folder under the fixture's temporary
 * directory, loads it for a choice of compute units, and calls predict with named arrays. The
 * results are compared with numbers worked out by hand, with the MLError that a misfit must raise,
 * or with the same module loaded for the plain processor. The weights and inputs come from fixed
 * formulas, so a failing run repeats with the same numbers.
 */
#include "platform/ml/Model.hpp"

#include "tests/support/TestModels.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <thread>

using namespace veltrin;
using platform::ComputeUnits;
using platform::Features;
using platform::MLArray;
using platform::MLError;
using platform::Model;

namespace {

// Two functions over one weight: "scale" multiplies by it, "shift" adds it.
veltrin::testing::TestModel twoFunctions()
{
    // The weight w is {2, 3}, two different values, so an answer with its elements swapped or one
    // weight used twice shows. The raw string starts with a line break, which Python-style source
    // tolerates before a def.
    return { .source = QStringLiteral(R"(
def scale(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": x["x"] * self.w}

def shift(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": x["x"] + self.w}
)"),
        .parameters = { { QStringLiteral("w"), { 2 }, { 2.0F, 3.0F } } },
        .submodules = {},
        .description = R"({"functions": [
            {"name": "scale", "inputs": [{"name": "x", "type": "float32", "shape": [2]}],
             "outputs": [{"name": "y", "type": "float32", "shape": [2]}]},
            {"name": "shift", "inputs": [{"name": "x", "type": "float32", "shape": [2]}],
             "outputs": [{"name": "y", "type": "float32", "shape": [2]}]}]})" };
}

// Builds the one-entry map that a single-input function takes. The array is moved in, so a caller
// that needs it again has to reach it through the returned Features.
Features input(const QString& name, MLArray array)
{
    return { { name, std::move(array) } };
}

// GoogleTest builds a new fixture for each test, so folders and the counter start afresh and no
// test sees another's models.
class Models : public ::testing::Test {
protected:
    QString folder(const QString& name) const { return directory.filePath(name); }

    // Writes the model already compiled and loads it at once. Both steps run outside any
    // EXPECT_THROW of the caller, so an error here fails the test instead of passing for the one
    // it expects.
    Model compiled(const veltrin::testing::TestModel& model, ComputeUnits units = ComputeUnits::cpuOnly)
    {
        // The counter gives each call its own folder. A test that loads one module twice, for
        // cpuOnly and accelerated, gets Model1.mlmodelc and Model2.mlmodelc, and the second write
        // cannot disturb the first model.
        const QString path = folder(QStringLiteral("Model%1.mlmodelc").arg(++made));
        veltrin::testing::writeCompiled(path, model);
        return Model::load(path, units);
    }

    // Deletes the folder and all models in it when the fixture is destroyed. A model that is a
    // local of the test body is gone by then.
    QTemporaryDir directory;
    int made = 0;
};

TEST_F(Models, namedFunctionsShareTheirWeightsAndSurviveCompiling)
{
    const Model model = compiled(twoFunctions());
    // With x = {1, 1} the two functions cannot be confused: scale gives {1 * 2, 1 * 3} and shift
    // gives {1 + 2, 1 + 3}, both from the same w.
    const Features x = input(QStringLiteral("x"), MLArray::floats({ 2 }, { 1.0F, 1.0F }));
    EXPECT_THAT(
        model.predict(QStringLiteral("scale"), x).at(QStringLiteral("y")).floats(), ::testing::ElementsAre(2, 3));
    EXPECT_THAT(
        model.predict(QStringLiteral("shift"), x).at(QStringLiteral("y")).floats(), ::testing::ElementsAre(3, 4));
    // The module has no forward and the description names none, so asking for it must raise an
    // error and not fall back to one of the two functions there are.
    EXPECT_THROW((void)model.predict(QStringLiteral("forward"), x), MLError);
}

TEST_F(Models, float16IsRoundedOnTheWayInAndOut)
{
    // "in" comes back as the module computed it in float32; "out" is described float16.
    const Model model = compiled({ .source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    wide = x["x"].float()
    return {"in": wide, "out": wide / 3.0 + 1.0}
)"),
        .parameters = {},
        .submodules = {},
        .description = R"({"functions": [{"inputs": [{"name": "x", "type": "float16", "shape": [1]}],
            "outputs": [{"name": "in", "type": "float32", "shape": [1]},
                        {"name": "out", "type": "float16", "shape": [1]}]}]})" });
    // 0.1 lies between 2^-4 and 2^-3, where float16 steps are 2^-14. The nearest step is 1638 /
    // 16384 = 0.0999755859375, and that is what the module must receive.
    const Features out = model.predict(input(QStringLiteral("x"), MLArray::halves({ 1 }, { 0.1F })));
    EXPECT_EQ(out.at(QStringLiteral("in")).floats().at(0), 0.0999755859375F);
    EXPECT_EQ(out.at(QStringLiteral("in")).type(), platform::ElementType::float32);
    // 0.0999755859375 / 3 + 1 is 1.0333251953125. Just above 1 the float16 step is 1/1024, and
    // 0.0333251953125 * 1024 = 34.125 rounds to 34, which gives 1 + 34/1024 = 1.033203125. A
    // result left in float32 would fail this comparison.
    EXPECT_EQ(out.at(QStringLiteral("out")).floats().at(0), 1.033203125F); // float16 nearest 1.0333251953125
    EXPECT_EQ(out.at(QStringLiteral("out")).type(), platform::ElementType::float16);
}

TEST_F(Models, aTransposedOutputIsReadInRowMajorOrder)
{
    // In TorchScript t() returns a view with swapped strides over the same memory. Copying that
    // memory straight through would give 1 to 6 in their old order, so reading the output has to
    // follow the strides.
    const Model model = compiled({ .source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"t": x["x"].t(), "n": x["n"] + 1}
)"),
        .parameters = {},
        .submodules = {},
        .description = R"({"functions": [{"inputs": [{"name": "x", "type": "float32", "shape": [2, 3]},
                                                     {"name": "n", "type": "int32", "shape": [1]}],
            "outputs": [{"name": "t", "type": "float32", "shape": [3, 2]},
                        {"name": "n", "type": "int32", "shape": [1]}]}]})" });
    const Features out = model.predict({ { QStringLiteral("x"), MLArray::floats({ 2, 3 }, { 1, 2, 3, 4, 5, 6 }) },
        { QStringLiteral("n"), MLArray::ints({ 1 }, { 41 }) } });
    // The input rows are {1, 2, 3} and {4, 5, 6}. Transposed they become {1, 4}, {2, 5} and {3,
    // 6}, which is the order expected below.
    EXPECT_THAT(out.at(QStringLiteral("t")).shape(), ::testing::ElementsAre(3, 2));
    EXPECT_THAT(out.at(QStringLiteral("t")).floats(), ::testing::ElementsAre(1, 4, 2, 5, 3, 6));
    EXPECT_THAT(out.at(QStringLiteral("n")).ints(), ::testing::ElementsAre(42));
}

TEST_F(Models, bytesArriveAsBytesAndAnArrayRefilledInPlaceIsReadAfresh)
{
    // "same" hands the input tensor straight back, so it shows the bytes unchanged. "wide" adds
    // 0.5 in float32, so it shows that 200 and 255 arrive as unsigned values and not as negative
    // ones.
    const Model model = compiled({ .source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"same": x["b"], "wide": x["b"].float() + 0.5}
)"),
        .parameters = {},
        .submodules = {},
        .description = R"({"functions": [{"inputs": [{"name": "b", "type": "uint8", "shape": [1, 3]}],
            "outputs": [{"name": "same", "type": "uint8", "shape": [1, 3]},
                        {"name": "wide", "type": "float32", "shape": [1, 3]}]}]})" });
    Features in = input(QStringLiteral("b"), MLArray::bytes({ 1, 3 }, { 0, 200, 255 }));
    Features out = model.predict(in);
    EXPECT_THAT(out.at(QStringLiteral("same")).bytes(), ::testing::ElementsAre(0, 200, 255));
    EXPECT_THAT(out.at(QStringLiteral("wide")).floats(), ::testing::ElementsAre(0.5, 200.5, 255.5));
    // Changes the middle byte inside the array that the first predict was given. The second call
    // must see 7, so nothing kept from the first call may stand in for the input.
    in.at(QStringLiteral("b")).writableBytes()[1] = 7;
    // A uint8 array has no float storage to write to. The accessor for the wrong type answers with
    // an empty range and does not throw.
    EXPECT_TRUE(in.at(QStringLiteral("b")).writableFloats().empty());
    out = model.predict(in);
    EXPECT_THAT(out.at(QStringLiteral("same")).bytes(), ::testing::ElementsAre(0, 7, 255));
}

// Inputs and outputs that do not fit the description.
TEST_F(Models, whatDoesNotFitTheDescriptionIsAnError)
{
    // The first described function has no name and stands for forward. The second returns "other"
    // where "same" is described, and the third asks two elements to take the shape [7], which
    // makes the run itself throw.
    const Model model = compiled({ .source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"same": x["x"]}

def missing(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"other": x["x"]}

def failing(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"same": x["x"].view(7)}
)"),
        .parameters = {},
        .submodules = {},
        .description = R"({"functions": [
            {"inputs": [{"name": "x", "type": "float32", "shape": [1, {"min": 2, "max": 4}]}],
             "outputs": [{"name": "same", "type": "float32", "shape": [1, {"min": 2, "max": 4}]}]},
            {"name": "missing", "inputs": [{"name": "x", "type": "float32", "shape": [1, {"min": 2, "max": 4}]}],
             "outputs": [{"name": "same", "type": "float32", "shape": [1, 2]}]},
            {"name": "failing", "inputs": [{"name": "x", "type": "float32", "shape": [1, {"min": 2, "max": 4}]}],
             "outputs": [{"name": "same", "type": "float32", "shape": [7]}]}]})" });
    // Makes a [1, length] array of ones, so only the flexible second size varies between calls.
    const auto floats = [](qint64 length) {
        return input(
            QStringLiteral("x"), MLArray::floats({ 1, length }, std::vector<float>(std::size_t(length), 1.0F)));
    };
    // Both ends of the range 2 to 4 belong to it. These two calls also show that the model works,
    // so the errors below come from the cases and not from a broken module.
    EXPECT_NO_THROW((void)model.predict(floats(2)));
    EXPECT_NO_THROW((void)model.predict(floats(4)));
    struct Case {
        const char* what;
        QString function;
        Features inputs;
    };
    // The input cases depart from the description in one way each. The integer array, for
    // instance, has the allowed shape [1, 2], and the array of another rank has the right type and
    // two elements, so a check of type or element count alone would miss one of them.
    const std::vector<Case> cases = {
        { "a flexible size below its range", QStringLiteral("forward"), floats(1) },
        { "a flexible size above its range", QStringLiteral("forward"), floats(5) },
        { "an input of another type", QStringLiteral("forward"),
            input(QStringLiteral("x"), MLArray::ints({ 1, 2 }, { 1, 2 })) },
        { "an input of another rank", QStringLiteral("forward"),
            input(QStringLiteral("x"), MLArray::floats({ 2 }, { 1, 2 })) },
        { "a missing input", QStringLiteral("forward"), {} },
        { "an input not described", QStringLiteral("forward"),
            { { QStringLiteral("x"), MLArray::floats({ 1, 2 }, { 1, 2 }) },
                { QStringLiteral("y"), MLArray::floats({ 1 }, { 1 }) } } },
        { "a missing output", QStringLiteral("missing"), floats(2) },
        { "a run that fails", QStringLiteral("failing"), floats(2) },
    };
    // The case's text is attached to the failure, since the line number is the same for all of
    // them.
    for (const Case& c : cases)
        EXPECT_THROW((void)model.predict(c.function, c.inputs), MLError) << c.what;
}

TEST_F(Models, outputsOfAnotherSizeTypeOrRankAreErrors)
{
    const QString path = folder(QStringLiteral("Outputs.mlmodelc"));
    // The inputs fit the description here and only the results do not. "long" joins three [1, 2]
    // arrays into [1, 6], above the maximum of 4; "whole" returns int64 where int32 is described;
    // "flat" returns shape [2] for [1, 2], with the same element count, so only the rank gives it
    // away.
    veltrin::testing::writeCompiled(path,
        { .source = QStringLiteral(R"(
def long(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": torch.cat([x["x"], x["x"], x["x"]], 1)}

def whole(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": x["x"].long()}

def flat(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": x["x"].view(-1)}
)"),
            .parameters = {},
            .submodules = {},
            .description = R"({"functions": [
            {"name": "long", "inputs": [{"name": "x", "type": "float32", "shape": [1, 2]}],
             "outputs": [{"name": "y", "type": "float32", "shape": [1, {"min": 2, "max": 4}]}]},
            {"name": "whole", "inputs": [{"name": "x", "type": "float32", "shape": [1, 2]}],
             "outputs": [{"name": "y", "type": "int32", "shape": [1, 2]}]},
            {"name": "flat", "inputs": [{"name": "x", "type": "float32", "shape": [1, 2]}],
             "outputs": [{"name": "y", "type": "float32", "shape": [1, 2]}]}]})" });
    // Loading has to succeed, because what a function returns is known only once it runs. The
    // error belongs to predict.
    const Model model = Model::load(path, ComputeUnits::cpuOnly);
    for (const QString& function : { QStringLiteral("long"), QStringLiteral("whole"), QStringLiteral("flat") }) {
        EXPECT_THROW(
            (void)model.predict(function, input(QStringLiteral("x"), MLArray::floats({ 1, 2 }, { 1, 2 }))), MLError)
            << function.toStdString();
    }
}

TEST_F(Models, cpuOnlyAndAcceleratedAgree)
{
    // Eight rows of 16 weights. The formula cycles through 11 values from -0.5 to about 0.41, for
    // example i = 1 gives 37 % 11 = 4 and 4 / 11 - 0.5 = -0.136, so sums of both signs reach the
    // ReLU.
    std::vector<float> weights(8 * 16);
    std::vector<float> bias(8);
    for (std::size_t i = 0; i < weights.size(); ++i)
        weights[i] = float((i * 37) % 11) / 11.0F - 0.5F;
    for (std::size_t i = 0; i < bias.size(); ++i)
        bias[i] = float(i) / 8.0F - 0.5F;
    // w is [8, 16], so its transpose takes [rows, 16] to [rows, 8], and b adds one value per
    // column. The rows may number 1 to 9; the test uses 3, a size inside the range and at neither
    // end.
    const veltrin::testing::TestModel layer { .source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": torch.relu(torch.matmul(x["x"], self.w.t()) + self.b) * 2.0 + 1.0}
)"),
        .parameters = { { QStringLiteral("w"), { 8, 16 }, weights }, { QStringLiteral("b"), { 8 }, bias } },
        .submodules = {},
        .description
        = R"({"functions": [{"inputs": [{"name": "x", "type": "float32", "shape": [{"min": 1, "max": 9}, 16]}],
            "outputs": [{"name": "y", "type": "float32", "shape": [{"min": 1, "max": 9}, 8]}]}]})" };
    // Both models come from the same source and weights and differ only in their compute units, so
    // a difference in the answers belongs to the way they are run.
    const Model plain = compiled(layer, ComputeUnits::cpuOnly);
    const Model fast = compiled(layer, ComputeUnits::accelerated);
    std::vector<float> x(3 * 16);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = float((i * 13) % 7) - 3.0F;
    const Features in = input(QStringLiteral("x"), MLArray::floats({ 3, 16 }, x));
    const std::vector<float> expected = plain.predict(in).at(QStringLiteral("y")).floats();
    const std::vector<float> actual = fast.predict(in).at(QStringLiteral("y")).floats();
    // The sizes must match before the loop, which indexes both vectors by one of them. ASSERT ends
    // the test here where EXPECT would run on past the end of the shorter one.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5) << i;
}

// Freezing and the oneDNN passes over what encoders are made of: named
// functions (no "forward") sharing a submodule, a one-channel 3-D
// convolution, a batch norm to fold, residual additions and ReLUs to fuse,
// and a linear head over float16 input.
TEST_F(Models, acceleratedConvolutionsAgreeWithTheProcessor)
{
    // Gives count values from -0.5 to about 0.44 in a cycle of 17. The seed shifts the start of
    // the cycle: seed 1 begins at 13 / 17 - 0.5 = 0.26. The count must be the product of the shape
    // it is used for, such as 4 * 4 * 3 * 3 = 144.
    const auto values = [](qint64 count, int seed) {
        std::vector<float> v(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = float((i * 7 + std::size_t(seed) * 13) % 17) / 17.0F - 0.5F;
        return v;
    };
    // A 3 by 3 kernel with stride 1 and padding 1 keeps height and width, and four channels go in
    // and come out. Both are needed for x + conv2d(...) to add arrays of equal shape. The
    // description is empty because callers reach this module only through the outer one.
    const veltrin::testing::TestModel block { .source = QStringLiteral(R"(
def forward(self, x: Tensor) -> Tensor:
    y = torch.relu(torch.conv2d(x, self.w1, self.b1, [1, 1], [1, 1]))
    return torch.relu(x + torch.conv2d(y, self.w2, self.b2, [1, 1], [1, 1]))
)"),
        .parameters
        = { { QStringLiteral("w1"), { 4, 4, 3, 3 }, values(144, 1) }, { QStringLiteral("b1"), { 4 }, values(4, 2) },
            { QStringLiteral("w2"), { 4, 4, 3, 3 }, values(144, 3) }, { QStringLiteral("b2"), { 4 }, values(4, 4) } },
        .submodules = {},
        .description = {} };
    // Builds the entries for f4 and f6. The one arg() call replaces every %1 in the text, so the
    // name, the input size and the output size stay in step, and the comma goes in only from the
    // second entry on.
    QByteArray functions;
    for (const int frames : { 4, 6 })
        functions += (functions.isEmpty() ? "" : ", ")
            + QStringLiteral(R"({"name": "f%1",
            "inputs": [{"name": "w", "type": "float16", "shape": [1, %1, 1, 12, 12]}],
            "outputs": [{"name": "y", "type": "float32", "shape": [1, %1, 3]}]})")
                  .arg(frames)
                  .toUtf8();
    // For n frames the input [1, n, 1, 12, 12] becomes [1, 1, n, 12, 12], and the stem gives [1,
    // 4, n, 6, 6]: padding 1 keeps the n frames and stride 2 halves 12 to 6. Dropping the batch
    // and swapping axes gives [n, 4, 6, 6] for the block, the mean gives [n, 4], and head gives
    // [n, 3]. The batch norm runs with training False, so it uses the stored mean and var.
    veltrin::testing::TestModel model { .source = QStringLiteral(R"(
def run(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    w = x["w"].float()
    n = w.size(1)
    v = torch.conv3d(w.permute(0, 2, 1, 3, 4), self.stem, self.stemb, [1, 2, 2], [1, 2, 2])
    v = torch.relu(torch.batch_norm(v, self.g, self.beta, self.mean, self.var, False, 0.1, 1e-5, False))
    f = self.block.forward(v[0].transpose(0, 1).contiguous())
    return {"y": torch.matmul(f.mean([2, 3]), self.head).reshape(1, n, 3)}

def f4(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return self.run(x)

def f6(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return self.run(x)
)"),
        .parameters = { { QStringLiteral("stem"), { 4, 1, 3, 5, 5 }, values(300, 5) },
            { QStringLiteral("stemb"), { 4 }, values(4, 6) },
            { QStringLiteral("g"), { 4 }, { 1.5F, 0.5F, 2.0F, 1.0F } }, { QStringLiteral("beta"), { 4 }, values(4, 7) },
            { QStringLiteral("mean"), { 4 }, values(4, 8) },
            { QStringLiteral("var"), { 4 }, { 0.5F, 1.0F, 2.0F, 0.25F } },
            { QStringLiteral("head"), { 4, 3 }, values(12, 9) } },
        .submodules = { { QStringLiteral("block"), block } },
        .description = "{\"functions\": [" + functions + "]}" };
    const Model plain = compiled(model, ComputeUnits::cpuOnly);
    const Model fast = compiled(model, ComputeUnits::accelerated);
    // The same two loaded models serve both functions in turn, so a model prepared for 4 frames
    // must still answer rightly for 6.
    for (const int frames : { 4, 6 }) {
        const QString function = QStringLiteral("f%1").arg(frames);
        // An array of n frames holds n * 12 * 12 = n * 144 values, which is 576 for f4. The frame
        // count is also the seed, so the two functions get different data.
        const Features in
            = input(QStringLiteral("w"), MLArray::halves({ 1, frames, 1, 12, 12 }, values(frames * 144, frames)));
        const std::vector<float> expected = plain.predict(function, in).at(QStringLiteral("y")).floats();
        const std::vector<float> actual = fast.predict(function, in).at(QStringLiteral("y")).floats();
        ASSERT_EQ(actual.size(), std::size_t(frames * 3));
        ASSERT_EQ(expected.size(), actual.size());
        // The allowance grows with the element: an expected 9 may be off by 0.001, and an expected
        // 0 by 0.0001.
        for (std::size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR(actual[i], expected[i], 1e-4F * (1.0F + std::abs(expected[i]))) << function.toStdString() << i;
    }
}

// The products by constant matrices the accelerated path hands to oneDNN's
// sgemm, in the forms encoders make them: by a weight's transpose and by a
// weight, from inputs of rank 1, 2 and 3, one of them not contiguous, one
// product by an input (not constant, so plain), at the widths where the
// kernels block. Tolerance: 1e-4 × (1 + |plain|), float32 sums in another order.
TEST_F(Models, acceleratedProductsByConstantsAgreeWithTheProcessor)
{
    // Spreads values from -1 to 1 in steps of 0.001. The large multipliers keep neighbours apart,
    // and the seed moves the start: seed 1 begins with 104729 % 2001 = 677, which gives -0.323.
    const auto values = [](qint64 count, int seed) {
        std::vector<float> v(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = float((i * 7919 + std::size_t(seed) * 104729) % 2001) / 1000.0F - 1.0F;
        return v;
    };
    // a is [96, 256], so h is [96, 192] and row, from one row of a, is [192]. h3 splits h into two
    // halves of 48 rows before the product by v, and hs uses h with its strides swapped, so the
    // two hold the same products reached by different memory layouts. gram is [96, 96].
    const veltrin::testing::TestModel encoder { .source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    a = x["a"]
    h = torch.relu(torch.matmul(a, self.w.t()) + self.b)
    h3 = torch.matmul(h.reshape([2, 48, 192]), self.v)
    hs = torch.matmul(h.t().contiguous().t(), self.v)
    row = torch.matmul(a[0], self.w.t())
    gram = torch.matmul(a, a.t())
    return {"h3": h3, "hs": hs, "row": row, "gram": gram}
)"),
        .parameters = { { QStringLiteral("w"), { 192, 256 }, values(192 * 256, 1) },
            { QStringLiteral("b"), { 192 }, values(192, 2) },
            { QStringLiteral("v"), { 192, 80 }, values(192 * 80, 3) } },
        .submodules = {},
        .description = R"({"functions": [{"inputs": [{"name": "a", "type": "float32", "shape": [96, 256]}],
            "outputs": [{"name": "h3", "type": "float32", "shape": [2, 48, 80]},
                {"name": "hs", "type": "float32", "shape": [96, 80]},
                {"name": "row", "type": "float32", "shape": [192]},
                {"name": "gram", "type": "float32", "shape": [96, 96]}]}]})" };
    const Model plain = compiled(encoder, ComputeUnits::cpuOnly);
    const Model fast = compiled(encoder, ComputeUnits::accelerated);
    const Features in = input(QStringLiteral("a"), MLArray::floats({ 96, 256 }, values(96 * 256, 4)));
    const Features expected = plain.predict(in);
    const Features actual = fast.predict(in);
    // The four outputs are judged one by one, since the size of their terms, and with it the
    // allowance, differs.
    for (const char* name : { "h3", "hs", "row", "gram" }) {
        const std::vector<float>& want = expected.at(QString::fromLatin1(name)).floats();
        const std::vector<float>& got = actual.at(QString::fromLatin1(name)).floats();
        ASSERT_EQ(got.size(), want.size()) << name;
        // Float32 rounding of sums of a few hundred products, in another
        // order (split over however many threads the machine has), scales
        // with the size of the terms, not of each result: an element that
        // cancels to near zero keeps the error of its largest neighbours.
        float largest = 0;
        for (const float value : want)
            largest = std::max(largest, std::abs(value));
        // One allowance serves the whole output: with a largest value of 50 it is 1e-5 * 51, about
        // 0.0005. ASSERT stops at the first element that is off, where EXPECT could report
        // thousands.
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], want[i], 1e-5F * (1.0F + largest)) << name << ' ' << i;
    }
}

// One loaded model is shared by reference and predict is called on it from three threads without a
// lock.
TEST_F(Models, threeThreadsPredictAtOnce)
{
    const Model model = compiled(twoFunctions());
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed. Separate int elements may be
    // written at the same time, which the packed bits of a std::vector<bool> would not allow.
    std::vector<int> wrong(3, 0);
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&model, &wrong, t] {
            for (int i = 0; i < 200; ++i) {
                // The threads use separate ranges, 0 to 199, 1000 to 1199 and 2000 to 2199, so an
                // answer that belongs to another thread's input counts as wrong.
                const float x = float(t * 1000 + i);
                // Thread 1 calls scale while threads 0 and 2 call shift, so calls to the same
                // function and to different ones overlap.
                const Features out = model.predict(t % 2 ? QStringLiteral("scale") : QStringLiteral("shift"),
                    input(QStringLiteral("x"), MLArray::floats({ 2 }, { x, x })));
                const std::vector<float>& y = out.at(QStringLiteral("y")).floats();
                // Exact comparison is right here: the largest value is 3 * 1199 = 3597, and
                // float32 holds whole numbers of that size exactly.
                if (t % 2 ? y != std::vector<float> { 2 * x, 3 * x } : y != std::vector<float> { x + 2, x + 3 })
                    ++wrong[std::size_t(t)];
            }
        });
    }
    // Joining comes before the check, because only then are the counts final and visible to this
    // thread.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_THAT(wrong, ::testing::Each(0));
}

TEST_F(Models, aFolderThatIsNoModelIsAnError)
{
    EXPECT_THROW((void)Model::load(folder(QStringLiteral("Absent.mlmodelc")), ComputeUnits::cpuOnly), MLError);
    veltrin::testing::TestModel broken = twoFunctions();
    // Two entries share the name scale, so a call by name would have no single answer. The folder
    // is written outside EXPECT_THROW, which leaves load as the one that has to refuse it.
    broken.description
        = R"({"functions": [{"name": "scale", "inputs": [], "outputs": []}, {"name": "scale", "inputs": [], "outputs": []}]})";
    const QString path = folder(QStringLiteral("Broken.mlmodelc"));
    veltrin::testing::writePackage(path, broken);
    EXPECT_THROW((void)Model::load(path, ComputeUnits::cpuOnly), MLError);
}

} // namespace
