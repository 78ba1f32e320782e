/*
 * Ties the follower of the routed speech model to the recogniser. The follower's `read` hook runs
 * open(), which loads the model and then starts compile() in the background; that task is kept in
 * `m_compiling`, so prepare() and remove() can join it before they go on. What a load does lies in
 * the loader handed to the model: one kind installs into the recogniser, the other only checks.
 * What the holder shows is worked out anew by refresh() after each change, and `changed()` goes
 * out only on a difference.
 */
#include "speech/AudioModel.hpp"

#include "catalog/Catalog.hpp"
#include "models/JoinableTask.hpp"
#include "platform/concurrency/ContinuousClock.hpp"

#include <QScopeGuard>

#include <chrono>
#include <stdexcept>

namespace veltrin {

namespace {

// An entry that names no engine is read with parakeet.
Engine engineOf(const Model& model)
{
    return model.entry().engine.value_or(Engine::parakeet);
}

// A task with nothing to do, for the hooks whose holder is gone: they still have to return
// something that can be awaited.
QCoro::Task<> nothing()
{
    co_return;
}

} // namespace

AudioModel::AudioModel(AudioRecognition& audio, Models& models, AudioRecognition::Build build, QObject* parent)
    : QObject(parent)
    , m_audio(audio)
    , m_models(models)
    , m_build(std::move(build))
    , m_following(std::make_unique<Following>(ModelKind::speech, models))
{
    // Becomes null when the holder is destroyed, so the hooks can test for it where a bare `this`
    // would dangle.
    const QPointer<AudioModel> self(this);
    m_following->read = [self](Model& model) { return self ? self->open(model) : nothing(); };
    // Captures the recogniser and not the holder, so the wait does not depend on the holder being
    // alive.
    m_following->quiet = [audio = &m_audio] { return quiet(*audio); };
    m_following->fellBack = [self](Model& model) {
        if (self && model.entry().personal && self->fellBack)
            self->fellBack();
    };
    connect(m_following.get(), &Following::chosenChanged, this, [this] {
        // Watched first, so that later state changes of the newly chosen model reach refresh() as
        // well.
        watch(m_following->chosen());
        refresh();
    });
    connect(m_following.get(), &Following::currentChanged, this, &AudioModel::refresh);
    connect(m_following.get(), &Following::movingChanged, this, &AudioModel::refresh);
    // A model may have been chosen before the connections were made. The fields are filled
    // directly, which gives refresh() something to compare with and emits nothing during
    // construction.
    watch(m_following->chosen());
    m_state = state();
    m_progress = progress();
    m_busy = isBusy();
}

AudioModel::~AudioModel() = default;

CatalogModel AudioModel::earlier()
{
    return { QStringLiteral("audio/v2"), std::nullopt, Engine::parakeet, Catalog::european(), false };
}

ModelState AudioModel::state() const
{
    // The interim model wins over the follower: while it bridges, `state` is ready and only
    // `progress` shows the routed model's download.
    return m_interim ? ModelState::ready() : ModelState::of(*m_following);
}

ModelState AudioModel::progress() const
{
    const Model* chosen = m_following->chosen();
    if (!chosen)
        return ModelState::missing();
    return ModelState(chosen->state(), chosen == m_following->current());
}

bool AudioModel::isBusy() const
{
    if (state().isBusy() || progress().isBusy() || m_following->moving())
        return true;
    // Finds downloads that the follower does not show, such as that of a model prepare() is
    // fetching before it is chosen.
    for (const auto& [id, model] : m_models.all()) {
        if (model->kind() == ModelKind::speech && model->phase() == Model::Phase::downloading)
            return true;
    }
    return false;
}

QCoro::Task<> AudioModel::download()
{
    const Model* chosen = m_following->chosen();
    // Bridging makes sense only if nothing can be read yet. It is awaited first, so the older
    // model's opening has ended before the download begins; bridge() keeps its failures to itself,
    // so the download follows either way.
    if (chosen && chosen->id() == QStringLiteral("audio/v3") && !chosen->isOnDisk() && !m_following->current())
        co_await bridge();
    co_await m_following->download();
}

QCoro::Task<> AudioModel::settled()
{
    co_await m_following->settled();
}

QCoro::Task<> AudioModel::prepare(Model& model)
{
    // The chosen model is opened and compiled by way of the follower.
    if (m_following->chosen() == &model)
        co_return;
    watch(&model);
    // The order matters: a move can start a compile through open(), so `m_compiling` is looked at
    // only once the move has ended.
    co_await m_following->settled();
    if (m_compiling)
        co_await JoinableTask::join(m_compiling);
    co_await model.download();
    // Loaders are named locals: GCC 12 destroys temporaries of a co_await expression twice.
    Model::Loader opening = checkingLoader(model);
    try {
        co_await model.open(std::move(opening));
    } catch (...) {
        co_return; // the model is failed and logged
    }
    // A second loader, because the first was moved into open().
    Model::Loader compiling = checkingLoader(model);
    try {
        co_await model.compile(std::move(compiling));
    } catch (...) {
        // Logged by the model, which stays compiling.
    }
}

QCoro::Task<> AudioModel::remove()
{
    if (isBusy())
        co_return;
    // A compile that ended after the reset would put a removed model back
    // into the recogniser.
    if (m_compiling) {
        co_await JoinableTask::join(m_compiling);
        // Asked again, because a download or a move may have begun while the compile was being
        // joined.
        if (isBusy())
            co_return;
    }
    // From here the removal wins: a model that opens while it runs (routed
    // while the recogniser finishes a take) loads nothing into the recogniser.
    ++m_removing;
    // Counts down on every way out, also when the reset throws. With a count instead of a flag,
    // loads stay refused until the last of several overlapping removals ends.
    const auto removed = qScopeGuard([this] { --m_removing; });
    co_await m_audio.reset();
    QList<CatalogModel> entries = m_models.routing().catalog().lists().speech;
    // The interim model is made from an entry of its own, so it is added here for its files to go
    // too.
    entries.append(earlier());
    for (const CatalogModel& entry : entries) {
        if (!entry.personal)
            m_models(entry, ModelKind::speech).remove();
    }
    m_following->stop();
    setInterim(nullptr);
    // Needed besides setInterim(), which refreshes nothing when there was no interim model.
    refresh();
}

QCoro::Task<> AudioModel::open(Model& model)
{
    // Read before open() can change the phase: a model that was ready already is loaded again but
    // not compiled again.
    const bool wasReady = model.phase() == Model::Phase::ready;
    const QPointer<Model> opened(&model);
    Model::Loader loader = speechLoader(model);
    co_await model.open(std::move(loader));
    // Reached only if the open succeeded. If it throws, the interim model stays in place and no
    // compile starts.
    setInterim(nullptr);
    if (!wasReady && opened) {
        const QPointer<AudioModel> self(this);
        m_compiling
            = JoinableTask::start([self, opened](std::stop_token) { return self ? self->compile(opened) : nothing(); });
    }
}

QCoro::Task<> AudioModel::compile(QPointer<Model> model)
{
    if (!model)
        co_return;
    const QPointer<AudioModel> self(this);
    // Only the model still current takes over the recogniser.
    Model::Loader loader = [self, model, speech = speechLoader(*model), checking = checkingLoader(*model)](
                               QString folder, platform::ComputeUnits units) {
        // Decided when the loader is called, not when it is made, since routing may have moved on
        // in between. A model overtaken by then is still read, but only to check it.
        const bool current = self && model && self->m_following->current() == model.data();
        return current ? speech(std::move(folder), units) : checking(std::move(folder), units);
    };
    try {
        co_await model->compile(std::move(loader));
    } catch (...) {
        // Logged by the model; the processor reader keeps serving.
    }
}

QCoro::Task<> AudioModel::bridge()
{
    Model& model = m_models(earlier(), ModelKind::speech);
    // Bridging downloads nothing: it needs the older model on disk already, and a bridge in place
    // is not opened twice.
    if (m_interim || !model.isOnDisk())
        co_return;
    watch(&model);
    setInterim(&model);
    Model::Loader loader = speechLoader(model);
    try {
        co_await model.open(std::move(loader));
    } catch (...) {
        // An open() that finished during the wait may have cleared the interim model already.
        if (m_interim == &model)
            setInterim(nullptr);
    }
}

// Asks before it sleeps, so a recogniser that is not behind costs no waiting.
QCoro::Task<> AudioModel::quiet(AudioRecognition& audio)
{
    for (;;) {
        // Awaited in its own statement: GCC 12 mis-compiles co_await in a loop condition.
        const bool behind = co_await audio.behind();
        if (!behind)
            break;
        try {
            co_await platform::ContinuousClock::shared().sleep(std::chrono::seconds(1), {});
        } catch (...) {
            // A failed sleep does not end the wait.
        }
    }
}

Model::Loader AudioModel::speechLoader(const Model& model)
{
    // Takes the engine and id by value, so it does not need the model later. The removal count is
    // read at the call, so even a loader made before a removal is refused while that runs. It is
    // no coroutine itself: the refusal is thrown by the call, before there is a task to await.
    return [self = QPointer<AudioModel>(this), audio = &m_audio, engine = engineOf(model), id = model.id()](
               QString folder, platform::ComputeUnits units) -> QCoro::Task<> {
        if (self && self->m_removing > 0)
            throw std::runtime_error("the speech models are being removed");
        return audio->use(std::move(folder), units, engine, id);
    };
}

Model::Loader AudioModel::checkingLoader(const Model& model) const
{
    // Holds copies and no pointer to the holder, so it touches neither the holder nor the
    // recogniser it was given.
    return [engine = engineOf(model), build = m_build](QString folder, platform::ComputeUnits units) -> QCoro::Task<> {
        return AudioRecognition::check(std::move(folder), units, engine, build);
    };
}

void AudioModel::setInterim(Model* model)
{
    if (m_interim == model)
        return;
    m_interim = model;
    refresh();
}

void AudioModel::watch(Model* model)
{
    // `second` is false for a model already in the set, so each is connected once. Otherwise
    // routing back and forth would add a connection each time, and one change would call refresh()
    // repeatedly.
    if (!model || !m_watched.insert(model).second)
        return;
    connect(model, &Model::stateChanged, this, &AudioModel::refresh);
}

void AudioModel::refresh()
{
    const ModelState state = this->state();
    const ModelState progress = this->progress();
    const bool busy = isBusy();
    if (state == m_state && progress == m_progress && busy == m_busy)
        return;
    // Stored before the signal goes out, so a handler that leads back into refresh() compares with
    // the new values and does not announce them again.
    m_state = state;
    m_progress = progress;
    m_busy = busy;
    Q_EMIT changed();
}

} // namespace veltrin
