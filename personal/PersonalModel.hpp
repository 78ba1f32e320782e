#pragma once
// The user's personal model as the application follows it: the training on
// the service for the signed-in account, the newest finished speech release
// with its report and the newest usable lip-reading release, the release work
// that readies them on this machine, the switch between the default and the
// personal speech model, and whether the reveal of a ready model was seen.
//
// - A main-thread QObject, made once by the composition root after the
//   account and the two model holders, which outlive it. Every property
//   notifies only when its value really changed.
// - Everything belongs to one owner (a user id): the first refresh after
//   another account signed in (or after sign-out) clears the release, the
//   service's stage, the lip-reading release, `showing` and the time of the
//   last refresh; until then nothing of the earlier owner shows. The choice
//   in the defaults ("audioModel", "videoModel") is per desktop user and is
//   kept across accounts.
// - refresh(): several may run at once; only the newest one's answer is
//   applied, and only while the same account is signed in. With `ifNeeded`
//   it asks at most once a minute after a success (on the continuous clock,
//   so a change of the wall clock neither skips nor forces one); a failed
//   answer changes nothing and sends no telemetry.
// - Release ids the service sends become folder names: one that is not one
//   plain name (or starts with "." or ends with ".partial") counts as no
//   release, logged once.
// - Release work runs only after download(); a successful refresh starts
//   prepare() then readVideo() on a later turn, holding the object weakly.
//
// Stage (`stage`):
//   another owner than the signed-in one          -> none
//   "audioModel" set                              -> ready
//   service: collecting | training | failed | none -> that
//   service: ready -> the local parts (speech, lip reading):
//     any stalled -> stalled; all ready or none -> ready;
//     else downloading(mean fraction) or preparing when all are whole
// Flags: `preparing` from the registry model's setting to the end of
// prepare(); `switching` from the start of choose() until the speech
// follower settled (neither choose() nor remove() runs meanwhile).

#include "models/Model.hpp"
#include "personal/AudioChoice.hpp"
#include "personal/ModelReport.hpp"
#include "personal/PersonalIntroHistory.hpp"
#include "personal/PersonalStage.hpp"
#include "schemas/Models.hpp"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace veltrin {

class Account;
class AudioModel;
class Catalog;
class Downloader;
class Models;
class TelemetrySink;
class VideoModel;

namespace platform {
class ContinuousClock;
class Defaults;
}

class PersonalModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString stage READ stageName NOTIFY stageChanged)
    Q_PROPERTY(bool hasFraction READ hasFraction NOTIFY stageChanged)
    Q_PROPERTY(double fraction READ fraction NOTIFY stageChanged)
    Q_PROPERTY(double collected READ collected NOTIFY stageChanged)
    Q_PROPERTY(double required READ required NOTIFY stageChanged)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY remoteChanged)
    Q_PROPERTY(int fewer READ fewer NOTIFY remoteChanged)
    Q_PROPERTY(bool hasRemote READ hasRemote NOTIFY remoteChanged)
    Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)
    Q_PROPERTY(bool personal READ isPersonal NOTIFY choiceChanged)
    Q_PROPERTY(bool switching READ switching NOTIFY switchingChanged)
    Q_PROPERTY(QString failure READ failureSentence NOTIFY failureChanged)
    Q_PROPERTY(bool showing READ showing WRITE setShowing NOTIFY showingChanged)
    Q_PROPERTY(bool introduced READ introduced NOTIFY introducedChanged)
    Q_PROPERTY(bool canOffer READ canOffer NOTIFY canOfferChanged)
