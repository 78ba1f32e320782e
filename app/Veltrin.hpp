#pragma once
// The composition root: the one object that makes every long-lived model
// object of the run, in a fixed order, wires them together and starts the
// jobs of the run; afterwards it answers the application's questions (a URL
// to open, a reopen) and brings the main window "settings" forward.
//
// VeltrinApp::main makes the telemetry queue (installed behind Telemetry) and
// the speaker filter before it. Start-up, in this order (the constructor,
// one named step each):
//   1. makeStore: the store (`dataset`, in the support directory), the earned
//      badges over it (`achievements`), the sticker art cache (`stickers`),
//      the statistics reader, the desktop entries and the other
//      applications' icons over them (`appIcons`);
//   2. makeSession: `account`, the session state (`dictation`), the keyboard
//      and the shortcut monitor over it (`hotkey`, with the stored shortcut),
//      the text around the caret (`surroundings`) and the capture devices
//      (`devices`);
//   3. makeModelHolders: the model catalogue over the defaults (`catalog`),
//      routing over both (`routing`), the model downloader, the model
//      registry (`models`, over the downloader and routing), the formatting
//      runtime and its model holder
//      (`formatModel`), the speaker filter's model (`speakerModel`), both over
//      their registry models, then `updates`;
//   4. startReporting: the crash reporter, when the Info key
//      "VeltrinCrashReporterDSN" holds a non-empty text; telemetry sending
//      through the service (Telemetry::start); the telemetry identity of the
//      restored account (or nobody); the event "app_launched" with
//      "first_launch" = not "onboarded";
//   5. fillInSpokenLanguages: the spoken languages of an onboarded user who
//      has none stored;
//   6. makeRecognisers: the speech recogniser (`audio`, over routing for its
//      language prompt), the speech model
//      holder over it and the registry (`audioModel`), the takes' lip-reading
//      reader and the lip-reading model holder that opens models into it
//      (`videoModel`); the formatting model waits for both holders; then
//      the personal model over the account and both holders (`personalModel`,
//      with the holders' fall-backs);
//   7. makeOverlay: the celebration artwork, the offer reasons over the
//      updates and the personal model, and the notch overlay (`overlay`) over
//      the session; then wireReadiness: a finished take asks for an update
//      look and, after it, the notch offers a waiting update or the personal
//      model; a take starts
//      only while both recognisers are ready and no take is processing;
//   8. makeTakePath: the paste queue and the cursor, the sound cues, the end
//      of a take, the capture (`capture`), the take switch that listens to
//      the shortcut monitor and hands finished takes to the end of a take,
//      and the notch's cross, which cancels the press;
//   9. startJobs: the cues made ready; job A, off the main thread: the
//      built-in "send it" rules, loaded once; before the onboarding is
//      finished, the subscription to "SpokenLanguagesConfirmed"; job B, the
//      catalogue refreshed from the service's model list beside the
//      downloads (a failure leaves the stored one; a change re-routes the
//      models), the downloads waiting for it only while a routed speech or
//      lip-reading model is not on disk; the model downloads, one after the
//      other: the speech model, the lip-reading model, the formatting model (which waits
//      until both recognisers' models are ready), then the speaker filter's
//      model — when the user is not onboarded yet the lip-reading model comes
//      at once, alongside, and the speech model once the languages are
//      confirmed; the formatting model waits for the lip-reading download
//      too; job C, warming the service token (result and errors ignored); the
//      sticker art of the twelve rules' emoji, in rule order, drawn in the
//      background (Stickers::prepare); job D, the silent achievement check
//      (check(announcing: false)), after new badges were handed to the
//      notch to celebrate: badges the kept takes already earned are
//      stored without a celebration; job E, placing the main window
//      (place()); job F, the sample uploader, when the store's container
//      exists: made over the store and served for the rest of the run
//      (stopped with the object). Job B ends with the personal model's
//      releases (PersonalModel::download).
//
// Contract
// - Main thread only: construction, every member and every job. One Veltrin
//   exists per run and is never released before the process ends; the jobs
//   hold it weakly and do nothing once it is gone.
// - Nothing here fails: each step succeeds or leaves its subsystem in its own
//   reported failure state. A token warm-up failure is ignored; a window that
//   does not appear within 40 looks of 50 ms is not placed.
// - Services and the telemetry sink are the seams to the world; standard()
//   and Telemetry::standard() are the application's.

