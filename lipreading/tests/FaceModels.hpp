#pragma once
// What the face tests share: frames made from pictures, and a bundle whose
// resources hold detector and mesh models built from TorchScript source.

#include "platform/core/Bundle.hpp"
#include "platform/image/BgraFrame.hpp"
#include "tests/support/TestModels.hpp"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <random>

namespace veltrin::testing {

inline QImage picture(int width, int height, QRgb fill = qRgb(0, 0, 0))
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(fill);
    return image;
}

// Every channel of every pixel from a seeded generator.
inline QImage noise(int width, int height, unsigned seed)
{
    QImage image(width, height, QImage::Format_ARGB32);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random() | 0xff000000u;
    }
    return image;
}

// B, G, R, A of a pixel as they lie in memory.
inline const std::uint8_t* bgra(const platform::BgraFrame& frame, int x, int y)
{
    return frame.row(y) + 4 * x;
}

inline QByteArray floats(const QString& name, const QString& shape)
{
    return QStringLiteral(R"({"name": "%1", "type": "float32", "shape": %2})").arg(name, shape).toUtf8();
}

// A detector that answers the given regressors and logits whatever it sees;
// `anchors` sets how many it describes and gives.
inline TestModel scriptedDetector(std::vector<float> regressors, std::vector<float> logits)
{
    const auto anchors = qint64(logits.size());
    return { .source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    seen = x["frame"][0, 0, 0, 0].float() * 0.0
    return {"regressors": self.r + seen, "classificators": self.c + seen}
)"),
        .parameters = { { QStringLiteral("r"), { 1, anchors, 16 }, std::move(regressors) },
            { QStringLiteral("c"), { 1, anchors, 1 }, std::move(logits) } },
        .submodules = {},
        .description = R"({"functions": [{"inputs": [{"name": "frame", "type": "uint8", "shape": [1, 128, 128, 4]}],
            "outputs": [)"
            + floats(QStringLiteral("regressors"), QStringLiteral(R"([1, {"min": 1, "max": 2000}, 16])")) + ", "
            + floats(QStringLiteral("classificators"), QStringLiteral(R"([1, {"min": 1, "max": 2000}, 1])")) + "]}]}" };
}

// A mesh that answers the given landmarks and presence whatever it sees.
inline TestModel scriptedMesh(std::vector<float> landmarks, std::vector<float> presence)
{
    const auto count = qint64(landmarks.size());
    const auto present = qint64(presence.size());
    return { .source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    seen = x["image"][0, 0, 0, 0].float() * 0.0
    return {"landmarks": self.l + seen, "presence": self.p + seen}
)"),
        .parameters = { { QStringLiteral("l"), { 1, count }, std::move(landmarks) },
            { QStringLiteral("p"), { present }, std::move(presence) } },
        .submodules = {},
        .description = R"({"functions": [{"inputs": [{"name": "image", "type": "float16", "shape": [1, 192, 192, 3]}],
            "outputs": [)"
            + floats(QStringLiteral("landmarks"), QStringLiteral(R"([1, {"min": 1, "max": 5000}])")) + ", "
            + floats(QStringLiteral("presence"), QStringLiteral(R"([{"min": 0, "max": 4}])")) + "]}]}" };
}

// A running program's bundle with models in its resources, for as long as it lives.
class ModelBundle {
public:
    ModelBundle()
    {
        QDir().mkpath(resources());
        platform::Bundle::overrideMain(platform::Bundle(path(), {}));
    }
    ~ModelBundle() { platform::Bundle::overrideMain(std::nullopt); }
    ModelBundle(const ModelBundle&) = delete;
    ModelBundle& operator=(const ModelBundle&) = delete;

    QString path() const { return m_directory.filePath(QStringLiteral("Veltrin.app")); }
    QString resources() const { return path() + QStringLiteral("/Contents/Resources"); }

    // Puts `model` in place as "<name>.mlmodelc", replacing what was there.
    void put(const QString& name, const TestModel& model) const
    {
        const QString folder = resources() + QLatin1Char('/') + name + QStringLiteral(".mlmodelc");
        QDir(folder).removeRecursively();
        writeCompiled(folder, model);
    }

private:
    QTemporaryDir m_directory;
};

} // namespace veltrin::testing