public:
    using Stage = PersonalStage::Stage;
    using FetchModels = std::function<QCoro::Task<Components::Schemas::Models>()>;

    // A finished speech release on the service.
    struct Remote {
        QString id; // also its folder's name and its catalogue id
        std::optional<ModelReport> report;
        bool operator==(const Remote&) const = default;
    };
    // The newest usable lip-reading release of an owner.
    struct Video {
        std::optional<QString> owner;
        std::optional<QString> id; // absent: the service has none usable
        bool operator==(const Video&) const = default;
    };

    struct Services {
        Account& account;
        AudioModel& audioModel;
        VideoModel& videoModel;
        Models& models;
        Downloader& downloader; // for the fraction of an interrupted download
        const Catalog& catalog;
        TelemetrySink& telemetry;
        platform::Defaults& defaults;
        platform::ContinuousClock& clock;
        FetchModels fetchModels; // the service's model list
    };

    static constexpr std::chrono::seconds refreshInterval { 60 };
    static constexpr QStringView fellBackSentence
        = u"The personal model would not open, so dictation is back on the default one.";

    // Installs the two holders' fall-backs (replacing earlier ones) and sets
    // the person property "audio_model".
    explicit PersonalModel(Services services, QObject* parent = nullptr);
    ~PersonalModel() override;

    QCoro::Task<> refresh(bool ifNeeded);

    [[nodiscard]] std::optional<Stage> stage() const;
    [[nodiscard]] QString stageName() const;
    // How far the stage is, 0 to 1: the share collected, the training's
    // progress or the download's fraction; none for the other stages and
    // for a download of unknown progress.
    [[nodiscard]] std::optional<double> progress() const;
    [[nodiscard]] bool hasFraction() const { return progress().has_value(); }
    [[nodiscard]] double fraction() const { return progress().value_or(0); }
    // While collecting: the takes collected and required (else 0).
    [[nodiscard]] double collected() const;
    [[nodiscard]] double required() const;
    // The release's report: whether there is one, and the percentage of
    // mistakes it avoids (0 without one).
    [[nodiscard]] bool hasReport() const;
    [[nodiscard]] int fewer() const;
    // The release, while its owner is the signed-in account.
    [[nodiscard]] std::optional<Remote> remote() const;
    [[nodiscard]] bool hasRemote() const { return remote().has_value(); }
    // The registry model of `remote`, once it is ready.
    [[nodiscard]] Model* ready() const;
    [[nodiscard]] bool isReady() const { return ready() != nullptr; }
    [[nodiscard]] AudioChoice choice() const;
    [[nodiscard]] bool isPersonal() const { return choice() == AudioChoice::personal; }
    [[nodiscard]] bool canOffer() const;
    [[nodiscard]] bool introduced() const;
    [[nodiscard]] bool switching() const { return m_switching; }
    [[nodiscard]] const std::optional<QString>& failure() const { return m_failure; }
    [[nodiscard]] QString failureSentence() const { return m_failure.value_or(QString()); }
    [[nodiscard]] bool showing() const { return m_showing; }
    void setShowing(bool showing);
    // Records that the signed-in account saw the reveal, while it is shown.
    void viewedIntroduction();

    // Allows release work, then refreshes.
    QCoro::Task<> download();
    // Readies the releases again after a failure.
    QCoro::Task<> retry();
    // Switches dictation; personal only with a ready release.
    QCoro::Task<> choose(AudioChoice choice);
    // Deletes the personal speech releases and goes back to the default model.
    QCoro::Task<> remove();

    // Whether the service's release id may name a folder of ours.
    [[nodiscard]] static bool acceptable(const QString& id);

Q_SIGNALS:
    void stageChanged();
    void remoteChanged();
    void readyChanged();
    void choiceChanged();
    void switchingChanged();
    void failureChanged();
    void showingChanged();
    void introducedChanged();
    void canOfferChanged();

private:
    // What views read, to notify real changes only.
    struct Seen {
        std::optional<Stage> stage;
        std::optional<Remote> remote;
        Model* ready = nullptr;
        AudioChoice choice = AudioChoice::_public;
        bool introduced = false;
        bool canOffer = false;
        bool operator==(const Seen&) const = default;
    };

    [[nodiscard]] std::optional<QString> userId() const;
    [[nodiscard]] std::optional<QString> checked(const QString& id);
    [[nodiscard]] std::optional<Stage> audioStage() const;
    [[nodiscard]] std::optional<Stage> videoStage() const;
    [[nodiscard]] std::optional<double> resumable(const QString& folder, const QString& id) const;
    void apply(const Components::Schemas::Models& answer, const std::optional<QString>& caller);
    void chosen(const std::optional<QString>& id);
    void setModel(Model* model);
    void setSwitching(bool switching);
    void setFailure(std::optional<QString> failure);
    void update();
    QCoro::Task<> prepare();
    QCoro::Task<> readVideo();

    Services m_services;
    std::optional<Remote> m_loadedRemote;
    std::optional<QString> m_owner;
    std::optional<Stage> m_reported;
    QPointer<Model> m_model;
    bool m_switching = false;
    std::optional<QString> m_failure;
    bool m_showing = false;
    PersonalIntroHistory m_introduction;
    bool m_preparing = false;
    bool m_downloads = false;
    std::optional<Video> m_video;
    std::optional<std::chrono::nanoseconds> m_refreshed; // on the continuous clock
    std::optional<QUuid> m_refreshing;
    QSet<QString> m_refused; // release ids already logged
    Seen m_seen;
    QMetaObject::Connection m_modelWatch;
};

} // namespace veltrin
