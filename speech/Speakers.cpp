/*
 * Runs the diarizer and the embedder for one take at a time and turns the take into a decision
 * about whose voice each channel is. Public calls queue their work on m_queue, so the models, take
 * and profile need no lock; only the opened flag is shared with callers and has one. begin() makes
 * the take, hear() feeds it and end() settles it, with call() and voice() lent to the stream as
 * its two models. The decision is released before teach() updates the profile, so a waiting caller
 * is not held up by it.
 */
#include "speech/Speakers.hpp"

#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/RunOn.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/ml/Model.hpp"
#include "speech/EmbedderFeatures.hpp"
#include "speech/SpeakerError.hpp"
#include "speech/Spectrum.hpp"

#include <algorithm>
#include <cmath>

namespace veltrin {

namespace {

constexpr int width = SpeakerCache::width;
constexpr int channels = SpeakerFilter::channels;
constexpr int fewestFeatures = 3; // embedder frames a voice needs
constexpr int shortestFeed = 32; // embedder frames it takes, at least and at most
constexpr int longestFeed = 3000;
constexpr int warmSamples = 16000;

QString function(int length)
{
    return QStringLiteral("t") + QString::number(length);
}

// A probability as the rules compare it: in [0, 1], NaN as 0.
float probability(float value)
{
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

} // namespace

struct Speakers::Models {
    platform::Model diarizer;
    platform::Model embedder;
};

std::optional<SpeakerFilter::Decision> Deciding::wait(std::chrono::milliseconds timeout)
{
    // A successful wait uses up the one permit, which is released only after m_decision is
    // written, so the read below needs no lock.
    if (!m_made.try_acquire_for(timeout))
        return std::nullopt;
    return m_decision;
}

Speakers::Speakers(platform::Defaults& defaults, platform::ContinuousClock& clock)
    : m_defaults(defaults)
    , m_clock(clock)
    , m_spectrum(std::make_unique<Spectrum>())
    , m_ran(clock.now())
{
    if (const std::optional<QByteArray> stored = m_defaults.data(profileKey))
        m_profile = SpeakerFilter::Voice::decoded(*stored);
}

// Defined here because the unique pointers need Models and Spectrum complete to delete them, and
// the header only declares both.
Speakers::~Speakers() = default;

bool Speakers::isOpened() const
{
    const std::lock_guard lock(m_openedLock);
    return m_opened;
}

void Speakers::setOpened(bool opened)
{
    const std::lock_guard lock(m_openedLock);
    m_opened = opened;
}

QCoro::Task<> Speakers::open(QString folder)
{
    auto body = [this, folder = std::move(folder)] { load(folder); };
    co_await platform::runOn(m_queue, std::move(body));
}

void Speakers::load(const QString& folder)
{
    if (isOpened())
        return;
    const auto path = [&folder](const char* name) { return folder + QLatin1Char('/') + QLatin1String(name); };
    platform::Model diarizer = platform::Model::load(path("Diarizer.mlmodelc"), platform::ComputeUnits::accelerated);
    // Checked up front, so that a missing function fails open() and not a take long enough to need
    // it.
    for (const int length : lengths) {
        if (!diarizer.description().function(function(length)))
            throw platform::MLError(QStringLiteral("the diarizer has no function \"%1\"").arg(function(length)));
    }
    platform::Model embedder = platform::Model::load(path("Embedder.mlmodelc"), platform::ComputeUnits::accelerated);
    m_models = std::make_unique<Models>(Models { std::move(diarizer), std::move(embedder) });
    m_tables = SpeakerTables::read(folder);
    // The flag is set last: when warming throws, begin() goes on refusing takes.
    warm();
    setOpened(true);
}

void Speakers::close()
{
    // Cleared at once so that begin() refuses from now on, and again on the queue, because a
    // load() queued earlier may set it in between.
    setOpened(false);
    m_queue.async([this] {
        setOpened(false);
        m_models.reset();
    });
}

void Speakers::forget()
{
    m_queue.async([this] {
        m_profile.reset();
        m_defaults.remove(profileKey);
    });
}

void Speakers::warm()
{
    // Each length is a function of its own, so each is run once, on zeros.
    for (const int length : lengths)
        (void)call(std::vector<float>(std::size_t(length) * width, 0.0f), length);
    (void)voice(std::vector<float>(warmSamples, 0.0f));
}

std::vector<float> Speakers::call(std::span<const float> embeds, int rows)
{
    // Stamps the time on every way out, a throw included, as begin() measures idleness from the
    // last call, not the last success.
    struct Stamp {
        Speakers& speakers;
        ~Stamp() { speakers.m_ran = speakers.m_clock.now(); }
    } stamp { *this };

    // The smallest function that fits: 23 rows use 64, 65 use 128 and 191 use 192. This relies on
    // lengths being in ascending order.
    const auto length = std::ranges::find_if(lengths, [rows](int length) { return rows <= length; });
    if (length == lengths.end())
        throw SpeakerError(SpeakerError::Code::featureUnsupported,
            QStringLiteral("the diarizer takes at most %1 rows, not %2").arg(lengths.back()).arg(rows));
    if (!m_models)
        throw SpeakerError(SpeakerError::Code::featureUnsupported, QStringLiteral("the diarizer is closed"));
    const int l = *length;
    std::vector<float> packed(embeds.begin(), embeds.end());
    packed.resize(std::size_t(l) * width, 0.0f);
    std::vector<float> mask(std::size_t(l), 0.0f);
    // Marks the real rows; the zero rows that pad the input up to the function's length stay 0.
    std::fill_n(mask.begin(), rows, 1.0f);
    const platform::Features outputs = m_models->diarizer.predict(function(l),
        {
            { QStringLiteral("packed"), platform::MLArray::halves({ 1, l, width }, std::move(packed)) },
            { QStringLiteral("mask"), platform::MLArray::halves({ 1, l }, std::move(mask)) },
        });

    const auto found = outputs.find(QStringLiteral("probs"));
    if (found == outputs.end())
        throw platform::MLError(QStringLiteral("the diarizer gave no \"probs\""));
    const std::vector<qint64>& shape = found->second.shape();
    if (shape.size() < 3 || shape[1] < rows || shape[2] < channels)
        throw platform::MLError(QStringLiteral("the diarizer's \"probs\" have too few rows or channels"));
    // probs[0, r, c], the array being row-major.
    qint64 rowStride = 1;
    // Any axes after the channels count towards the strides, and their first element is read.
    // Shape [1, 64, 8] gives a row stride of 8 and a channel stride of 1; [1, 64, 8, 2] gives 16
    // and 2.
    for (std::size_t axis = 2; axis < shape.size(); ++axis)
        rowStride *= shape[axis];
    const qint64 channelStride = rowStride / shape[2];
    const std::vector<float>& values = found->second.floats();
    std::vector<float> result(std::size_t(rows) * channels);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < channels; ++c)
            result[std::size_t(r * channels + c)] = probability(values[std::size_t(r * rowStride + c * channelStride)]);
    }
    return result;
}

