/*
 * Keeps one model kind in step with routing. follow() reads the choice and starts a move when it
 * differs from the current model; move() downloads and opens it, looping until the two agree, a
 * step fails or the follower is stopped. m_chosen can change during a co_await, so it is read
 * again after the wait. m_loop marks the running move, and tidy(), a task of its own, uses the
 * same fields to spare what is in use.
 */
#include "models/Following.hpp"

#include "core/AppEnvironment.hpp"
#include "models/JoinableTask.hpp"
#include "models/Leftovers.hpp"
#include "models/PersonalReleases.hpp"
#include "models/Routing.hpp"
#include "models/VideoReleases.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Notifications.hpp"

#include <QFileInfo>
#include <QPointer>

namespace veltrin {
namespace {

QCoro::Task<> nothing(Model&)
{
    co_return;
}

QCoro::Task<> atOnce()
{
    co_return;
}

} // namespace

Following::Following(ModelKind kind, Models& models, QObject* parent)
    : QObject(parent)
    , read(nothing)
    , fellBack([](Model&) {})
    , quiet(atOnce)
    , m_kind(kind)
    , m_models(models)
{
    // Set directly rather than through follow(), so construction emits no signal, tidies nothing
    // and starts no move.
    const auto routed = m_models.routing().chosen(kind);
    m_chosen = routed ? &m_models(*routed, kind) : nullptr;
    // Bound to this object: a notification after it is gone does nothing.
    platform::Notifications::center().observe(Routing::changed(), this, [this](const QVariantMap&) { follow(); });
}

Following::~Following() = default;

QStringList Following::families(ModelKind kind)
{
    if (kind == ModelKind::speech)
        return { QStringLiteral("audio"), QStringLiteral("nemotron") };
    return { QStringLiteral("video") };
}

void Following::setChosen(Model* model)
{
    if (model == m_chosen)
        return;
    m_chosen = model;
    Q_EMIT chosenChanged();
}

void Following::setCurrent(Model* model)
{
    if (model == m_current)
        return;
    m_current = model;
    Q_EMIT currentChanged();
}

void Following::start()
{
    m_started = true;
    follow();
}

QCoro::Task<> Following::download()
{
    start();
    const QPointer<Following> self(this);
    QPointer<Model> model = m_chosen;
    while (model) {
        // start() may have begun a move that downloads the same model; Model::download() lets both
        // wait for one task. If routing went from A to B meanwhile, the loop goes round for B.
        co_await model->download();
        if (!self || m_chosen == model)
            break;
        model = m_chosen;
    }
}

void Following::stop()
{
    m_started = false;
    setCurrent(nullptr);
}

void Following::follow()
{
    const auto routed = m_models.routing().chosen(m_kind);
    setChosen(routed ? &m_models(*routed, m_kind) : nullptr);
    startTidy();
    // While m_loop is set, the running move picks up a new m_chosen after its wait, so no second
    // task is needed.
    if (m_started && !m_loop && m_chosen && m_chosen != m_current) {
        // The task begins on a later turn, when the follower may be gone.
        m_loop = JoinableTask::start(
            [self = QPointer(this)](std::stop_token) { return self ? self->moveThenClear() : atOnce(); });
        Q_EMIT movingChanged();
    }
}

QCoro::Task<> Following::settled()
{
    if (const std::shared_ptr<JoinableTask> loop = m_loop)
        co_await JoinableTask::join(loop);
}

QCoro::Task<> Following::moveThenClear()
{
    co_await move();
    if (m_loop) {
        m_loop.reset();
        Q_EMIT movingChanged();
    }
}

QCoro::Task<> Following::move()
{
    // A follower stopped meanwhile (its models removed) opens and downloads
    // nothing more, however its last step ended.
    while (m_started && m_chosen && m_chosen != m_current) {
        Model* target = m_chosen;
        co_await target->download();
        if (!m_started)
            break; // stopped meanwhile: nothing opens, nothing downloads again
        if (m_chosen != target)
            continue;
        if (!target->isOnDisk()) {
            if (target->phase() == Model::Phase::missing)
                continue; // cancelled or removed meanwhile: again, while still chosen
            co_return; // the download failed
        }
        // Set before the wait so that a tidy running meanwhile spares this model, which is not
        // current yet.
        m_opening = target;
        bool opened = true;
        try {
            co_await read(*target);
        } catch (const std::exception&) {
            opened = false;
        }
        if (opened && !m_started) {
            m_opening = nullptr;
            break; // stopped while it opened: the owner let it go
        }
        if (opened) {
            setCurrent(target);
            m_opening = nullptr;
            continue;
        }
        // A failed opening matters only while the model is still chosen. fellBack() may lead to
        // another choice, so m_chosen is compared again: a new choice gets its own round, the same
        // one ends the move.
        if (m_chosen == target) {
            fellBack(*target);
            m_opening = nullptr;
            if (m_chosen == target)
                co_return; // the owner goes on with the model open before
            continue;
        }
        m_opening = nullptr;
    }
    // This tidy runs on a later turn, after moveThenClear() has reset m_loop, so it can reach the
    // sweep.
    startTidy();
}

void Following::startTidy()
{
    const QPointer<Following> self(this);
    platform::spawn(platform::MainQueue::shared(),
        [self](std::stop_token) -> QCoro::Task<> { return self ? self->tidy() : atOnce(); });
}

QStringList Following::inUse()
{
    QStringList folders;
    const auto add = [&](const std::optional<CatalogModel>& entry, ModelKind kind) {
        if (!entry)
            return;
        if (const auto& folder = m_models(*entry, kind).folder())
            folders.append(*folder);
    };
    // Other kinds count too, because a sweep measures the shared cache against the oldest folder
    // listed. Chosen and kept differ when the choice is personal.
    for (const ModelKind kind : allModelKinds) {
        add(m_models.routing().chosen(kind), kind);
        add(Model::kept(m_models.routing(), kind), kind);
    }
    folders.append(PersonalReleases::releases());
    folders.append(VideoReleases::releases());
    folders.append(Leftovers::speakerReleases());
    return folders;
}

QCoro::Task<> Following::tidy()
{
    // The owner's quiet may wait on another thread: a follower gone meanwhile cleans nothing.
    const QPointer<Following> self(this);
    co_await quiet();
    if (!self)
        co_return;
    const std::optional<CatalogModel> kept = Model::kept(m_models.routing(), m_kind);
    const QList<CatalogModel> listed = Model::list(m_models.routing().catalog(), m_kind);
    for (const CatalogModel& entry : listed) {
        if (entry.personal || (kept && entry.id == kept->id))
            continue;
        Model& model = m_models(entry, m_kind);
        // Spared even when routing no longer names it: the old model stays usable until the new
        // one has opened.
        if (&model == m_current || &model == m_opening)
            continue;
        if (model.hasDownload())
            model.cancelDownload();
        else if (model.isOnDisk())
            model.remove();
    }
    if (!m_chosen || m_chosen != m_current || m_loop)
        co_return;

    QStringList names;
    const auto addName = [&](const CatalogModel& entry) {
        if (const auto& folder = m_models(entry, m_kind).folder())
            names.append(QFileInfo(*folder).fileName());
    };
    // The kept model goes first because the search below takes the first match. With "audio-v3"
    // kept, the family "audio" keeps that folder, while "nemotron" falls to its first listed
    // entry, for example "nemotron-v1".
    if (kept)
        addName(*kept);
    for (const CatalogModel& entry : listed) {
        if (!entry.personal)
            addName(entry);
    }
    const QStringList folders = inUse();
    std::optional<QSet<QString>> graphs;
    if (m_kind == ModelKind::video)
        graphs = VideoReleases::graphNames();
    for (const QString& family : families(m_kind)) {
        QString keeping;
        // No match leaves `keeping` empty, and the sweep then deletes every release whose name
        // begins with the family.
        for (const QString& name : names) {
            if (name.startsWith(family)) {
                keeping = name;
                break;
            }
        }
        Leftovers::sweep(family, keeping, folders, graphs);
    }
}

} // namespace veltrin
