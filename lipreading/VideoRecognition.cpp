/*
 * Opens a lip-reading model folder and turns mouth crops into text. The constructor loads decoder
 * weights, text pieces and a processor-only encoder, and throws if one is unfit; `read` then runs
 * a whole clip through a `VideoTake` on the recogniser's queue. `encode` turns a run of crops into
 * features and an alignment, `decode` turns features into ids, and `detokenize` joins their
 * pieces. `speedUp` can swap the encoder while reads run, so after construction the encoder map is
 * touched only under `m_swapping`.
 */
#include "lipreading/VideoRecognition.hpp"

#include "core/AppEnvironment.hpp"
#include "lipreading/VideoTake.hpp"
#include "models/CorruptFileError.hpp"
#include "platform/ml/Model.hpp"
#include "platform/system/Files.hpp"

#include <QDir>
#include <QFileInfo>
#include <QFloat16>
#include <QStringDecoder>

namespace veltrin {
namespace {

using platform::ElementType;
using platform::Features;
using platform::MLArray;

constexpr int width = Transducer::width;
constexpr qsizetype cropBytes = MouthCrop::cropBytes;

QString encoderFolder(const QString& directory)
{
    return directory + QStringLiteral("/FastEncoder.mlmodelc");
}

QString function(int length)
{
    return QStringLiteral("f%1").arg(length);
}

// The whole file at `path`; `expected` (when not negative) is checked against
// its size before anything is read.
QByteArray contents(const QString& path, qint64 expected = -1)
{
    if (expected < 0)
        return platform::Files::whole(path).bytes();
    const platform::WholeFile file = platform::Files::whole(path, platform::WholeFile::Holding::mapped);
    if (file.bytes().size() != expected)
        throw CorruptFileError(
            QStringLiteral("\"%1\" holds %2 bytes, not %3").arg(path).arg(file.bytes().size()).arg(expected));
    // A copy of its own: the mapping goes with `file`.
    return QByteArray(file.bytes().constData(), file.bytes().size());
}

std::vector<QString> pieces(const QString& path)
{
    const QByteArray bytes = contents(path);
    // Stateless makes a character cut off at the end of the file an error instead of leaving it
    // pending for another call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // `decode` is lazy: building the QString does the conversion, so `hasError` means something
    // only after this line.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw CorruptFileError(QStringLiteral("\"%1\" is not UTF-8 text").arg(path));
    // A piece's position is its token id, so empty lines must be kept. A closing newline adds one
    // empty piece: "a\nb\n" gives three.
    std::vector<QString> result;
    for (const QStringView piece : QStringView(text).split(QLatin1Char('\n')))
        result.push_back(piece.toString());
    if (result.size() < std::size_t(VideoRecognition::least))
        throw CorruptFileError(QStringLiteral("\"%1\" holds %2 pieces, fewer than %3")
                                   .arg(path)
                                   .arg(result.size())
                                   .arg(VideoRecognition::least));
    return result;
}

// Throws unless `model` has every function and "windows" of the longest ends in `side`.
void checkEncoder(const platform::Model& model, const QString& folder)
{
    for (const int length : VideoRecognition::lengths)
        if (!model.description().function(function(length)))
            throw CorruptFileError(
                QStringLiteral("the encoder \"%1\" has no function \"%2\"").arg(folder, function(length)));
    // The loop above has shown this function to be present, provided `longest` is one of
    // `lengths`; otherwise the dereference has no such backing.
    const platform::FunctionDescription& longest = *model.description().function(function(VideoRecognition::longest));
    for (const platform::FeatureDescription& input : longest.inputs)
        if (input.name == QStringLiteral("windows")) {
            // A flexible last dimension is refused even if its range includes `side`.
            if (input.shape.empty() || !input.shape.back().fixed() || input.shape.back().min != VideoRecognition::side)
                throw CorruptFileError(QStringLiteral("the encoder \"%1\" takes windows that are not %2 wide")
                                           .arg(folder)
                                           .arg(VideoRecognition::side));
            return;
        }
    throw CorruptFileError(QStringLiteral("the encoder \"%1\" takes no windows").arg(folder));
}

// The reference points into `features`, which must outlive it; `encode` keeps `result` to its end
// for this.
const MLArray& output(const Features& features, const char* name)
{
    const auto found = features.find(QLatin1StringView(name));
    if (found == features.end())
        throw CorruptFileError(QStringLiteral("the encoder gave no \"%1\"").arg(QLatin1StringView(name)));
    return found->second;
}

// Elements between two steps of `array`, whose steps lie along dimension 1,
// after checking it holds `steps` of them.
qint64 strideOf(const MLArray& array, qint64 steps, const char* name)
{
    const std::vector<qint64>& shape = array.shape();
    // More steps than asked for are accepted, since a padded window can yield extra ones.
    if (shape.size() < 2 || shape[0] != 1 || shape[1] < steps)
        throw CorruptFileError(
            QStringLiteral("the encoder gave \"%1\" without %2 steps").arg(QLatin1StringView(name)).arg(steps));
    // The product of the dimensions after the steps: [1, 8, 640] gives 640, and [1, 8] gives 1.
    qint64 stride = 1;
    for (std::size_t d = 2; d < shape.size(); ++d)
        stride *= shape[d];
    return stride;
}

} // namespace

QString VideoRecognition::graphs()
{
    return AppEnvironment::supportDirectory() + QLatin1Char('/') + release();
}

const std::array<float, 256>& VideoRecognition::levels()
{
    // Built on first use and then shared; the language makes this initialisation thread-safe.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values {};
        // Pixel 0 becomes about -2.55 and 255 about 3.51. Going through qfloat16 rounds each level
        // to half precision before it is widened again.
        for (int p = 0; p < 256; ++p)
            values[std::size_t(p)] = float(qfloat16((float(p) / 255.0f - 0.421f) / 0.165f));
        return values;
    }();
    return table;
}

