#include "speech/AudioRecognition.hpp"

#include "models/Routing.hpp"
#include "platform/concurrency/Continuation.hpp"
#include "platform/concurrency/RunOn.hpp"
#include "platform/core/Log.hpp"
#include "platform/dsp/Resampler.hpp"
#include "speech/Parakeet.hpp"
#include "window/preferences/Vocabulary.hpp"

#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace veltrin {

namespace {

// A reader whose models have not run for longer than this is warmed first.
constexpr std::chrono::seconds idle { 5 };
constexpr int capturedChannels = 1;

const platform::Log& log()
{
    static const platform::Log log(QStringLiteral("speech"));
    return log;
}

void ignore(const char* what, const std::exception& error)
{
    log().debug(QStringLiteral("%1 failed, ignored: %2").arg(QLatin1StringView(what), QString::fromUtf8(error.what())));
}

} // namespace

std::unique_ptr<Reader> AudioRecognition::reader(
    const QString& folder, platform::ComputeUnits units, Engine engine, const QString& name)
{
    switch (engine.value) {
    case Engine::parakeet:
        return std::make_unique<Parakeet>(folder, name, std::make_shared<const Parakeet::Graphs>(folder, units));
    case Engine::nemotron:
        break;
    }
    throw std::runtime_error("there is no reader for the engine \"" + engine.rawValue().toStdString() + '"');
}

struct AudioRecognition::Building {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0; // guarded by mutex
};

AudioRecognition::AudioRecognition(Build build)
    : m_build(std::move(build))
    , m_building(std::make_shared<Building>())
{
}

AudioRecognition::~AudioRecognition()
{
    // Every call made before has begun on the worker, so each use() has started its build.
    m_queue.sync([] {});
    std::unique_lock lock(m_building->mutex);
    m_building->ended.wait(lock, [this] { return m_building->running == 0; });
}

QCoro::Task<std::unique_ptr<Reader>> AudioRecognition::built(Build build, QString folder, platform::ComputeUnits units,
    Engine engine, QString name, bool warmed, std::shared_ptr<Building> building)
{
    if (building) {
        const std::lock_guard lock(building->mutex);
        ++building->running;
    }
    platform::Continuation<std::unique_ptr<Reader>> done;
    QThreadPool::globalInstance()->start([done, build, folder, units, engine, name, warmed, building]() mutable {
        try {
            std::unique_ptr<Reader> reader = build(folder, units, engine, name);
            if (warmed)
                reader->warm();
            done.resume(std::move(reader));
        } catch (...) {
            done.fail(std::current_exception());
        }
        if (building) {
            const std::lock_guard lock(building->mutex);
            --building->running;
            building->ended.notify_all();
        }
    });
    co_return co_await done;
}

QCoro::Task<> AudioRecognition::open()
{
    auto body = [this] { opened(); };
    co_await platform::runOn(m_queue, std::move(body));
}

QCoro::Task<> AudioRecognition::hear(QByteArray audio)
{
    auto body = [this, audio = std::move(audio)] { heard(audio); };
    co_await platform::runOn(m_queue, std::move(body));
}

QCoro::Task<AudioRecognition::Reading> AudioRecognition::read()
{
    auto body = [this] { return finished(); };
    co_return co_await platform::runOn(m_queue, std::move(body));
}

QCoro::Task<bool> AudioRecognition::behind()
{
    auto body = [this] { return m_taking && m_waiting != nullptr; };
    co_return co_await platform::runOn(m_queue, std::move(body));
}

QCoro::Task<> AudioRecognition::use(QString folder, platform::ComputeUnits units, Engine engine, QString name)
{
    auto body = [this, folder = std::move(folder), units, engine, name = std::move(name)] {
        return install(folder, units, engine, name);
    };
    co_await platform::runOn(m_queue, std::move(body));
}

QCoro::Task<> AudioRecognition::reset()
{
    auto body = [this] { unload(); };
    co_await platform::runOn(m_queue, std::move(body));
}

QCoro::Task<> AudioRecognition::check(QString folder, platform::ComputeUnits units, Engine engine, Build build)
{
    (void)co_await built(std::move(build), std::move(folder), units, engine, QString(), true, nullptr);
}

void AudioRecognition::opened()
{
    m_converter.reset();
    m_converterFailed = false;
    m_taking = true;
    if (m_waiting)
        m_loaded = std::move(m_waiting);
    if (!m_loaded)
        return;
    m_loaded->forget();
    m_loaded->learn(Vocabulary::favoured());
    m_loaded->prompt(Routing::prompt());
    warmIfIdle();
}

void AudioRecognition::heard(const QByteArray& audio)
{
    if (audio.isEmpty() || !m_loaded)
        return;
    const std::optional<std::vector<float>> samples = resampled(audio);
    if (!samples)
        return;
    warmIfIdle();
    try {
        m_loaded->hear(*samples);
    } catch (const std::exception& error) {
        ignore("hearing", error);
    }
}

AudioRecognition::Reading AudioRecognition::finished()
{
    if (!m_loaded) {
        m_taking = false;
        return {};
    }
    Reader& reader = *m_loaded;
    if (const std::optional<std::vector<float>> rest = resampled({}); rest && !rest->empty()) {
        try {
            reader.hear(*rest);
        } catch (const std::exception& error) {
            ignore("hearing", error);
        }
    }
    m_taking = false;
    QString heard;
    try {
        heard = reader.read();
    } catch (const std::exception& error) {
        ignore("reading", error);
        heard = reader.settled();
    }
    const QString text = heard;
    reader.forget();
    return { text.trimmed(), heard.trimmed(), reader.model() };
}

QCoro::Task<> AudioRecognition::install(QString folder, platform::ComputeUnits units, Engine engine, QString name)
{
    const std::optional<QString> previous = m_asked;
    m_asked = folder;
    std::unique_ptr<Reader> fresh;
    try {
        fresh = co_await built(m_build, folder, units, engine, name, false, m_building);
        fresh->warm();
    } catch (...) {
        if (m_asked == folder)
            m_asked = previous;
        throw;
    }
    if (m_asked != folder)
        co_return;
    if (m_taking) {
        m_waiting = std::move(fresh);
    } else {
        m_loaded = std::move(fresh);
        m_waiting.reset();
    }
}

void AudioRecognition::unload()
{
    m_asked.reset();
    m_loaded.reset();
    m_waiting.reset();
    m_converter.reset();
    m_converterFailed = false;
    m_taking = false;
}

void AudioRecognition::warmIfIdle()
{
    if (platform::ContinuousClock::shared().now() - m_loaded->ran() <= idle)
        return;
    try {
        m_loaded->warm();
    } catch (const std::exception& error) {
        ignore("warming", error);
    }
}

std::optional<std::vector<float>> AudioRecognition::resampled(const QByteArray& audio)
{
    if (!m_converter && !m_converterFailed) {
        try {
            m_converter = std::make_unique<platform::Resampler>();
        } catch (const platform::ResampleError& error) {
            ignore("making the resampler", error);
            m_converterFailed = true;
        }
    }
    if (!m_converter)
        return std::nullopt;
    try {
        if (audio.isEmpty())
            return m_converter->flush();
        // An odd last byte is no sample.
        std::vector<qint16> samples(std::size_t(audio.size() / 2 / capturedChannels));
        std::memcpy(samples.data(), audio.constData(), samples.size() * sizeof(qint16));
        return m_converter->convert(samples);
    } catch (const platform::ResampleError& error) {
        ignore("resampling", error);
        return std::nullopt;
    }
}

} // namespace veltrin
