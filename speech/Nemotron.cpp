/*
 * Streams speech through two models: an encoder turns mel frames into encoded frames, and a
 * decoder picks tokens from them until it gives a blank. hear() buffers samples and passes whole
 * chunks to step(), which runs the encoder, keeps its caches and the mel tail for the next chunk,
 * and calls decode(); read() pads and finishes the rest. Model state lives in the two input maps,
 * where one run's outputs become the next run's inputs. The buffer arithmetic relies on the bounds
 * checked in Metadata::read(), and forget() must separate takes, or the next one continues from
 * the old state.
 */
#include "speech/Nemotron.hpp"

#include "platform/json/Reader.hpp"

#include <QFile>

#include <algorithm>
#include <limits>

namespace veltrin {

using platform::MLArray;
using platform::MLError;

NemotronError::NemotronError(const QString& reason)
    : std::runtime_error(reason.toStdString())
{
}

namespace {

// No tensor the reader makes from its metadata may hold more elements, so a
// bad file cannot ask for gigabytes.
constexpr qint64 maximumElements = qint64(1) << 26;

// The models' features.
const QString mel = QStringLiteral("mel");
const QString melLength = QStringLiteral("mel_length");
const QString cacheChannel = QStringLiteral("cache_channel");
const QString cacheTime = QStringLiteral("cache_time");
const QString cacheLength = QStringLiteral("cache_len");
const QString promptId = QStringLiteral("prompt_id");
const QString token = QStringLiteral("token");
const QString tokenLength = QStringLiteral("token_length");
const QString hIn = QStringLiteral("h_in");
const QString cIn = QStringLiteral("c_in");
const QString encoderFrame = QStringLiteral("encoder");

// Held as 64-bit values so that metadata numbers can be compared before they are narrowed.
constexpr qint64 int32Min = std::numeric_limits<qint32>::min();
constexpr qint64 int32Max = std::numeric_limits<qint32>::max();

// The snake-case key "chunk_mel_frames" as the field "chunkMelFrames": the
// words after the first are capitalised; underscores around the name stay.
QString camelCase(const QString& key)
{
    qsizetype start = 0;
    while (start < key.size() && key[start] == QLatin1Char('_'))
        ++start;
    qsizetype end = key.size();
    while (end > start && key[end - 1] == QLatin1Char('_'))
        --end;
    // A key made only of underscores, or with none between its words, is returned unchanged, so a
    // key already in camel case keeps its capitals.
    if (start == end || !key.mid(start, end - start).contains(QLatin1Char('_')))
        return key;
    const QStringList words = key.mid(start, end - start).split(QLatin1Char('_'), Qt::SkipEmptyParts);
    QString name = key.left(start) + words.front();
    // Later words are lower-cased after their first letter, and empty words from doubled
    // underscores were skipped: "_chunk_MEL__frames_" becomes "_chunkMelFrames_".
    for (qsizetype i = 1; i < words.size(); ++i)
        name += words[i].left(1).toUpper() + words[i].mid(1).toLower();
    return name + key.mid(end);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw NemotronError(QStringLiteral("cannot read \"%1\": %2").arg(path, file.errorString()));
    return file.readAll();
}

// An empty shape counts as one element, as for a scalar; { 2, 1, 640 } gives 1280.
qint64 elements(const std::vector<qint64>& shape)
{
    qint64 count = 1;
    for (const qint64 dimension : shape)
        count *= dimension;
    return count;
}

// Picks the smallest usable concrete shape for a feature whose dimensions may be ranges. A range
// of 1 to 10 gives 1, and 0 to 10 also gives 1 so that the tensor is not empty; only a dimension
// fixed at 0 stays 0.
std::vector<qint64> shapeOf(const platform::FeatureDescription& feature)
{
    std::vector<qint64> shape;
    for (const platform::Dimension& dimension : feature.shape)
        shape.push_back(dimension.min > 0 || dimension.max == 0 ? dimension.min : 1);
    return shape;
}

MLArray zeros(platform::ElementType type, const std::vector<qint64>& shape)
{
    const auto count = std::size_t(elements(shape));
    switch (type) {
    case platform::ElementType::int32:
        return MLArray::ints(shape, std::vector<qint32>(count, 0));
    case platform::ElementType::float16:
        return MLArray::halves(shape, std::vector<float>(count, 0));
    case platform::ElementType::uint8:
        return MLArray::bytes(shape, std::vector<std::uint8_t>(count, 0));
    case platform::ElementType::float32:
        break;
    }
    return MLArray::floats(shape, std::vector<float>(count, 0));
}

// The output `name` of `outputs`, of the type and shape of `replaced`, the input it takes over from.
MLArray& output(platform::Features& outputs, const QString& name, const MLArray& replaced)
{
    // The result is a mutable reference so that the caller can move the array into the next run's
    // inputs. Type and shape are compared here, so a mismatch is named before it is carried into
    // another prediction.
    const auto found = outputs.find(name);
    if (found == outputs.end())
        throw MLError(QStringLiteral("the model gave no output \"%1\"").arg(name));
    if (found->second.type() != replaced.type() || found->second.shape() != replaced.shape())
        throw MLError(QStringLiteral("the model's output \"%1\" is not of the shape the reader carries").arg(name));
    return found->second;
}

// The output `name` of `outputs`, of 32 or 16 bits.
const MLArray& floatOutput(platform::Features& outputs, const QString& name)
{
    const auto found = outputs.find(name);
    if (found == outputs.end())
        throw MLError(QStringLiteral("the model gave no output \"%1\"").arg(name));
    if (found->second.type() == platform::ElementType::int32)
        throw MLError(QStringLiteral("the model's output \"%1\" holds integers").arg(name));
    return found->second;
}

const platform::FunctionDescription& forward(const platform::Model& model, const QString& which)
{
    const platform::FunctionDescription* function = model.description().function(QStringLiteral("forward"));
    if (!function)
        throw NemotronError(QStringLiteral("the %1 has no function \"forward\"").arg(which));
    return *function;
}

// Called while the reader is being built, so a model without the output the reader needs is
// refused at loading and not in the middle of a take.
void requireOutput(const platform::Model& model, const QString& which, const QString& name)
{
    const auto& outputs = forward(model, which).outputs;
    if (std::none_of(outputs.begin(), outputs.end(), [&](const auto& feature) { return feature.name == name; }))
        throw NemotronError(QStringLiteral("the %1 does not declare its output \"%2\"").arg(which, name));
}

// Gives typed access to the members of metadata.json and turns each wrong or absent value into a
// NemotronError naming it. Only top-level keys are put into camel case, so the file may use either
// spelling.
class MetadataReader {
public:
    explicit MetadataReader(QByteArrayView json)
    {
        platform::json::Value root;
        try {
            root = platform::json::parse(json);
        } catch (const platform::json::ParseError& error) {
            fail(QString::fromStdString(error.what()));
        }
        if (!root.object())
            fail(QStringLiteral("it is not an object"));
        for (const auto& [key, value] : *root.object()) {
            // Two spellings of one name collide after conversion: "chunk_mel_frames" beside
            // "chunkMelFrames" is refused, because neither could be preferred.
            if (!m_members.emplace(camelCase(key), value).second)
                fail(QStringLiteral("\"%1\" is written twice").arg(camelCase(key)));
        }
    }