bool VideoRecognition::reads(const std::optional<QString>& base)
{
    return base && base->startsWith(QStringLiteral("training/video/fast-"));
}

// The later initialisers read `m_directory`, since the parameter has been moved from; the member
// must therefore stay declared ahead of `m_decoder` and `m_pieces`.
VideoRecognition::VideoRecognition(QString directory)
    : m_directory(std::move(directory))
    , m_decoder(Transducer::read(contents(m_directory + QStringLiteral("/tdt.bin"), Transducer::bytes)))
    , m_pieces(pieces(m_directory + QStringLiteral("/tokens.txt")))
{
    const QString folder = encoderFolder(m_directory);
    auto model
        = std::make_shared<const platform::Model>(platform::Model::load(folder, platform::ComputeUnits::cpuOnly));
    checkEncoder(*model, folder);
    // One model serves every length, each through its own function. No lock is needed, as nobody
    // else can hold this object yet.
    for (const int length : lengths)
        m_encoders.emplace(length, model);
}

VideoRecognition::~VideoRecognition() = default;

QString VideoRecognition::id() const
{
    // The paths are cleaned first so that a trailing or doubled slash does not make the release
    // folder look like another one.
    return QDir::cleanPath(m_directory) == QDir::cleanPath(graphs()) ? model() : QFileInfo(m_directory).fileName();
}

QString VideoRecognition::read(const Clip& clip)
{
    // The queue takes one read at a time, and the caller blocks until its text is there, which is
    // why `clip` can be captured by reference.
    return m_queue.sync([this, &clip] {
        VideoTake take(*this);
        return take.close(clip);
    });
}

void VideoRecognition::speedUp()
{
    const QString folder = encoderFolder(m_directory);
    std::shared_ptr<const platform::Model> model;
    try {
        model = std::make_shared<const platform::Model>(
            platform::Model::load(folder, platform::ComputeUnits::accelerated));
        // Checked before the map is touched: a model that fails to load or lacks a function leaves
        // the processor encoders in use.
        checkEncoder(*model, folder);
    } catch (const std::exception&) {
        return;
    }
    for (const int length : lengths) {
        // Locked per entry, so a reader may see old and new models for different lengths during
        // the swap; both have passed the same check.
        const std::lock_guard lock(m_swapping);
        m_encoders[length] = model;
    }
}

std::shared_ptr<const platform::Model> VideoRecognition::encoder(int length) const
{
    // The lock covers only the copy of the pointer. Prediction runs outside it, and the copy keeps
    // the model alive if `speedUp` replaces it meanwhile.
    const std::lock_guard lock(m_swapping);
    return m_encoders.at(length);
}