#include "achievements/Achievements.hpp"
#include "achievements/Stickers.hpp"
#include "core/SpokenLanguage.hpp"
#include "core/TelemetrySink.hpp"
#include "dictation/Capture.hpp"
#include "dictation/Cue.hpp"
#include "dictation/Cursor.hpp"
#include "dictation/EndOfTake.hpp"
#include "dictation/Presses.hpp"
#include "dictation/TakeSwitch.hpp"
#include "formatting/SendIt.hpp"
#include "platform/concurrency/Continuation.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "schemas/Models.hpp"
#include "speech/AudioRecognition.hpp"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QQmlEngine;
class QWindow;

namespace veltrin {

class Account;
class AppIcons;
class CelebrationArtwork;
class NotchReasons;
class Overlay;
class AudioModel;
class Catalog;
class Downloader;
class Models;
class Dataset;
class Routing;
class Sending;
class Service;
class SpeakerModel;
class Speakers;
class VideoModel;
class PersonalModel;
class StatisticsReader;
struct Statistics;
class Updates;
class WindowFrame;

namespace platform {
class Defaults;
class DesktopEntries;
class ReduceMotion;
}

class Downloader;
class FormatModel;
class Formatting;
class CueSounds;
class Devices;
class Dictation;
class Hotkey;
class ShortcutRecorder;
class Surroundings;
class VideoReader;

namespace platform {
class Accessibility;
class DeviceList;
class KeySource;
class PermissionSystem;
}

class Veltrin final : public QObject {
    Q_OBJECT
public:
    // Where the dictation meets the desktop.
    struct Desktop {
        platform::DeviceList& devices; // the capture devices
        platform::PermissionSystem& permissions;
        platform::Accessibility& accessibility; // the text around and before the caret
        std::function<std::optional<platform::FrontApplication>()> front; // none when there is none
    };

    struct Services {
        platform::Defaults* defaults = nullptr;
        std::function<std::unique_ptr<Account>()> makeAccount;
        std::function<std::unique_ptr<Updates>()> makeUpdates;
        std::function<std::optional<QString>()> crashReporterDSN; // the Info value, as it is
        std::function<void(const QString& dsn)> startCrashReporter;
        std::function<void()> startTelemetry;
        // The desktop's languages that the catalogue offers, in the desktop's order.
        std::function<QList<SpokenLanguage>(const Catalog& catalog)> preferredLanguages;
        std::function<QCoro::Task<>()> warmToken; // never throws
        // The sample uploader over the store, reading who is signed in from the account.
        std::function<std::shared_ptr<Sending>(Dataset&, Account&)> makeSending;
        // A capture or Accessibility permission is neither granted nor refused by
        // the desktop alone (permission::isSettled).
        std::function<bool()> permissionsMissing;
        std::function<QWindow*()> window; // the main window "settings", or null
        QString urlScheme;
        Achievements::ReadTally readTally; // the lifetime tally of the store file
        // Builds the shipped "send it" rules; runs on a pool thread.
        std::function<void(SendIt::Shipped& rules)> loadSendItRules;
        // The model downloader: the service's signed addresses, the storage's ranged loads.
        std::function<std::unique_ptr<Downloader>()> makeDownloader;
        // Refreshes the stored catalogue from the service's model list; may throw.
        std::function<QCoro::Task<>(Catalog& catalog)> refreshCatalog;
        AudioRecognition::Build buildReader; // the recogniser's readers
        // The speaker filter that the speaker model opens and the recogniser
        // feeds; outlives the Veltrin.
        Speakers* speakers = nullptr;
        // The keyboard the dictation shortcut is watched on.
        std::function<std::unique_ptr<platform::KeySource>()> makeKeySource;
        std::function<Desktop()> desktop;
        // What the cursor pastes through.
        std::function<Cursor::Seams()> cursorSeams;
        // The five cues' players, following the settings.
        std::function<std::unique_ptr<CueSounds>(const platform::Defaults& defaults)> makeCues;
        // The lip-reading reader every take reads with.
        std::function<std::unique_ptr<VideoReader>()> makeVideoReader;
        // The service's model list, for the personal model's refresh; may throw.
        std::function<QCoro::Task<Components::Schemas::Models>()> fetchModels;
        // One line naming the session and what it offers (the Debug page's).
        std::function<QString()> describeSession;