    // Static so that Metadata::read() can report a range error with the same prefix. It never
    // returns, which lets the callers use the checked value right after the test.
    [[noreturn]] static void fail(const QString& reason)
    {
        throw NemotronError(QStringLiteral("metadata.json: %1").arg(reason));
    }

    // The reference points into m_members and is valid only as long as this reader.
    const platform::json::Value& member(const QString& name) const
    {
        const auto found = m_members.find(name);
        if (found == m_members.end())
            fail(QStringLiteral("\"%1\" is missing").arg(name));
        return found->second;
    }

    qint64 integer(const QString& name) const
    {
        const auto value = member(name).toInteger();
        if (!value)
            fail(QStringLiteral("\"%1\" is not an integer").arg(name));
        return *value;
    }

    std::vector<qint64> shape(const QString& name) const
    {
        const platform::json::Array* items = member(name).array();
        if (!items)
            fail(QStringLiteral("\"%1\" is not a list").arg(name));
        std::vector<qint64> shape;
        qint64 count = 1;
        for (const platform::json::Value& item : *items) {
            const auto dimension = item.toInteger();
            if (!dimension)
                fail(QStringLiteral("\"%1\" holds something other than integers").arg(name));
            // Dividing the limit by the count so far tests the product without computing it, so it
            // cannot overflow. After a dimension of 24 the next may be at most 67108864 / 24 =
            // 2796202. Refusing values below 1 also keeps `count` from becoming a zero divisor.
            if (*dimension < 1 || *dimension > maximumElements / count)
                fail(QStringLiteral("\"%1\" asks for a dimension below 1 or more than %2 elements")
                         .arg(name)
                         .arg(maximumElements));
            count *= *dimension;
            shape.push_back(*dimension);
        }
        return shape;
    }