std::optional<std::vector<float>> Speakers::voice(std::span<const float> samples)
{
    if (!m_models)
        return std::nullopt;
    const std::vector<float> features = EmbedderFeatures::of(samples, *m_spectrum);
    constexpr int bands = EmbedderFeatures::bands;
    const int count = int(features.size() / bands);
    if (count < fewestFeatures)
        return std::nullopt;
    std::vector<float> feed;
    int used = std::min(count, longestFeed);
    if (count < shortestFeed) {
        // Repeated whole until it is long enough.
        while (int(feed.size()) < shortestFeed * bands)
            feed.insert(feed.end(), features.begin(), features.end());
        used = shortestFeed;
    } else {
        feed = features;
    }
    feed.resize(std::size_t(used) * bands);
    const platform::Features outputs = m_models->embedder.predict(
        { { QStringLiteral("feats"), platform::MLArray::floats({ 1, used, bands }, std::move(feed)) } });
    const auto found = outputs.find(QStringLiteral("embs"));
    if (found == outputs.end())
        throw platform::MLError(QStringLiteral("the embedder gave no \"embs\""));
    std::vector<float> vector = found->second.floats();
    double sum = 0;
    for (const float value : vector)
        sum += double(value) * value;
    // The small term keeps an all-zero vector at zero instead of dividing it by zero.
    const float length = float(std::sqrt(sum) + 1e-9);
    for (float& value : vector)
        value /= length;
    return vector;
}