        // The application's, over its `defaults`; the account forgets the
        // owner voice of `speakers`, and the account, the senders, the
        // downloader and the token warm-up reach the service through
        // `service`; all three must outlive the Veltrin.
        [[nodiscard]] static Services standard(
            platform::Defaults& defaults, Speakers& speakers, const Service& service);
    };

    // `telemetry` gets the launch's records and must outlive the object.
    Veltrin(Services services, TelemetrySink& telemetry, QObject* parent = nullptr);
    ~Veltrin() override;

    [[nodiscard]] Dataset& dataset() const { return *m_dataset; }
    [[nodiscard]] Account& account() const { return *m_account; }
    [[nodiscard]] TelemetrySink& telemetry() const { return m_telemetry; }
    [[nodiscard]] Updates& updates() const { return *m_updates; }
    [[nodiscard]] SpeakerModel& speakerModel() const { return *m_speakerModel; }
    [[nodiscard]] Achievements& achievements() const { return *m_achievements; }
    [[nodiscard]] Stickers& stickers() const { return *m_stickers; }
    // The one reader of the insights' statistics; statistics() reads the
    // store's through it.
    [[nodiscard]] StatisticsReader& statisticsReader() const { return *m_statisticsReader; }
    [[nodiscard]] QCoro::Task<Statistics> statistics(QString silent, std::stop_token token);
    // Other applications' names, icons and colours, from the installed
    // desktop entries and the icon cache.
    [[nodiscard]] AppIcons& appIcons() const { return *m_appIcons; }
    [[nodiscard]] Catalog& catalog() const { return *m_catalog; }
    [[nodiscard]] const Routing& routing() const { return *m_routing; }
    [[nodiscard]] Models& models() const { return *m_models; }
    [[nodiscard]] AudioRecognition& audio() const { return *m_audio; }
    [[nodiscard]] AudioModel& audioModel() const { return *m_audioModel; }
    [[nodiscard]] VideoModel& videoModel() const { return *m_videoModel; }
    // The user's personal model: its training, releases and reveal.
    [[nodiscard]] PersonalModel& personalModel() const { return *m_personal; }
    // The formatting model's holder; the take pipeline formats through it.
    [[nodiscard]] FormatModel& formatModel() const { return *m_formatModel; }
    [[nodiscard]] Dictation& dictation() const { return *m_dictation; }
    [[nodiscard]] Surroundings& surroundings() const { return *m_surroundings; }
    [[nodiscard]] Hotkey& hotkey() const { return *m_hotkey; }
    [[nodiscard]] ShortcutRecorder& recorder() const { return *m_recorder; }
    [[nodiscard]] Devices& devices() const { return *m_devices; }
    // The one capture, made during start-up, and the take switch over it.
    [[nodiscard]] Capture& capture() const { return *m_capture; }
    [[nodiscard]] TakeSwitch& takeSwitch() const { return *m_takeSwitch; }
    // Where finished takes are read, pasted and kept.
    [[nodiscard]] EndOfTake& endOfTake() const { return *m_endOfTake; }
    // What pastes their text and puts the user's clipboard back afterwards.
    [[nodiscard]] Cursor& cursor() const { return *m_cursor; }
    // What the session serves the dictation with, chosen once at start: the
    // keyboard the shortcut is watched on (its statusChanged() follows a
    // change of back end), the keys the paste is posted with and the
    // clipboard the text goes through, and the line naming the session.
    [[nodiscard]] platform::KeySource& keys() const { return *m_keys; }
    [[nodiscard]] platform::KeyPoster& poster() const { return *m_poster; }
    [[nodiscard]] platform::SystemClipboard& clipboard() const { return *m_clipboard; }
    [[nodiscard]] QString session() const;