    // The codes are kept exactly as written, since prompt() looks a language up by the same
    // string.
    std::map<QString, qint32> prompts(const QString& name) const
    {
        const platform::json::Object* table = member(name).object();
        if (!table)
            fail(QStringLiteral("\"%1\" is not an object").arg(name));
        std::map<QString, qint32> prompts;
        for (const auto& [code, value] : *table) {
            const auto id = value.toInteger();
            if (!id)
                fail(QStringLiteral("the prompt \"%1\" is not an integer").arg(code));
            // Checked in 64 bits first, because the narrowing below would silently change a larger
            // id.
            if (*id < int32Min || *id > int32Max)
                fail(QStringLiteral("the prompt \"%1\" is outside 32 bits").arg(code));
            prompts.emplace(code, qint32(*id));
        }
        return prompts;
    }

private:
    std::map<QString, platform::json::Value> m_members;
};

} // namespace

// Reads the fields and then checks them against each other, so that the constructor and step() can
// size and index their buffers without further tests.
Nemotron::Metadata Nemotron::Metadata::read(QByteArrayView json)
{
    const MetadataReader reader(json);
    Metadata meta;
    meta.chunkMelFrames = reader.integer(QStringLiteral("chunkMelFrames"));
    meta.preEncodeCache = reader.integer(QStringLiteral("preEncodeCache"));
    meta.totalMelFrames = reader.integer(QStringLiteral("totalMelFrames"));
    meta.blankIdx = reader.integer(QStringLiteral("blankIdx"));
    meta.decoderHidden = reader.integer(QStringLiteral("decoderHidden"));
    meta.decoderLayers = reader.integer(QStringLiteral("decoderLayers"));
    meta.encoderDim = reader.integer(QStringLiteral("encoderDim"));
    meta.defaultPromptId = reader.integer(QStringLiteral("defaultPromptId"));
    meta.cacheChannelShape = reader.shape(QStringLiteral("cacheChannelShape"));
    meta.cacheTimeShape = reader.shape(QStringLiteral("cacheTimeShape"));
    meta.promptDictionary = reader.prompts(QStringLiteral("promptDictionary"));

    // Beyond these the steps would loop for ever, read past a buffer or ask
    // for more memory than any model of this family needs.
    const qint64 chunk = meta.chunkMelFrames;
    if (chunk < 1 || chunk * NemotronMel::hop > maximumElements)
        MetadataReader::fail(
            QStringLiteral("\"chunkMelFrames\" must be 1 to %1").arg(maximumElements / NemotronMel::hop));
    // The front end gives C + 1 frames for a chunk of C, and step() takes the next tail from the
    // last P of them. A larger P would make `frames - p` wrap around. With C = 4, P may be at most
    // 5.
    if (meta.preEncodeCache < 0 || meta.preEncodeCache > chunk + 1)
        MetadataReader::fail(QStringLiteral("\"preEncodeCache\" must be 0 to \"chunkMelFrames\" + 1"));
    // step() writes P + C frames into each band's row of the encoder input, so a shorter row would
    // spill into the next band.
    if (meta.totalMelFrames < meta.preEncodeCache + chunk || meta.totalMelFrames > maximumElements / NemotronMel::bands)
        MetadataReader::fail(
            QStringLiteral("\"totalMelFrames\" must be at least \"preEncodeCache\" + \"chunkMelFrames\" "
                           "and hold at most %1 elements")
                .arg(maximumElements));
    for (const auto& [name, value] : { std::pair { QStringLiteral("decoderHidden"), meta.decoderHidden },
             std::pair { QStringLiteral("decoderLayers"), meta.decoderLayers },
             std::pair { QStringLiteral("encoderDim"), meta.encoderDim } }) {
        if (value < 1 || value > maximumElements)
            MetadataReader::fail(QStringLiteral("\"%1\" must be 1 to %2").arg(name).arg(maximumElements));
    }
    // Both factors were bounded above, so the 64-bit product cannot overflow here.
    if (meta.decoderHidden * meta.decoderLayers > maximumElements)
        MetadataReader::fail(
            QStringLiteral("the prediction network's state holds more than %1 elements").arg(maximumElements));
    // The blank id also serves as the first token fed to the decoder, as a 32-bit integer, and is
    // compared with an index into the logits, so it cannot be negative.
    if (meta.blankIdx < 0 || meta.blankIdx > int32Max)
        MetadataReader::fail(QStringLiteral("\"blankIdx\" must be a token id of 0 to %1").arg(int32Max));
    if (meta.defaultPromptId < int32Min || meta.defaultPromptId > int32Max)
        MetadataReader::fail(QStringLiteral("\"defaultPromptId\" is outside 32 bits"));
    return meta;
}

// Loads both models and the metadata, then prepares the complete input maps once; step() and
// decode() afterwards replace only what changes. Any failure throws, so no half-made reader
// exists.
Nemotron::Nemotron(const QString& folder, const QString& model, platform::ComputeUnits units)
    : m_model(model)
    , m_ran(platform::ContinuousClock::shared().now())
    , m_encoder(platform::Model::load(folder + QStringLiteral("/encoder.mlmodelc"), units))
    , m_decoder(platform::Model::load(folder + QStringLiteral("/decoder_joint.mlmodelc"), units))
    , m_meta(Metadata::read(readFile(folder + QStringLiteral("/metadata.json"))))
{
    // These two names are the ones step() and decode() read; the carried state outputs are checked
    // when they are first fetched.
    requireOutput(m_encoder, QStringLiteral("encoder"), QStringLiteral("encoded"));
    requireOutput(m_decoder, QStringLiteral("prediction network"), QStringLiteral("logits"));
    try {
        // A PiecesError is turned into the reader's own error type, with the file's name in front.
        m_pieces = Pieces::sentencePieces(Pieces::read(readFile(folder + QStringLiteral("/tokenizer.json"))));
    } catch (const PiecesError& error) {
        throw NemotronError(QStringLiteral("tokenizer.json: %1").arg(QString::fromStdString(error.what())));
    }
    // Must be set before clearStates(), which puts m_last into the decoder's token input.
    m_last = qint32(m_meta.blankIdx);
    m_tail.assign(std::size_t(NemotronMel::bands * m_meta.preEncodeCache), 0);
    // The mel input is always passed at its full width, and its length is given as that width,
    // padding included.
    const qint64 total = m_meta.totalMelFrames;
    m_encoderInputs[mel] = zeros(platform::ElementType::float32, { 1, NemotronMel::bands, total });
    m_encoderInputs[melLength] = MLArray::ints({ 1 }, { qint32(total) });
    m_decoderInputs[tokenLength] = MLArray::ints({ 1 }, { 1 });
    m_decoderInputs[encoderFrame] = zeros(platform::ElementType::float32, { 1, m_meta.encoderDim, 1 });
    // Fills in the remaining state inputs; with prompt() after it, both maps hold every input
    // before the first step.
    clearStates();
    prompt(std::nullopt);
}

// Puts both models back at the start of a stream with new arrays, since the old ones were moved in
// from earlier outputs. The token input is taken from m_last, so callers reset that first. The
// prompt id is not touched, so the language survives forget().
void Nemotron::clearStates()
{
    const std::vector<qint64> state { m_meta.decoderLayers, 1, m_meta.decoderHidden };
    m_encoderInputs[cacheChannel] = zeros(platform::ElementType::float32, m_meta.cacheChannelShape);
    m_encoderInputs[cacheTime] = zeros(platform::ElementType::float32, m_meta.cacheTimeShape);
    m_encoderInputs[cacheLength] = MLArray::ints({ 1 }, { 1 });
    m_decoderInputs[hIn] = zeros(platform::ElementType::float32, state);
    m_decoderInputs[cIn] = zeros(platform::ElementType::float32, state);
    m_decoderInputs[token] = MLArray::ints({ 1, 1 }, { m_last });
}

// Gives the text of the tokens decoded so far without running a model. Samples still in m_heard
// are not in it, which makes it usable after read() has failed.
QString Nemotron::settled() const
{
    return m_pieces.text(m_said);
}

void Nemotron::warm()
{
    // Stamps the time in a destructor so that m_ran is updated on every way out, a thrown
    // prediction included.
    struct Ran {
        Nemotron& reader;
        ~Ran() { reader.m_ran = platform::ContinuousClock::shared().now(); }
    } ran { *this };
    for (const platform::Model* model : { &m_encoder, &m_decoder }) {
        const platform::FunctionDescription* function = model->description().function(QStringLiteral("forward"));
        if (!function)
            throw MLError(QStringLiteral("the model has no function \"forward\""));
        // The inputs are temporary and the outputs are discarded, so warming leaves the carried
        // states, the tail and the tokens of the reader alone.
        platform::Features inputs;
        for (const platform::FeatureDescription& input : function->inputs)
            inputs.emplace(input.name, zeros(input.type, shapeOf(input)));
        (void)model->predict(inputs);
    }
}

// Starts a new take. m_last goes back to blank before clearStates() copies it. The mel input needs
// no clearing, because step() overwrites every frame it ever fills.
void Nemotron::forget()
{
    m_heard.clear();
    m_received = 0;
    m_said.clear();
    m_last = qint32(m_meta.blankIdx);
    std::fill(m_tail.begin(), m_tail.end(), 0.0f);
    clearStates();
}

// The words are ignored: decode() takes the highest logit as it stands, so favoured words have no
// effect on this reader.
void Nemotron::learn(const QStringList&)
{
}

// Chooses the prompt id in three steps: the exact language code, then the "auto" entry, then the
// metadata's default. With a table of "auto" = 5 and "de" = 2, "de" gives 2, while "xx" or no
// language gives 5. The id is stored in the encoder inputs and applies from the next step.
void Nemotron::prompt(const std::optional<QString>& language)
{
    const auto& table = m_meta.promptDictionary;
    auto found = language ? table.find(*language) : table.end();
    if (found == table.end())
        found = table.find(QStringLiteral("auto"));
    m_encoderInputs[promptId]
        = MLArray::ints({ 1 }, { found != table.end() ? found->second : qint32(m_meta.defaultPromptId) });
}

// Runs a step for each whole chunk and keeps the remainder for the next call. With chunks of 100
// samples, 250 buffered samples give two steps and leave 50.
void Nemotron::hear(std::span<const float> samples)
{
    m_heard.insert(m_heard.end(), samples.begin(), samples.end());
    m_received += qint64(samples.size());
    const auto size = std::size_t(m_meta.chunkMelFrames * NemotronMel::hop);
    std::size_t consumed = 0;
    try {
        while (m_heard.size() - consumed >= size) {
            // Advanced before the step, so a chunk that throws counts as used and is dropped by
            // the handler below; otherwise the next call would run into the same chunk again.
            consumed += size;
            // The chunk is a view into m_heard, so the buffer must not change until the loop ends.
            // Erasing once afterwards also avoids shifting the samples for every chunk.
            step(std::span(m_heard).subspan(consumed - size, size));
        }
    } catch (...) {
        m_heard.erase(m_heard.begin(), m_heard.begin() + qsizetype(consumed));
        throw;
    }
    m_heard.erase(m_heard.begin(), m_heard.begin() + qsizetype(consumed));
}

QString Nemotron::read()
{
    const auto size = std::size_t(m_meta.chunkMelFrames * NemotronMel::hop);
    // Takes the samples out first, so m_heard is empty even if a step throws.
    std::vector<float> rest = std::exchange(m_heard, {});
    if (!rest.empty()) {
        // A step needs a whole chunk, so silence fills a partial one.
        rest.resize(size, 0.0f);
        step(rest);
    }
    // One more chunk of silence follows, even when the audio ended exactly on a chunk. The last
    // chunk's extra mel frame reaches the encoder only through the tail of the next step, and
    // tokens the models give late can still come out. Without any audio no model runs and the text
    // stays empty.
    if (m_received > 0)
        step(std::vector<float>(size, 0.0f));
    return m_pieces.text(m_said);
}

// Takes exactly one chunk of chunkMelFrames × hop samples through the front end, the encoder and
// the decoder. Steps must run in audio order, because each depends on the caches, tail and tokens
// of the one before.
void Nemotron::step(std::span<const float> chunk)
{
    struct Ran {
        Nemotron& reader;
        ~Ran() { reader.m_ran = platform::ContinuousClock::shared().now(); }
    } ran { *this };

    const auto bands = std::size_t(NemotronMel::bands);
    const auto p = std::size_t(m_meta.preEncodeCache);
    const auto c = std::size_t(m_meta.chunkMelFrames);
    const auto total = std::size_t(m_meta.totalMelFrames);
    // The features lie band after band, `frames` values each, while the encoder's rows are `total`
    // wide; hence the different strides in the copies below.
    const std::vector<float> features = m_mel(chunk);
    const std::size_t frames = features.size() / bands; // C + 1

    // Frames past P + C keep the zeros they were made with.
    std::span<float> input = m_encoderInputs.at(mel).writableFloats();
    // Each row becomes the tail followed by the chunk's first C frames. With P = 2, C = 4 and a
    // total of 8, the tail fills 0 and 1, the chunk 2 to 5, and 6 and 7 stay zero.
    for (std::size_t b = 0; b < bands; ++b) {
        std::copy_n(m_tail.begin() + std::ptrdiff_t(b * p), p, input.begin() + std::ptrdiff_t(b * total));
        std::copy_n(features.begin() + std::ptrdiff_t(b * frames), c, input.begin() + std::ptrdiff_t(b * total + p));
    }
    platform::Features outputs = m_encoder.predict(m_encoderInputs);

    const MLArray& encoded = floatOutput(outputs, QStringLiteral("encoded"));
    // decode() indexes the values by encoderDim and T, so another shape would be read wrongly or
    // out of range.
    if (encoded.shape().size() != 3 || encoded.shape()[0] != 1 || encoded.shape()[1] != m_meta.encoderDim)
        throw MLError(QStringLiteral("the encoder's output \"encoded\" is not [1, %1, T]").arg(m_meta.encoderDim));
    // All three outputs are fetched and checked before the first is moved, so a bad one leaves the
    // old caches complete and not half replaced.
    MLArray& channel = output(outputs, QStringLiteral("cache_channel_out"), m_encoderInputs.at(cacheChannel));
    MLArray& time = output(outputs, QStringLiteral("cache_time_out"), m_encoderInputs.at(cacheTime));
    MLArray& length = output(outputs, QStringLiteral("cache_len_out"), m_encoderInputs.at(cacheLength));
    m_encoderInputs[cacheChannel] = std::move(channel);
    m_encoderInputs[cacheTime] = std::move(time);
    m_encoderInputs[cacheLength] = std::move(length);

    // The tail is the chunk's last P frames, the extra frame F − 1 included.
    for (std::size_t b = 0; b < bands; ++b)
        std::copy_n(
            features.begin() + std::ptrdiff_t(b * frames + frames - p), p, m_tail.begin() + std::ptrdiff_t(b * p));

    // Decoding comes last: if it throws, the caches and the tail already agree on the chunk just
    // consumed, and the next step can go on from them.
    decode(encoded);
}

// Greedy decoding: for each encoded frame the decoder runs again and again, each time fed the last
// token and its own state, until it gives the blank or reaches tokensPerFrame. No frames means no
// tokens.
void Nemotron::decode(const MLArray& encoded)
{
    const auto dim = std::size_t(m_meta.encoderDim);
    const auto times = std::size_t(encoded.shape()[2]);
    const std::vector<float>& values = encoded.floats();
    for (std::size_t t = 0; t < times; ++t) {
        std::span<float> frame = m_decoderInputs.at(encoderFrame).writableFloats();
        // Gathers one time step from a layout that stores all times of a dimension together. With
        // T = 3, dimension 2 at time 1 is value 2 × 3 + 1 = 7.
        for (std::size_t i = 0; i < dim; ++i)
            frame[i] = values[i * times + t];
        // The cap ensures the loop ends even if the model never gives a blank for this frame.
        for (int emitted = 0; emitted < tokensPerFrame; ++emitted) {
            m_decoderInputs[token] = MLArray::ints({ 1, 1 }, { m_last });
            platform::Features outputs = m_decoder.predict(m_decoderInputs);
            const std::vector<float>& logits = floatOutput(outputs, QStringLiteral("logits")).floats();
            if (logits.empty())
                throw MLError(QStringLiteral("the prediction network gave no logits"));
            MLArray& h = output(outputs, QStringLiteral("h_out"), m_decoderInputs.at(hIn));
            MLArray& c = output(outputs, QStringLiteral("c_out"), m_decoderInputs.at(cIn));
            // The index of the largest logit is the token id; on a tie the lowest index wins, so {
            // 0.1, 2.0, 2.0 } gives 1.
            const auto id = qint32(std::max_element(logits.begin(), logits.end()) - logits.begin());
            // A blank only moves on to the next frame. Leaving before the moves below keeps the
            // states and m_last as the last real token left them, so a blank never enters the
            // decoder's history.
            if (id == m_meta.blankIdx)
                break;
            m_said.push_back(id);
            // State and token advance together, and they stay in place across frames and chunks,
            // so a word may continue over a chunk's edge.
            m_decoderInputs[hIn] = std::move(h);
            m_decoderInputs[cIn] = std::move(c);
            m_last = id;
        }
    }
}

} // namespace veltrin
