/*
 * Keeps the shared lip-reading reader loaded with the model the follower picks, and announces
 * changes to listeners. The follower calls back into `open`, which loads through `warm`; its
 * signals lead to `refresh`, which compares fresh values with those last announced. Loading is
 * asynchronous and can outlast both this object and a removal, so `open` checks after each wait
 * whether its result is still wanted.
 */
#include "lipreading/VideoModel.hpp"

#include "lipreading/VideoReader.hpp"
#include "models/CorruptFileError.hpp"
#include "models/VideoReleases.hpp"
#include "platform/system/Files.hpp"

#include <QPointer>

namespace veltrin {

namespace {

QCoro::Task<> nothing()
{
    co_return;
}

} // namespace

VideoModel::VideoModel(Models& models, VideoReader& reader, QObject* parent)
    : QObject(parent)
    , m_models(models)
    , m_reader(reader)
    , m_following(std::make_unique<Following>(ModelKind::video, models))
{
    const QPointer<VideoModel> self(this);
    // The follower may call after this object is gone; it then gets a coroutine that finishes
    // without doing anything.
    m_following->read = [self](Model& model) { return self ? open(self, model) : nothing(); };
    m_following->fellBack = [self](Model& model) {
        if (self && model.entry().personal && self->fellBack)
            self->fellBack();
    };
    // The new choice is watched as well as read, since its later state changes also alter
    // `state()`.
    connect(m_following.get(), &Following::chosenChanged, this, [this] {
        watch(m_following->chosen());
        refresh();
    });
    connect(m_following.get(), &Following::currentChanged, this, &VideoModel::refresh);
    connect(m_following.get(), &Following::movingChanged, this, &VideoModel::refresh);
    watch(m_following->chosen());
    // Taken before anyone can connect, so the first `refresh` emits only on a real difference.
    m_state = state();
    m_personal = personal();
    m_switching = switching();
    if (const Model* chosen = m_following->chosen(); chosen && chosen->isOnDisk())
        m_following->start();
}

VideoModel::~VideoModel() = default;

ModelState VideoModel::state() const
{
    return ModelState::of(*m_following);
}

std::optional<QString> VideoModel::personal() const
{
    const Model* current = m_following->current();
    return current && current->entry().personal ? std::optional(current->id()) : std::nullopt;
}

bool VideoModel::switching() const
{
    // Moving with no current model is a first load, not a switch.
    return m_following->moving() && m_following->current();
}

QCoro::Task<> VideoModel::download()
{
    co_await m_following->download();
}

void VideoModel::remove()
{
    for (const auto& [id, model] : m_models.all()) {
        if (model->kind() == ModelKind::video)
            model->remove();
    }
    try {
        platform::Files::removeTree(VideoReleases::folder());
    } catch (const std::exception&) {
        // No personal releases, or they cannot go: the models are gone regardless.
    }
    // An `open` still waiting can fill the reader after this; its own check then finds the
    // follower stopped and empties it again.
    m_reader.forget();
    m_following->stop();
}

QCoro::Task<> VideoModel::open(QPointer<VideoModel> self, Model& model)
{
    // A switch between models trails behind the takes the current one serves.
    const platform::TaskPriority priority
        = self->m_following->current() ? platform::TaskPriority::utility : platform::TaskPriority::userInitiated;
    // Loaders are named locals: GCC 12 destroys temporaries of a co_await expression twice.
    Model::Loader opening = [reader = &self->m_reader, priority](QString folder, platform::ComputeUnits) {
        return warm(*reader, std::move(folder), priority);
    };
    // Copied before `opening` is moved away, so both passes load with the same priority.
    Model::Loader compiling = opening;
    // Taken before the first wait: the reader outlives this object, while `self` may be null
    // afterwards.
    VideoReader& reader = self->m_reader;
    // Removed while it loaded: the reader lets go of what it just loaded.
    const auto removed = [&] { return !self || !self->m_following->started(); };
    co_await model.open(std::move(opening));
    if (removed()) {
        reader.forget();
        co_return;
    }
    co_await model.compile(std::move(compiling));
    if (removed())
        reader.forget();
}

QCoro::Task<> VideoModel::warm(VideoReader& reader, QString folder, platform::TaskPriority priority)
{
    const bool loaded = co_await reader.warm(folder, priority);
    if (!loaded)
        throw CorruptFileError(QStringLiteral("the lip-reading model in %1 would not load").arg(folder));
}

void VideoModel::watch(Model* model)
{
    // The set keeps a model that is chosen again from being connected twice, which would run
    // `refresh` twice for one signal.
    if (!model || !m_watched.insert(model).second)
        return;
    connect(model, &Model::stateChanged, this, &VideoModel::refresh);
}

void VideoModel::refresh()
{
    const ModelState state = this->state();
    std::optional<QString> personal = this->personal();
    const bool switching = this->switching();
    if (state == m_state && personal == m_personal && switching == m_switching)
        return;
    // Stored before emitting, so a slot that leads back into `refresh` compares with the new
    // values and does not emit again.
    m_state = state;
    m_personal = std::move(personal);
    m_switching = switching;
    Q_EMIT changed();
}

} // namespace veltrin