    // The way out, before the program ends: a take still held is released
    // (finished as by the shortcut, its words are kept), every take in its
    // end goes on without formatting, and the event loop turns until no
    // take is in its end, the user's clipboard is back where a paste's
    // restore was still to come (at its own time: the application in front
    // may not have read the pasted text before), and the
    // store has run every write queued by then, or until `bound` has passed
    // on the continuous clock. Answers whether all of it ended; what did not
    // is logged, once. Main thread, outside the application's exec().
    bool settle(std::chrono::milliseconds bound = settleBound);
    static constexpr std::chrono::seconds settleBound { 5 };

    // The stored dictation shortcut: "dictationShortcut", the standard one
    // when it is missing or does not parse.
    static inline const QString shortcutKey = QStringLiteral("dictationShortcut");
    // Whether the user finished the onboarding.
    static inline const QString onboardedKey = QStringLiteral("onboarded");
    // A capture or Accessibility permission is not granted now.
    [[nodiscard]] bool permissionsMissing() const { return m_services.permissionsMissing(); }

    // Brings the main window forward with the update row revealed and checks.
    void checkForUpdates();
    // Brings the main window forward: shown again on its saved frame when it
    // was closed, out of its minimised state, raised and focused. The one way
    // for the tray, open() and reopen(). Nothing happens while it does not exist.
    void showWindow();

    // The notch overlay; the application sets its openPersonalIntro.
    [[nodiscard]] Overlay& overlay() const { return *m_overlay; }
    // What the notch may offer; the root hands it the personal model's answer.
    [[nodiscard]] NotchReasons& notchReasons() const { return *m_reasons; }
    // Replaces the personal model's refresh(true) after a take, before its
    // offer, when set (tests hold the refresh with it).
    std::function<QCoro::Task<>()> refreshPersonal;
    // The URLs the desktop hands over (a second start, the browser's
    // callback): each is logged as describe() gives it; the first of the
    // application's scheme brings the window forward and goes to the account;
    // the others are ignored.
    void open(const QList<QUrl>& urls);
    // Asked to come back without a URL: bring the window forward; answers true.
    bool reopen();

    // What the log may say of a link: its scheme, its host and its first path
    // segment ("veltrin://auth/return"), never its query, which carries the
    // sign-in code, nor a fragment, user or port.
    [[nodiscard]] static QString describe(const QUrl& link);
    // The first URL whose scheme equals `scheme` exactly; none without one.
    [[nodiscard]] static std::optional<QUrl> callback(const QList<QUrl>& urls, const QString& scheme);
    // The list to store for an onboarded user who has none: the preferred
    // languages the built-in European model knows, in order, or English alone.
    [[nodiscard]] static QList<SpokenLanguage> spokenLanguages(const QList<SpokenLanguage>& preferred);

    // The content size of the main window's pages, in points.
    static constexpr QSize pagesSize { 863, 448 };
    // The name the main window's frame is saved under.
    static constexpr QLatin1StringView windowName { "settings" };
    static constexpr int looks = 40;
    static constexpr std::chrono::milliseconds lookInterval { 50 };
    // How long the destructor waits for the sample uploader to stop.
    static constexpr int uploaderStopLimit = 5000; // milliseconds

private:
    // The steps of start-up, in their order.
    void makeStore();
    // Answers the desktop the session was made over.
    Desktop makeSession();
    void makeModelHolders();
    void startReporting(bool onboarded);
    void fillInSpokenLanguages();
    void makeRecognisers();
    void makeOverlay();
    void wireReadiness();
    void makeTakePath(const Desktop& desktop);
    void startJobs(bool onboarded);

