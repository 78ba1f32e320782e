/*
 * Joins the model's download state, the user's setting and the runtime's opening into one state
 * for observers. Switching the setting on starts a download, which queues an open once the files
 * are on disk; switching it off queues a close. Opens and closes form a chain in which each job
 * first joins the one before. Work that waits may find the setting changed or the holder destroyed
 * on resuming, so conditions are tested again then.
 */
#include "formatting/FormatModel.hpp"

#include "models/Leftovers.hpp"
#include "models/Model.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Defaults.hpp"
#include "store/Language.hpp"

#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>

namespace veltrin {

FormatModel::FormatModel(Model& model, Formatting& formatting, platform::Defaults& defaults, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_formatting(formatting)
    , m_defaults(defaults)
{
    // A setting never stored counts as on; format() treats it the same way.
    m_on = m_defaults.boolean(key).value_or(true);
    m_state = ModelState(m_model.state(), m_opening);
    connect(&m_model, &Model::stateChanged, this, &FormatModel::update);
}

void FormatModel::update()
{
    const ModelState state(m_model.state(), m_opening);
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void FormatModel::setOpening(ModelState::Opening opening)
{
    // Must be stored before update(), which builds the new state from it.
    m_opening = opening;
    update();
}

void FormatModel::setOn(bool on)
{
    if (on == m_on)
        return;
    // Stored and saved before the signal, so that its receivers already read the new value.
    m_on = on;
    m_defaults.set(key, on);
    Q_EMIT onChanged();
    if (!on) {
        close();
    } else {
        (void)platform::spawn(platform::MainQueue::shared(), [self = QPointer(this)](std::stop_token) -> QCoro::Task<> {
            if (self)
                co_await self->download();
        });
    }
}

void FormatModel::setWaitsFor(std::function<bool()> condition)
{
    // Downloads already waiting are woken, as the new condition may hold where the old one did
    // not.
    m_waitsFor = std::move(condition);
    recheck();
}

void FormatModel::recheck()
{
    // The list is emptied before anyone is resumed: a waiter whose condition still fails adds
    // itself again, which would change the list under the loop.
    for (auto& waiting : std::exchange(m_waiting, {}))
        waiting.resume();
}

QCoro::Task<> FormatModel::until(std::function<bool()> condition)
{
    while (!condition()) {
        platform::Continuation<> changed;
        m_waiting.push_back(changed);
        co_await changed;
    }
}

void FormatModel::serially(std::function<QCoro::Task<>()> job)
{
    // The job needs its own copy of its predecessor, because m_last is replaced by the new task.
    auto previous = m_last;
    m_last = JoinableTask::start([previous, job = std::move(job)](std::stop_token) -> QCoro::Task<> {
        if (previous)
            co_await JoinableTask::join(previous);
        co_await job();
    });
}

void FormatModel::queueOpen()
{
    serially([self = QPointer(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->open();
    });
}

QCoro::Task<> FormatModel::download()
{
    QPointer self(this);
    co_await until([this] { return m_waitsFor(); });
    // The setting may have been switched off during the wait.
    if (!self || !m_on)
        co_return;
    // Never throws: a failure is in the model's state, and logged.
    co_await m_model.download();
    // The model's download reports no failure here, so the files on disk decide. The setting is
    // left for open() to test when its turn comes.
    if (self && m_model.isOnDisk())
        queueOpen();
}

QCoro::Task<> FormatModel::open()
{
    using Opening = ModelState::Opening;
    // Tested when the job runs, not when it was queued; a second open queued behind a successful
    // one ends here.
    if (!m_on || !m_model.isOnDisk() || m_opening != Opening::closed)
        co_return;
    QPointer self(this);
    setOpening(Opening::opening);
    std::exception_ptr failure;
    try {
        co_await m_model.open([formatting = &m_formatting](QString folder, platform::ComputeUnits) -> QCoro::Task<> {
            co_await formatting->open(folder);
        });
    } catch (...) {
        // Only noted here, as the holder may be gone; it is acted on after the test of `self`.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // The close that this queues joins the present job, so it runs only after this one
        // returns. Waiting for it here would never end.
        remove();
        co_return;
    }
    // close() resets m_opening at once, even during a load. If the setting goes off and on again
    // meanwhile, m_on is true but m_opening is closed: this load is undone below, and the open
    // queued later starts afresh.
    if (m_on && m_opening == Opening::opening && m_model.isOnDisk()) {
        setOpening(Opening::open);
        QThreadPool::globalInstance()->start(
            [] { Leftovers::dropEarlierReleases(QStringLiteral("format"), release, Leftovers::folder()); });
    } else {
        // Closed within this job, so that the next one in the chain finds the runtime closed.
        co_await m_formatting.close();
    }
}

void FormatModel::close()
{
    setOpening(ModelState::Opening::closed);
    // The job runs on a later turn: by then this holder, and the runtime the
    // composition root destroys right after it, may be gone.
    serially([self = QPointer(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->m_formatting.close();
    });
}

void FormatModel::remove()
{
    close();
    m_model.remove();
}

Formatting::Duration FormatModel::budget(const QString& text)
{
    // Empty parts are skipped, so an empty text has 0 words and gets 1 s; 200 words get 1.6 s.
    const auto words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size();
    return std::chrono::seconds(1) + std::chrono::milliseconds(3) * words;
}

QString FormatModel::unformatted(const QString& text)
{
    return Language::fullWidth(text);
}

QCoro::Task<Formatting::Result> FormatModel::format(QString text)
{
    const QString adjusted = unformatted(text);
    // Compares an optional: an unset value is not equal to false, so formatting goes ahead.
    if (m_defaults.boolean(key) == false)
        co_return Formatting::Result { adjusted, std::nullopt };
    co_return co_await m_formatting.format(adjusted, budget(adjusted));
}

} // namespace veltrin
