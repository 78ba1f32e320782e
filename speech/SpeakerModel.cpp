/*
 * Merges two things into the one state the settings show: what the model layer reports about the
 * files, and m_opening, which tracks loading them into the speaker filter. A change to either goes
 * through update(), which stores and signals real differences. download() fetches the files if
 * needed and hands over to open() in a task of its own; close() and remove() undo that. The
 * coroutines test a QPointer after waiting, since the object may be gone by then.
 */
#include "speech/SpeakerModel.hpp"

#include "core/AppEnvironment.hpp"
#include "models/ErrorField.hpp"
#include "models/Leftovers.hpp"
#include "models/Model.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/ml/Features.hpp"
#include "speech/SpeakerError.hpp"
#include "speech/Speakers.hpp"

#include <QPointer>
#include <QThreadPool>

namespace veltrin {

namespace {

// The "error" field: the filter's own errors and the model layer's by
// their domains, the rest as the downloads write them.
QString errorOf(const std::exception_ptr& error)
{
    try {
        // Rethrowing lets the handlers sort the error by type; the first match wins, so the
        // catch-all stays last.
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
{
    update();
    connect(&m_services.model, &Model::stateChanged, this, &SpeakerModel::update);
}

void SpeakerModel::update()
{
    ModelState state(m_services.model.state(), m_opening);
    // A fixed fraction of 0 makes successive progress reports compare equal, so they end at the
    // check below without a signal.
    if (state.phase() == ModelState::Phase::downloading)
        state = ModelState::downloading(0);
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void SpeakerModel::setOpening(ModelState::Opening opening)
{
    m_opening = opening;
    update();
}

void SpeakerModel::setOn(bool on)
{
    if (on == m_on)
        return;
    // Set before the signal and the task, because download() returns at once while m_on is false.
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

void SpeakerModel::logLoadFailure(const std::exception_ptr& error)
{
    m_services.telemetry.log(TelemetrySink::Level::error, QStringLiteral("model load failed"),
        { { QStringLiteral("model"), model }, { QStringLiteral("error"), errorOf(error) } });
}

QCoro::Task<> SpeakerModel::download()
{
    if (!m_on)
        co_return;
    Model& model = m_services.model;
    if (!model.isOnDisk()) {
        const QPointer<SpeakerModel> self(this);
        // Never throws: a failure is in the model's state, and logged.
        co_await model.download();
        // Failed, or switched off meanwhile: on disk, not opened.
        if (!self || !model.isOnDisk() || !m_on)
            co_return;
    }
    if (m_opening == ModelState::Opening::closed) {
        // Leaving closed before the task starts keeps a second download() call from loading the
        // models twice.
        setOpening(ModelState::Opening::opening);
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
        const std::optional<QString>& folder = m_services.model.folder();
        co_await m_services.speakers.open(folder.value_or(SpeakerModel::folder()));
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is only stored above, so this check precedes the use of members on either path.
    if (!self)
        co_return;
    if (failure) {
        logLoadFailure(failure);
        setOpening(ModelState::Opening::closed);
        // With the files gone, the next download() fetches them again instead of loading the same
        // ones.
        m_services.model.remove();
        co_return;
    }
    if (!m_on) {
        // Switched off while it loaded: takes would not use the models.
        m_services.speakers.close();
        setOpening(ModelState::Opening::closed);
        co_return;
    }
    // close() or remove() may have run during the load; the state they set must not be overwritten
    // with open.
    if (m_opening != ModelState::Opening::opening || !m_services.model.isOnDisk())
        co_return;
    setOpening(ModelState::Opening::open);
    // Earlier releases go only once this one has loaded. The job captures nothing, so it does not
    // depend on this object's lifetime.
    QThreadPool::globalInstance()->start(
        [] { Leftovers::dropEarlierReleases(QStringLiteral("diarize"), release); }, QThread::LowPriority);
}

void SpeakerModel::close()
{
    setOpening(ModelState::Opening::closed);
    m_services.speakers.close();
}

void SpeakerModel::remove()
{
    close();
    m_services.speakers.forget();
    m_services.model.remove();
}

} // namespace veltrin