    static QCoro::Task<> place(QPointer<Veltrin> self);
    static QCoro::Task<> checkAchievements(QPointer<Veltrin> self);
    // Job B. `confirmed` resumes at the first "SpokenLanguagesConfirmed"
    // (or when this object goes); none once the user is onboarded.
    static QCoro::Task<> downloadModels(QPointer<Veltrin> self, std::optional<platform::Continuation<>> confirmed);
    // The speech and lip-reading models that routing chooses are both on disk.
    [[nodiscard]] bool routedModelsOnDisk();
    void placeFound(QWindow& window);
    // A kept take of `job` reached its end; `earned`: it earned a new badge.
    void tookPlace(int job, bool earned);
    void readShortcut();

    Services m_services;
    TelemetrySink& m_telemetry;
    std::unique_ptr<Dataset> m_dataset;
    std::unique_ptr<Achievements> m_achievements;
    std::unique_ptr<Stickers> m_stickers;
    std::unique_ptr<StatisticsReader> m_statisticsReader;
    std::unique_ptr<platform::DesktopEntries> m_desktopEntries;
    std::unique_ptr<AppIcons> m_appIcons;
    std::unique_ptr<Account> m_account;
    std::unique_ptr<Catalog> m_catalog; // before everything that reads it
    std::unique_ptr<Routing> m_routing; // before the registry, the followers and the recogniser that route
    std::unique_ptr<Downloader> m_downloader; // before the models that fetch through it
    std::unique_ptr<Models> m_models; // before the holders of its models
    std::unique_ptr<SpeakerModel> m_speakerModel;
    std::unique_ptr<Updates> m_updates;
    std::unique_ptr<AudioRecognition> m_audio;
    std::unique_ptr<AudioModel> m_audioModel;
    std::unique_ptr<VideoReader> m_videoReader; // before the holder that opens models into it
    std::unique_ptr<VideoModel> m_videoModel;
    std::unique_ptr<PersonalModel> m_personal; // after the account and both holders
    // The subscription to "SpokenLanguagesConfirmed" job B waits on, before
    // the onboarding is finished; resumed at most once.
    std::optional<platform::Continuation<>> m_confirmed;
    std::shared_ptr<bool> m_wasConfirmed = std::make_shared<bool>(false);
    std::unique_ptr<WindowFrame> m_frame;
    platform::TaskHandle m_sending; // job U
    std::unique_ptr<Formatting> m_formatting;
    std::unique_ptr<FormatModel> m_formatModel;
    std::unique_ptr<Dictation> m_dictation;
    std::unique_ptr<Surroundings> m_surroundings;
    std::unique_ptr<platform::KeySource> m_keys; // before the monitor that watches it
    std::unique_ptr<Hotkey> m_hotkey;
    std::unique_ptr<ShortcutRecorder> m_recorder; // over the same key source
    std::unique_ptr<Devices> m_devices;
    std::unique_ptr<platform::SerialQueue> m_pasting; // "cursor.paste", before the cursor that works on it
    std::unique_ptr<Cursor> m_cursor;
    platform::KeyPoster* m_poster = nullptr; // the cursor's
    platform::SystemClipboard* m_clipboard = nullptr; // the cursor's
    // Shared with job A, which may end after this object.
    std::shared_ptr<SendIt::Shipped> m_sendItRules = std::make_shared<SendIt::Shipped>();
    std::unique_ptr<CueSounds> m_cues;
    std::unique_ptr<EndOfTake> m_endOfTake; // after what it works with, before the switch that hands it takes
    std::unique_ptr<Capture> m_capture;
    std::unique_ptr<TakeSwitch> m_takeSwitch;
    // The notch, last: it goes before the session and the updates it watches.
    std::unique_ptr<CelebrationArtwork> m_artwork;
    std::unique_ptr<NotchReasons> m_reasons;
    std::unique_ptr<platform::ReduceMotion> m_reduceMotion;
    std::unique_ptr<QQmlEngine> m_overlayEngine;
    std::unique_ptr<Overlay> m_overlay;
};

} // namespace veltrin