bool Speakers::begin()
{
    // An absent switch compares unequal to false, so the filter is on unless it was turned off.
    if (!isOpened() || m_defaults.boolean(key) == false)
        return false;
    m_queue.async([this] {
        if (m_clock.now() - m_ran > idle) {
            try {
                warm();
            } catch (...) {
                // The take's own calls report what is wrong.
            }
        }
        // Replaces a take that was never finished. The stream keeps a reference to m_tables, not a
        // copy.
        m_take.emplace(m_tables);
    });
    return true;
}

void Speakers::hear(std::vector<float> samples)
{
    m_queue.async([this, samples = std::move(samples)] {
        // Samples that arrive without a take are dropped.
        if (!m_take)
            return;
        m_take->hear(samples, *m_spectrum,
            { [this](std::span<const float> embeds, int rows) { return call(embeds, rows); },
                [this](std::span<const float> samples) { return voice(samples); } });
    });
}

std::shared_ptr<Deciding> Speakers::finish()
{
    auto deciding = std::make_shared<Deciding>();
    m_queue.async([this, deciding] { end(*deciding); });
    return deciding;
}

void Speakers::end(Deciding& deciding)
{
    std::optional<SpeakerStream::Settled> settled;
    if (m_take) {
        try {
            settled = m_take->settle(*m_spectrum,
                { [this](std::span<const float> embeds, int rows) { return call(embeds, rows); },
                    [this](std::span<const float> samples) { return voice(samples); } },
                m_profile);
        } catch (...) {
            // Without a settled take every word is kept and nothing is taught.
        }
    }
    // Without a take, or when settling threw, the decision is the empty one; it is still released,
    // so the waiter does not sit out its timeout.
    deciding.m_decision = settled ? SpeakerFilter::Decision { settled->take.probabilities, settled->owner }
                                  : SpeakerFilter::Decision {};
    deciding.m_made.release();
    if (settled)
        teach(settled->take);
    // Only after teach(), which may still read the take's samples.
    m_take.reset();
}

void Speakers::teach(const SpeakerFilter::Take& take)
{
    const std::optional<int> teacher = SpeakerFilter::teacher(take);
    if (!teacher)
        return;
    std::optional<SpeakerFilter::Voice> voice = take.voices[std::size_t(*teacher)];
    // The teacher channel may have come out of settling without a voice; then its own rows are
    // embedded now, and their number goes into the voice beside the vector.
    if (!voice) {
        const std::vector<int> rows = SpeakerFilter::frames(*teacher, take.probabilities);
        try {
            if (std::optional<std::vector<float>> vector = this->voice(m_take->samples(rows)))
                voice = SpeakerFilter::Voice { std::move(*vector), int(rows.size()) };
        } catch (...) {
            // An embedding that fails teaches nothing.
        }
    }
    if (!voice)
        return;
    // None means that this voice does not change the profile, and the stored copy stays as it is.
    if (std::optional<SpeakerFilter::Voice> taught = SpeakerFilter::taught(m_profile, *voice)) {
        m_profile = std::move(taught);
        // A profile the defaults cannot write stays in memory for this run.
        (void)m_defaults.set(profileKey, m_profile->encoded());
    }
}

} // namespace veltrin
