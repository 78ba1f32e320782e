/*
 * Follows the account's personal speech and video releases from the service's answer to the model
 * in use. refresh() fetches the answer, apply() stores it and starts prepare() and then
 * readVideo(), which download and select the releases once download() has allowed it. The audio
 * and video keys in the defaults hold the selected release ids, and Routing::settle() follows each
 * change of them. Each state change ends in update(), which compares a snapshot with the last one
 * and emits signals for the differences. Coroutines check after each wait that the object still
 * exists before they touch it.
 */
#include "personal/PersonalModel.hpp"

#include "catalog/Catalog.hpp"
#include "core/SpokenLanguage.hpp"
#include "core/TelemetrySink.hpp"
#include "lipreading/VideoModel.hpp"
#include "lipreading/VideoRecognition.hpp"
#include "models/Downloader.hpp"
#include "models/Models.hpp"
#include "models/PersonalReleases.hpp"
#include "models/Routing.hpp"
#include "models/VideoReleases.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Log.hpp"
#include "platform/core/Paths.hpp"
#include "platform/system/Files.hpp"
#include "service/Account.hpp"
#include "speech/AudioModel.hpp"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>

namespace veltrin {

namespace {

using namespace PersonalStage;
namespace Schemas = Components::Schemas;

const platform::Log log(QStringLiteral("personal"));

// The value is a release id, but the mere presence of the key means that the personal model is
// chosen.
const QString audioKey = QStringLiteral("audioModel");
const QString videoKey = QStringLiteral("videoModel");
// The stage last reported by the service, kept so that its event is sent only when the stage
// changes, across restarts too.
const QString stageKey = QStringLiteral("personalModelStage");

// The status arrives either as a known case (value1) or as plain text (value2); the text counts
// only when there is no known case.
bool completed(const Schemas::PersonalModel& release)
{
    if (release.status.value1)
        return release.status.value1->value == Schemas::PersonalModel::StatusPayloadValue1::completed;
    return release.status.value2 == QStringLiteral("completed");
}

TelemetrySink::Value audioModelValue(bool personal)
{
    return personal ? TelemetrySink::Value("personal") : TelemetrySink::Value("default");
}

} // namespace

PersonalModel::PersonalModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_introduction(m_services.defaults)
{
    m_services.telemetry.set(
        { { QStringLiteral("audio_model"), audioModelValue(m_services.defaults.contains(audioKey)) } });
    // The callback may run after this object is gone, so the object is held weakly. The defaults
    // and the telemetry are held as plain pointers and have to outlive it.
    m_services.audioModel.fellBack
        = [self = QPointer(this), defaults = &m_services.defaults, telemetry = &m_services.telemetry] {
              // The key goes before settle(), so that routing no longer finds the personal choice.
              defaults->remove(audioKey);
              telemetry->set({ { QStringLiteral("audio_model"), audioModelValue(false) } });
              if (self)
                  self->setFailure(fellBackSentence.toString());
              Routing::settle();
          };
    m_services.videoModel.fellBack = [defaults = &m_services.defaults] {
        defaults->remove(videoKey);
        Routing::settle();
    };
    connect(&m_services.account, &Account::personChanged, this, &PersonalModel::update);
    connect(&m_services.audioModel, &AudioModel::changed, this, &PersonalModel::update);
    connect(&m_services.videoModel, &VideoModel::changed, this, &PersonalModel::update);
    connect(&m_services.defaults, &platform::Defaults::changed, this, [this](const QString& key) {
        if (key == audioKey || key == videoKey || key == PersonalIntroHistory::key)
            update();
    });
    // Takes over what the defaults already say, so the first update() does not announce an old
    // choice or an introduction seen earlier as a change.
    m_seen.choice = choice();
    m_seen.introduced = introduced();
}

PersonalModel::~PersonalModel() = default;

std::optional<QString> PersonalModel::userId() const
{
    const auto& person = m_services.account.person();
    return person ? std::optional(person->userId) : std::nullopt;
}

// The id becomes the name of an entry in the releases folder, so it must be a single path
// component. Names such as ".x" and "x.partial" are refused too.
bool PersonalModel::acceptable(const QString& id)
{
    return platform::Paths::isSingleComponent(id) && !id.startsWith(QLatin1Char('.'))
        && !id.endsWith(QStringLiteral(".partial"));
}

std::optional<QString> PersonalModel::checked(const QString& id)
{
    if (acceptable(id))
        return id;
    // Refreshes repeat, so a refused id is logged once in the lifetime of this object.
    if (!m_refused.contains(id)) {
        m_refused.insert(id);
        m_services.telemetry.log(TelemetrySink::Level::warning, QStringLiteral("personal release id refused"),
            { { QStringLiteral("id"), id } });
    }
    return std::nullopt;
}

QCoro::Task<> PersonalModel::refresh(bool ifNeeded)
{
    const std::optional<QString> caller = userId();
    // Another account, or none: everything learned for the previous one is dropped before anything
    // is asked for the new one.
    if (m_owner != caller) {
        m_loadedRemote.reset();
        m_reported.reset();
        m_video.reset();
        setShowing(false);
        m_owner = caller;
        // Without this the interval check below could skip the new account's first request because
        // of the old account's time.
        m_refreshed.reset();
        update();
        if (!caller)
            co_return;
    } else if (!caller) {
        co_return;
    }
    if (ifNeeded && m_refreshed && m_services.clock.now() - *m_refreshed < refreshInterval)
        co_return;
    // Marks this request as the newest. A refresh started during the wait replaces the token, and
    // the older answer is then discarded.
    const QUuid token = QUuid::createUuid();
    m_refreshing = token;
    std::optional<Schemas::Models> answer;
    QPointer<PersonalModel> self(this);
    try {
        // A failure leaves the answer empty: the earlier state stays, and the time of the last
        // refresh does not move.
        answer = co_await m_services.fetchModels();
    } catch (...) {
    }
    // The object is tested first, since the other conditions read its members. An answer for an
    // account that has since changed is dropped as well.
    if (!self || m_refreshing != token || userId() != caller || !answer)
        co_return;
    apply(*answer, caller);
}

void PersonalModel::apply(const Schemas::Models& answer, const std::optional<QString>& caller)
{
    m_refreshed = m_services.clock.now();
    m_loadedRemote.reset();
    if (const auto& release = answer.audio.personalized; release && completed(*release)) {
        if (const std::optional<QString> id = checked(release->id))
            m_loadedRemote
                = Remote { *id, release->report ? std::optional(ModelReport::from(*release->report)) : std::nullopt };
    }
    m_reported = answer.personal ? std::optional(PersonalStage::reported(*answer.personal)) : std::nullopt;
    if (m_reported) {
        const QString stage = PersonalStage::name(*m_reported);
        m_services.telemetry.set({ { QStringLiteral("personal_model"), TelemetrySink::Value(stage) } });
        // The telemetry property is set at every answer, the event only when the stage differs
        // from the stored one.
        if (m_services.defaults.string(stageKey) != stage) {
            m_services.defaults.set(stageKey, stage);
            m_services.telemetry.event(
                QStringLiteral("personal_model_stage"), { { QStringLiteral("stage"), TelemetrySink::Value(stage) } });
        }
    }
    std::optional<QString> videoId;
    if (const auto& release = answer.video.personalized;
        release && completed(*release) && VideoRecognition::reads(release->base))
        videoId = checked(release->id);
    // A Video without an id is not the same as no Video: it records that the service answered and
    // has no usable release, upon which readVideo() removes the stored selection.
    m_video = Video { caller, videoId };
    update();
    // One after the other, because readVideo() returns at once while the audio release is being
    // prepared.
    platform::spawn([self = QPointer(this)](std::stop_token) -> QCoro::Task<> {
        if (!self)
            co_return;
        co_await self->prepare();
        if (self)
            co_await self->readVideo();
    });
}

std::optional<PersonalModel::Remote> PersonalModel::remote() const
{
    // Between a change of account and the next refresh the stored release still belongs to the
    // previous account, so it is hidden.
    if (m_owner != userId())
        return std::nullopt;
    return m_loadedRemote;
}

Model* PersonalModel::ready() const
{
    const std::optional<Remote> release = remote();
    // The ids are compared because a newer release can arrive while m_model still holds the older
    // one.
    if (!m_model || !release || m_model->id() != release->id || m_model->phase() != Model::Phase::ready)
        return nullptr;
    return m_model.data();
}

AudioChoice PersonalModel::choice() const
{
    return m_services.defaults.contains(audioKey) ? AudioChoice::personal : AudioChoice::_public;
}

bool PersonalModel::introduced() const
{
    const std::optional<QString> id = userId();
    // With nobody signed in there is nobody to introduce, which counts as done.
    return !id || m_introduction.contains(*id);
}

// An offer needs a ready model that is not yet chosen, no switch or reveal under way, a report
// that shows an improvement and an account that has not seen the reveal. Last, the model has to
// suit the languages picked.
bool PersonalModel::canOffer() const
{
    const std::optional<QString> id = userId();
    if (!id)
        return false;
    Model* model = ready();
    if (!model || m_services.defaults.contains(audioKey) || m_switching || m_showing)
        return false;
    const std::optional<Remote> release = remote();
    if (!release || !release->report || !release->report->improved() || m_introduction.contains(*id))
        return false;
    QStringList codes;
    for (const SpokenLanguage& language : SpokenLanguage::picked(m_services.catalog, m_services.defaults))
        codes.append(language.code());
    return Model::chooses(m_services.catalog, model->entry(), codes, ModelKind::speech);
}

std::optional<double> PersonalModel::resumable(const QString& folder, const QString& id) const
{
    const std::optional<QString> path = platform::Paths::child(folder, id);
    return path ? m_services.downloader.resumable(*path) : std::nullopt;
}

std::optional<PersonalModel::Stage> PersonalModel::audioStage() const
{
    const std::optional<Remote> release = remote();
    if (!release)
        return std::nullopt;
    const std::optional<double> partial = resumable(PersonalReleases::folder(), release->id);
    // The release is known but its model is not set up yet; a part left by an earlier download
    // still gives a fraction.
    if (!m_model || m_model->id() != release->id)
        return Downloading { partial };
    switch (m_model->phase()) {
    case Model::Phase::downloading:
        return Downloading { m_model->progress() };
    case Model::Phase::ready:
        return Ready {};
    case Model::Phase::compiling:
        // The phase alone does not show whether anybody is at work. Without a running prepare() an
        // unfinished model is stalled, and retry() can take it up again.
        return m_preparing ? Stage(Preparing {}) : Stage(Stalled {});
    case Model::Phase::missing:
    case Model::Phase::failed:
        return m_preparing ? Stage(Downloading { partial }) : Stage(Stalled {});
    }
    return Stalled {};
}

std::optional<PersonalModel::Stage> PersonalModel::videoStage() const
{
    // No stage without a release, nor while the video model itself is missing.
    if (!m_video || !m_video->id || m_services.videoModel.state().phase() == ModelState::Phase::missing)
        return std::nullopt;
    const QString& id = *m_video->id;
    // From here the order matters: in use, then downloading, then chosen but not yet in use, and
    // last a release that has not got that far.
    if (m_services.videoModel.personal() == id)
        return Ready {};
    const auto& all = m_services.models.all();
    if (const auto found = all.find(id); found != all.end() && found->second->phase() == Model::Phase::downloading)
        return Downloading { found->second->progress() };
    if (const Model* chosen = m_services.videoModel.chosen(); chosen && chosen->id() == id)
        return m_services.videoModel.switching() ? Stage(Preparing {}) : Stage(Stalled {});
    return Downloading { resumable(VideoReleases::folder(), id) };
}

std::optional<PersonalModel::Stage> PersonalModel::stage() const
{
    return PersonalStage::composed(
        m_owner == userId(), m_services.defaults.contains(audioKey), m_reported, audioStage(), videoStage());
}

QString PersonalModel::stageName() const
{
    const std::optional<Stage> current = stage();
    return current ? PersonalStage::name(*current) : QString();
}

std::optional<double> PersonalModel::progress() const
{
    const std::optional<Stage> current = stage();
    if (!current)
        return std::nullopt;
    // 30 collected of 120 give 0.25. A target of zero gives no progress, which also avoids the
    // division.
    if (const auto* collecting = std::get_if<Collecting>(&*current))
        return collecting->of > 0 ? std::optional(std::clamp(collecting->collected / collecting->of, 0.0, 1.0))
                                  : std::nullopt;
    if (const auto* training = std::get_if<Training>(&*current))
        return std::clamp(training->progress, 0.0, 1.0);
    if (const auto* downloading = std::get_if<Downloading>(&*current))
        return downloading->fraction;
    return std::nullopt;
}

double PersonalModel::collected() const
{
    const std::optional<Stage> current = stage();
    const auto* collecting = current ? std::get_if<Collecting>(&*current) : nullptr;
    return collecting ? collecting->collected : 0;
}

double PersonalModel::required() const
{
    const std::optional<Stage> current = stage();
    const auto* collecting = current ? std::get_if<Collecting>(&*current) : nullptr;
    return collecting ? collecting->of : 0;
}

bool PersonalModel::hasReport() const
{
    const std::optional<Remote> release = remote();
    return release && release->report;
}

int PersonalModel::fewer() const
{
    const std::optional<Remote> release = remote();
    return release && release->report ? release->report->fewer() : 0;
}

void PersonalModel::setShowing(bool showing)
{
    if (m_showing == showing)
        return;
    m_showing = showing;
    Q_EMIT showingChanged();
    // canOffer() depends on whether the reveal is showing, so it is worked out again.
    update();
}

void PersonalModel::viewedIntroduction()
{
    const std::optional<QString> id = userId();
    const std::optional<Remote> release = remote();
    // Recorded only while the reveal is really showing a report; a stray call must not use up the
    // account's introduction.
    if (!m_showing || !release || !release->report || !id)
        return;
    m_introduction.record(*id);
    update();
}

void PersonalModel::setSwitching(bool switching)
{
    if (m_switching == switching)
        return;
    m_switching = switching;
    Q_EMIT switchingChanged();
    update();
}

void PersonalModel::setFailure(std::optional<QString> failure)
{
    if (m_failure == failure)
        return;
    m_failure = std::move(failure);
    Q_EMIT failureChanged();
}

void PersonalModel::setModel(Model* model)
{
    if (m_model == model)
        return;
    // The old model may live on, and its changes must no longer reach update().
    disconnect(m_modelWatch);
    m_model = model;
    if (model)
        m_modelWatch = connect(model, &Model::stateChanged, this, &PersonalModel::update);
    update();
}

// Sets or removes the key and the telemetry property together. It does not call Routing::settle();
// the callers do that once their own state is in place.
void PersonalModel::chosen(const std::optional<QString>& id)
{
    if (id)
        m_services.defaults.set(audioKey, *id);
    else
        m_services.defaults.remove(audioKey);
    m_services.telemetry.set({ { QStringLiteral("audio_model"), audioModelValue(id.has_value()) } });
    update();
}

void PersonalModel::update()
{
    Seen now { stage(), remote(), ready(), choice(), introduced(), canOffer() };
    // The snapshot is stored before any signal goes out, so a slot that leads back into update()
    // compares with the new values and does not announce the same change again.
    const Seen before = std::exchange(m_seen, now);
    if (now.stage != before.stage)
        Q_EMIT stageChanged();
    if (now.remote != before.remote)
        Q_EMIT remoteChanged();
    if (now.ready != before.ready)
        Q_EMIT readyChanged();
    if (now.choice != before.choice)
        Q_EMIT choiceChanged();
    if (now.introduced != before.introduced)
        Q_EMIT introducedChanged();
    if (now.canOffer != before.canOffer)
        Q_EMIT canOfferChanged();
}

QCoro::Task<> PersonalModel::download()
{
    // Until this is set, prepare() and readVideo() return at once, so a refresh only learns what
    // exists. Nothing here turns it off again.
    m_downloads = true;
    co_await refresh(false);
}

// Takes up the known releases again without asking the service.
QCoro::Task<> PersonalModel::retry()
{
    QPointer<PersonalModel> self(this);
    co_await prepare();
    if (self)
        co_await readVideo();
}

QCoro::Task<> PersonalModel::prepare()
{
    // A second call during a preparation returns at once, so only one runs at a time.
    if (!m_downloads || m_preparing)
        co_return;
    const std::optional<Remote> release = remote();
    if (!release)
        co_return;
    Model& model = m_services.models(
        PersonalReleases::release(m_services.catalog, ModelKind::speech, release->id), ModelKind::speech);
    QPointer<PersonalModel> self(this);
    QPointer<Model> watched(&model);
    // Set before setModel(), whose update() reads it: a missing model would otherwise show as
    // stalled for a moment.
    m_preparing = true;
    setModel(&model);
    if (model.phase() != Model::Phase::ready)
        co_await m_services.audioModel.prepare(model);
    if (!self)
        co_return;
    // Only a user who is already on a personal model is moved to the new release: a stored "r1"
    // becomes "r2" once "r2" is ready. With no key stored, the default stays in use.
    if (watched && m_services.defaults.contains(audioKey) && watched->phase() == Model::Phase::ready
        && m_services.defaults.string(audioKey) != watched->id()) {
        chosen(watched->id());
        Routing::settle();
    }
    m_preparing = false;
    update();
}

QCoro::Task<> PersonalModel::readVideo()
{
    if (!m_downloads || m_preparing || !m_video || m_video->owner != userId())
        co_return;
    if (m_video->id) {
        // Copied, because a refresh can replace m_video during the download.
        const QString id = *m_video->id;
        Model& model
            = m_services.models(PersonalReleases::release(m_services.catalog, ModelKind::video, id), ModelKind::video);
        QPointer<PersonalModel> self(this);
        QPointer<Model> watched(&model);
        co_await model.download();
        if (!self || !watched)
            co_return;
        // Selected only once it is on disk; an unchanged id is not written again and does not
        // disturb routing.
        if (watched->isOnDisk() && m_services.defaults.string(videoKey) != id) {
            m_services.defaults.set(videoKey, id);
            Routing::settle();
        }
        update();
        co_return;
    }
    // The service answered for this account and has no video release, so a selection left from
    // before is withdrawn.
    if (m_services.defaults.contains(videoKey)) {
        m_services.defaults.remove(videoKey);
        Routing::settle();
    }
}

QCoro::Task<> PersonalModel::choose(AudioChoice choice)
{
    if (m_switching)
        co_return;
    Model* model = ready();
    const bool personal = choice == AudioChoice::personal;
    // Going back to the default is possible at any time outside a switch, going to the personal
    // model only when it is ready.
    if (personal && !model)
        co_return;
    m_services.telemetry.event(
        QStringLiteral("personal_model_chosen"), { { QStringLiteral("choice"), audioModelValue(personal) } });
    chosen(personal ? std::optional(model->id()) : std::nullopt);
    // Stays set until the audio model has settled. Meanwhile choose() and remove() return at once
    // and no offer is made.
    setSwitching(true);
    setFailure(std::nullopt);
    Routing::settle();
    QPointer<PersonalModel> self(this);
    co_await m_services.audioModel.settled();
    if (self)
        setSwitching(false);
}

QCoro::Task<> PersonalModel::remove()
{
    if (m_switching || m_services.audioModel.isBusy())
        co_return;
    QPointer<PersonalModel> self(this);
    co_await m_services.audioModel.remove();
    if (!self)
        co_return;
    if (m_model)
        m_model->remove();
    // Drops the watch on the removed model, and ready() gives null from here on.
    setModel(nullptr);
    // Every release goes, links themselves and never what they point to; a
    // release that cannot be deleted stays, and the switch back goes on.
    try {
        // exists() follows links and is false for a dangling one, so the link itself is tested as
        // well.
        if (const QFileInfo releases(PersonalReleases::folder()); releases.exists() || releases.isSymLink())
            platform::Files::removeTree(releases.filePath());
    } catch (const std::exception& error) {
        log.error(QStringLiteral("the personal releases could not all be deleted: ") + QString::fromUtf8(error.what()));
    }
    chosen(std::nullopt);
    setFailure(std::nullopt);
    Routing::settle();
}

} // namespace veltrin