VideoRecognition::Encoded VideoRecognition::encode(const Clip& crops, qsizetype from, qsizetype to) const
{
    if (from < 0 || to > crops.size() || to <= from || to - from > longest)
        throw CorruptFileError(QStringLiteral("frames %1 to %2 of %3 are not a run of 1 to %4")
                                   .arg(from)
                                   .arg(to)
                                   .arg(crops.size())
                                   .arg(longest));
    const qint64 n = to - from;
    int length = longest;
    // Takes the first length that fits, so `lengths` must be in rising order for this to be the
    // smallest window.
    for (const int candidate : lengths)
        if (n <= candidate) {
            length = candidate;
            break;
        }

    const std::array<float, 256>& level = levels();
    // Frames past `n` stay 0.0, which is not black, as a black pixel maps to about -2.55. The
    // "length" input tells the encoder how many frames are real.
    std::vector<float> windows(std::size_t(length) * cropBytes, 0.0f);
    for (qint64 i = 0; i < n; ++i) {
        const QByteArray& crop = crops[from + i];
        if (crop.size() != cropBytes)
            throw CorruptFileError(
                QStringLiteral("crop %1 holds %2 bytes, not %3").arg(from + i).arg(crop.size()).arg(cropBytes));
        // Unsigned, because where char is signed a pixel of 200 would index the table at -56.
        const auto* pixels = reinterpret_cast<const std::uint8_t*>(crop.constData());
        float* window = windows.data() + i * cropBytes;
        for (qsizetype p = 0; p < cropBytes; ++p)
            window[p] = level[pixels[p]];
    }
    const std::shared_ptr<const platform::Model> model = encoder(length);
    const Features result = model->predict(function(length),
        {
            { QStringLiteral("windows"), MLArray::halves({ 1, length, 1, side, side }, std::move(windows)) },
            { QStringLiteral("length"), MLArray::ints({ 1 }, { qint32(n) }) },
        });

    const MLArray& projected = output(result, "projected");
    const MLArray& ctc = output(result, "ctc");
    // One step covers two frames, rounded up: 5 frames give 3 steps, and so do 6.
    const qint64 steps = (n + 1) / 2;
    if (projected.type() != ElementType::float16 && projected.type() != ElementType::float32)
        throw CorruptFileError(QStringLiteral("the encoder gave \"projected\" that is not of floats"));
    // A stride of exactly `width` means the steps lie back to back, so they can be copied below as
    // one block.
    if (strideOf(projected, steps, "projected") != width)
        throw CorruptFileError(QStringLiteral("the encoder gave \"projected\" that is not %1 wide").arg(width));
    if (ctc.type() != ElementType::int32)
        throw CorruptFileError(QStringLiteral("the encoder gave \"ctc\" that is not of integers"));
    const qint64 ctcStride = strideOf(ctc, steps, "ctc");

    Encoded encoded;
    const std::vector<float>& values = projected.floats();
    // Steps that come from padding are dropped: 5 frames keep 3 × 640 = 1920 values.
    encoded.features.assign(values.begin(), values.begin() + steps * width);
    encoded.alignment.reserve(std::size_t(n));
    const std::vector<qint32>& tokens = ctc.ints();
    for (qint64 i = 0; i < n; ++i) {
        // Both frames of a step get its token: with 5 frames, 0 and 1 read step 0, 2 and 3 read
        // step 1, and 4 reads step 2. The stride lands on the first element of a step.
        const qint32 token = tokens[std::size_t((i / 2) * ctcStride)];
        // Ids move up by one so that 0 can stand for the blank: token 0 becomes 1, and 1024
        // becomes 0.
        encoded.alignment.push_back(token == Transducer::blank ? 0 : int(token) + 1);
    }
    return encoded;
}

std::vector<int> VideoRecognition::decode(std::span<const float> features) const
{
    return m_decoder.decode(features);
}

QString VideoRecognition::detokenize(std::span<const int> ids) const
{
    QString text;
    // Ids without a piece are skipped, and so is the blank, even if the pieces file has a line at
    // its position.
    for (const int id : ids)
        if (id >= 0 && std::size_t(id) < m_pieces.size() && id < Transducer::blank)
            text += m_pieces[std::size_t(id)];
    // Must come before the trimming, which does not count U+2581 as a space: the pieces "U+2581 a"
    // and "b" first give a leading space, which is then cut.
    text.replace(QChar(0x2581), QLatin1Char(' '));
    // Covers Unicode spaces such as the no-break space, and tabs, but leaves line breaks in place.
    const auto blank = [](QChar c) { return c.category() == QChar::Separator_Space || c == QLatin1Char('\t'); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    // In a text of nothing but spaces `begin` reaches `end`, the second loop stops at once and the
    // result is empty.
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace veltrin
