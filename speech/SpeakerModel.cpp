#include "speech/SpeakerModel.hpp"

#include "core/AppEnvironment.hpp"
#include "models/ErrorField.hpp"
#include "models/Leftovers.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/ml/Features.hpp"
#include "platform/system/Files.hpp"
#include "speech/SpeakerError.hpp"
#include "speech/Speakers.hpp"

#include <QPointer>
#include <QThreadPool>

namespace veltrin {

namespace {

void removeQuietly(const QString& path)
{
    try {
        if (platform::Files::exists(path))
            platform::Files::removeTree(path);
    } catch (const std::exception&) {
        // It cannot go: the state says missing regardless, and the next
        // download replaces what is left.
    }
}

// The "error" field: the filter's own errors and the model layer's by
// their domains, the rest as the downloads write them.
QString errorOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SpeakerError& failure) {
        return failure.field();
    } catch (const platform::MLError&) {
        return QStringLiteral("ml 1");
    } catch (...) {
        return errorField(error);
    }
}

} // namespace

QString SpeakerModel::folder()
{
    return AppEnvironment::supportDirectory() + QLatin1Char('/') + release;
}

QStringList SpeakerModel::releases()
{
    return Leftovers::speakerReleases();
}

SpeakerModel::SpeakerModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_on(services.defaults.boolean(Speakers::key).value_or(true))
    , m_state(platform::Files::exists(folder()) ? State::downloaded : State::missing)
{
}

void SpeakerModel::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void SpeakerModel::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    (void)m_services.defaults.set(Speakers::key, on);
    Q_EMIT isOnChanged();
    if (on)
        platform::spawn([self = QPointer(this)](std::stop_token) -> QCoro::Task<> {
            if (self)
                co_await self->download();
        });
    else
        close();
}

void SpeakerModel::logFailure(const QString& message, const std::exception_ptr& error, std::optional<double> done)
{
    TelemetrySink::Properties fields { { QStringLiteral("model"), model },
        { QStringLiteral("error"), errorOf(error) } };
    if (done)
        fields.emplace(QStringLiteral("done"), TelemetrySink::Value::real(*done));
    m_services.telemetry.log(TelemetrySink::Level::error, message, std::move(fields));
}

QCoro::Task<> SpeakerModel::download()
{
    if (!m_on)
        co_return;
    if (m_state == State::missing) {
        setState(State::downloading);
        const QPointer<SpeakerModel> self(this);
        std::exception_ptr failure;
        try {
            co_await m_services.downloader.fetch(
                Downloader::Kind::diarize, model, folder(), std::nullopt, [](double) {}, {});
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            logFailure(QStringLiteral("model download failed"), failure,
                m_services.downloader.resumable(folder()).value_or(0.0));
            setState(State::missing);
            co_return;
        }
        setState(State::downloaded);
        // Switched off meanwhile: on disk, not opened.
        if (!m_on)
            co_return;
    }
    if (m_state == State::downloaded) {
        setState(State::loading);
        platform::spawn([self = QPointer(this)](std::stop_token) -> QCoro::Task<> {
            if (self)
                co_await self->open();
        });
    }
}

QCoro::Task<> SpeakerModel::open()
{
    const QPointer<SpeakerModel> self(this);
    std::exception_ptr failure;
    try {
        co_await m_services.speakers.open(folder());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        logFailure(QStringLiteral("model load failed"), failure, std::nullopt);
        removeQuietly(folder());
        setState(State::missing);
        co_return;
    }
    if (!m_on) {
        // Switched off while it loaded: takes would not use the models.
        m_services.speakers.close();
        if (m_state == State::loading)
            setState(State::downloaded);
        co_return;
    }
    if (m_state != State::loading)
        co_return;
    setState(State::ready);
    QThreadPool::globalInstance()->start(
        [] { Leftovers::dropEarlierReleases(QStringLiteral("diarize"), release); }, QThread::LowPriority);
}

void SpeakerModel::close()
{
    if (m_state == State::loading || m_state == State::ready)
        setState(State::downloaded);
    m_services.speakers.close();
}

void SpeakerModel::remove()
{
    close();
    m_services.speakers.forget();
    removeQuietly(folder());
    removeQuietly(folder() + QStringLiteral(".partial"));
    setState(State::missing);
}

} // namespace veltrin
