#pragma once
// Lip-reading model folders made by the tests: a piece table, decoder weights
// that are zero except where a test sets them, and a tiny encoder.
//
// The encoder reads only the first pixel of each frame. Step s gives
// "projected" [1, S, 640] whose even columns hold the level of frame 2s and
// odd columns that of frame 2s + 1, and "ctc" [1, S] of the blank 1024 where
// frame 2s is dark (level below 0) and otherwise of the function's length L.

#include "lipreading/Transducer.hpp"
#include "lipreading/VideoRecognition.hpp"
#include "tests/support/TestModels.hpp"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace veltrin::testing {

// Where each array of the decoder weights starts, in floats.
struct WeightOffsets {
    static constexpr qint64 embedding = 0;
    static constexpr qint64 input = 2'624'000 / 4;
    static constexpr qint64 recurrent = 9'177'600 / 4;
    static constexpr qint64 gate = 15'731'200 / 4;
    static constexpr qint64 projection = 15'741'440 / 4;
    static constexpr qint64 projectionBias = 17'379'840 / 4;
    static constexpr qint64 joint = 17'382'400 / 4;
    static constexpr qint64 jointBias = 20'019'200 / 4;
    static constexpr qint64 total = 20'023'320 / 4;
};

inline std::vector<float> zeroWeights()
{
    return std::vector<float>(std::size_t(WeightOffsets::total), 0.0f);
}

inline QByteArray littleEndian(const std::vector<float>& values)
{
    QByteArray bytes(qsizetype(values.size() * 4), Qt::Uninitialized);
    for (std::size_t i = 0; i < values.size(); ++i) {
        quint32 bits = 0;
        std::memcpy(&bits, &values[i], 4);
        qToLittleEndian(bits, bytes.data() + i * 4);
    }
    return bytes;
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// 1024 pieces, each ending in a line feed: "p<id>", but id 1 "▁he", 2 "llo" and 3 "▁world".
inline QByteArray pieceTable()
{
    QByteArray text;
    for (int id = 0; id < 1024; ++id) {
        if (id == 1)
            text += "\xe2\x96\x81he";
        else if (id == 2)
            text += "llo";
        else if (id == 3)
            text += "\xe2\x96\x81world";
        else
            text += "p" + QByteArray::number(id);
        text += '\n';
    }
    return text;
}

struct EncoderShape {
    int every = 2; // frames per step
    int width = 640;
    int windowSide = 96;
    bool deaf = false; // every frame reads as dark
};

inline TestModel encoder(const EncoderShape& shape = {})
{
    QString source = QStringLiteral(R"(
def run(self, x: Dict[str, Tensor], length: int) -> Dict[str, Tensor]:
    first = x["windows"].float()[0, :, 0, 0, 0]%3
    even = first[0::%1]
    odd = first[1::%1]
    columns = torch.stack([even, odd], 1).repeat(1, %2 // 2).unsqueeze(0)
    ctc = torch.where(even < 0.0, torch.full_like(even, 1024.0), torch.full_like(even, float(length)))
    return {"projected": columns, "ctc": ctc.int().unsqueeze(0)}
)")
                         .arg(shape.every)
                         .arg(shape.width)
                         .arg(shape.deaf ? QStringLiteral(" * 0.0 - 3.0") : QString());
    QByteArray functions;
    for (const int length : VideoRecognition::lengths) {
        source += QStringLiteral(
            "\ndef f%1(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:\n    return self.run(x, %1)\n")
                      .arg(length);
        if (!functions.isEmpty())
            functions += ", ";
        functions += QStringLiteral(R"({"name": "f%1",
            "inputs": [{"name": "windows", "type": "float16", "shape": [1, %1, 1, 96, %2]},
                       {"name": "length", "type": "int32", "shape": [1]}],
            "outputs": [{"name": "projected", "type": "float16", "shape": [1, {"min": 1, "max": 250}, {"min": 1, "max": 2000}]},
                        {"name": "ctc", "type": "int32", "shape": [1, {"min": 1, "max": 250}]}]})")
                         .arg(length)
                         .arg(shape.windowSide)
                         .toUtf8();
    }
    return {
        .source = source, .parameters = {}, .submodules = {}, .description = "{\"functions\": [" + functions + "]}"
    };
}

// Weights whose joint layer reads the level of column 0 of each step: tokens
// 1, 2 and 3 for the levels of grey 150, 200 and 250, the blank for dark
// steps, and every other id never; every step advances by one.
inline std::vector<float> readingWeights()
{
    std::vector<float> weights = zeroWeights();
    const auto bias
        = [&weights](int output) -> float& { return weights[std::size_t(WeightOffsets::jointBias + output)]; };
    for (int token = 0; token < Transducer::blank; ++token)
        bias(token) = -100.0f;
    const std::array<int, 3> greys { 150, 200, 250 };
    for (int token = 1; token <= 3; ++token) {
        // 2·a·z − a² is largest for the a nearest z.
        const float a = VideoRecognition::levels()[std::size_t(greys[std::size_t(token - 1)])];
        weights[std::size_t(WeightOffsets::joint + qint64(token) * 640)] = 2 * a;
        bias(token) = -a * a;
    }
    bias(Transducer::tokens + 1) = 1.0f;
    return weights;
}

// A model folder at `folder`, made if missing.
inline void writeFolder(const QString& folder, const std::vector<float>& weights = readingWeights(),
    const QByteArray& pieces = pieceTable(), const EncoderShape& shape = {})
{
    QDir().mkpath(folder);
    writeFile(folder + QStringLiteral("/tdt.bin"), littleEndian(weights));
    writeFile(folder + QStringLiteral("/tokens.txt"), pieces);
    const QString graph = folder + QStringLiteral("/FastEncoder.mlmodelc");
    QDir(graph).removeRecursively();
    writeCompiled(graph, encoder(shape));
}

// Replaces the encoder of the folder at `folder`.
inline void replaceEncoder(const QString& folder, const EncoderShape& shape)
{
    const QString graph = folder + QStringLiteral("/FastEncoder.mlmodelc");
    QDir(graph).removeRecursively();
    writeCompiled(graph, encoder(shape));
}

// A crop of one grey value.
inline QByteArray crop(int grey)
{
    return QByteArray(MouthCrop::cropBytes, char(grey));
}

// Crops of the given greys, each repeated `frames` times.
inline VideoRecognition::Clip crops(std::initializer_list<int> greys, int frames = 1)
{
    VideoRecognition::Clip clip;
    for (const int grey : greys)
        for (int i = 0; i < frames; ++i)
            clip.append(crop(grey));
    return clip;
}

// `count` dark crops.
inline VideoRecognition::Clip dark(int count)
{
    return VideoRecognition::Clip(count, crop(0));
}

// "hello world" mouthed in frames 10 to 13 and 20 and 21 of `count` (at least 22) dark frames.
inline VideoRecognition::Clip helloWorld(int count = 40)
{
    VideoRecognition::Clip clip = dark(count);
    clip[10] = clip[11] = crop(150);
    clip[12] = clip[13] = crop(200);
    clip[20] = clip[21] = crop(250);
    return clip;
}

} // namespace veltrin::testing
