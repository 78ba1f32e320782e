/*
 * Builds the long-lived objects of a run in one fixed sequence, ties them together with signals
 * and callbacks, and starts the background jobs. The constructor's steps build upwards: each works
 * on members that earlier steps made, so moving one ahead of its sources dereferences a null
 * pointer. Work that spans a suspension runs as coroutines that hold the root through a QPointer
 * and test it again on waking. After start-up the code answers requests to show the window, open
 * links or check for updates, and follows each finished take with possible offers. On the way out,
 * settle() turns the event loop until takes are kept, and the destructor stops the uploader.
 */
#include "app/Veltrin.hpp"

#include "achievements/CelebrationArtwork.hpp"
#include "app/NotchReasons.hpp"
#include "app/WindowFrame.hpp"
#include "app/permissions/Permission.hpp"
#include "app/updates/Updates.hpp"
#include "catalog/Catalog.hpp"
#include "core/AppEnvironment.hpp"
#include "core/Source.hpp"
#include "core/Telemetry.hpp"
#include "dictation/Devices.hpp"
#include "dictation/Dictation.hpp"
#include "dictation/Hotkey.hpp"
#include "dictation/Shortcut.hpp"
#include "dictation/Surroundings.hpp"
#include "formatting/FormatModel.hpp"
#include "formatting/Formatting.hpp"
#include "formatting/SendIt.hpp"
#include "insights/AppIcons.hpp"
#include "insights/StatisticsReader.hpp"
#include "insights/Tally.hpp"
#include "lipreading/VideoModel.hpp"
#include "lipreading/VideoReader.hpp"
#include "models/Bucket.hpp"
#include "models/JoinableTask.hpp"
#include "models/Leftovers.hpp"
#include "models/Model.hpp"
#include "models/ModelList.hpp"
#include "models/Models.hpp"
#include "models/Routing.hpp"
#include "overlay/Overlay.hpp"
#include "personal/PersonalModel.hpp"
#include "personal/Sending.hpp"
#include "platform/accessibility/FocusedApplication.hpp"
#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Bundle.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Log.hpp"
#include "platform/core/Notifications.hpp"
#include "platform/crash/CrashReporter.hpp"
#include "platform/desktop/DesktopEntries.hpp"
#include "platform/desktop/Links.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "platform/input/KeySources.hpp"
#include "platform/keychain/KeychainHealth.hpp"
#include "platform/media/DeviceList.hpp"
#include "platform/permissions/PermissionSystem.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "platform/windows/KWinFront.hpp"
#include "platform/windows/WindowSystem.hpp"
#include "service/API.hpp"
#include "service/Account.hpp"
#include "service/Service.hpp"
#include "service/TelemetryPoster.hpp"
#include "speech/AudioModel.hpp"
#include "speech/SpeakerModel.hpp"
#include "speech/Speakers.hpp"
#include "store/Dataset.hpp"
#include "ui/Accent.hpp"
#include "window/WindowSettings.hpp"
#include "window/controls/ShortcutRecorder.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QThreadPool>
#include <QWindow>

#include <algorithm>

namespace veltrin {

namespace {

const platform::Log log(QStringLiteral("app"));

// The credentials come by value, so the coroutine's frame holds a share of them while the call is
// suspended. Every exception ends here, which is why the job that awaits this needs no handler of
// its own.
QCoro::Task<> warmServiceToken(std::shared_ptr<Credentials> credentials)
{
    try {
        co_await credentials->token();
    } catch (...) {
        // A missing refresh token, no network or a refused renewal: the first
        // real call tries again.
    }
}

// The account's world: the application's token holder and client, the
// browser, the speaker filter and the crash reporter.
Account::Services accountServices(platform::Defaults& defaults, Speakers& speakers, const Service& service)
{
    // These initialisers are positional and must stay in the field order of Account::Services. The
    // speaker filter is captured by reference, so it has to outlive the account.
    return {
        service.credentials(),
        service.client(),
        &defaults,
        AppEnvironment::urlScheme(),
        [](QUrl url) { return platform::Links::open(std::move(url)); },
        [&speakers] { speakers.forget(); },
        &API::report,
        &platform::KeychainHealth::shared(),
    };
}

// The uploader's world: the application's client, PUTs through a transport
// of their own (a track may take long on a slow line, so only a stall ends
// it), the crash reporter, telemetry and the account, read on the main thread
// while it exists.
std::shared_ptr<Sending> makeUploader(const Service& service, Dataset& dataset, Account& account)
{
    using namespace std::chrono_literals;
    // The account is watched through a QPointer because the uploader's task can outlast it: from
    // then on the question answers nobody instead of reading a destroyed object.
    return std::make_shared<Sending>(dataset,
        Sending::Services {
            service.client(),
            std::make_shared<platform::http::NetworkTransport>(platform::http::NetworkTimeouts { 60s, 24h }),
            &API::report,
            &Telemetry::standard(),
            platform::ContinuousClock::shared(),
            [account = QPointer(&account)] { return account ? account->person() : std::nullopt; },
        });
}

// Nobody signed in gives nullopt. Two such answers compare equal, so tookPlace() treats signed out
// before and signed out after as the same user.
std::optional<QString> userIdOf(const Account& account)
{
    return account.person() ? std::optional(account.person()->userId) : std::nullopt;
}

// Matches on the object name, so the window must carry exactly the name in windowName. The answer
// is null until such a window exists, and callers have to expect that: place() looks again later,
// showWindow() does nothing.
QWindow* findSettingsWindow()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    const auto found = std::find_if(windows.begin(), windows.end(),
        [](const QWindow* window) { return window->objectName() == Veltrin::windowName; });
    return found == windows.end() ? nullptr : *found;
}

} // namespace

// The list below is positional: each entry must stand where its field stands in Services, and a
// new field needs its entry at the same place. Most entries are functions, so making the account,
// the key source or the downloader waits until the constructor's steps ask for them. Several
// capture the arguments by reference, hence the lifetimes the declaration demands.
Veltrin::Services Veltrin::Services::standard(platform::Defaults& defaults, Speakers& speakers, const Service& service)
{
    // What the session offers, probed once for the run (it asks the portal):
    // the key source, the key poster and the Debug page share it.
    auto session = []() -> const platform::KeySession& { return platform::KeySession::current(); };
    return {
        &defaults,
        [&defaults, &speakers, &service] {
            return std::make_unique<Account>(accountServices(defaults, speakers, service), Telemetry::standard());
        },
        [] { return std::make_unique<Updates>(); },
        [] { return platform::Bundle::main().string(platform::CrashReporter::dsnKey); },
        [](const QString& dsn) { platform::CrashReporter::start(dsn); },
        [&service] { Telemetry::start(std::make_shared<TelemetryPoster>(service.client())); },
        [](const Catalog& catalog) { return SpokenLanguage::preferred(catalog); },
        [credentials = service.credentials()] { return warmServiceToken(credentials); },
        [&service](Dataset& dataset, Account& account) { return makeUploader(service, dataset, account); },
        [] {
            // A refusal only the desktop can lift does not send the user back
            // to the permissions step: Settings says what to do about it.
            return !std::ranges::all_of(permission::allCases, [](Permission p) { return permission::isSettled(p); });
        },
        &findSettingsWindow,
        AppEnvironment::urlScheme(),
        [](const QString& file, const QString& silent, std::stop_token token) -> std::optional<Tally> {
            return Tally::read(file, silent, token);
        },
        [](SendIt::Shipped& rules) { (void)rules.rules(); },
        [&service] {
            using namespace std::chrono_literals;
            return std::make_unique<Bucket>(service.client(),
                std::make_shared<platform::http::NetworkTransport>(platform::http::NetworkTimeouts { 60s, 24h }));
        },
        [&service](
            Catalog& catalog) -> QCoro::Task<> { co_await ModelList::refreshCatalog(service.client(), catalog); },
        &AudioRecognition::reader,
        &speakers,
        [session] { return platform::KeySources::choose(session()); },
        [] {
            // KWin names its active window to a script of ours, once loaded.
            platform::KWinFront::startForSession();
            return Desktop { platform::DeviceList::shared(), platform::PermissionSystem::shared(),
                platform::Accessibility::shared(), &platform::frontApplication };
        },
        [] {
            return Cursor::Seams { platform::SystemClipboard::shared(), platform::SystemClipboard::primary(),
                platform::KeyPoster::shared(), platform::Accessibility::shared(), &platform::frontApplication,
                [] { return platform::PermissionSystem::shared().isGranted(platform::Permission::accessibility); } };
        },
        [](const platform::Defaults& defaults) { return std::make_unique<CueSounds>(defaults); },
        [] { return std::make_unique<VideoReader>(); },
        [&service] { return ModelList::fetch(service.client()); },
        [session] { return session().describe(); },
    };
}

Veltrin::Veltrin(Services services, TelemetrySink& telemetry, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_telemetry(telemetry)
{
    // A missing setting counts as not onboarded. It is read once and handed to two steps, so the
    // launch event's "first_launch" and job B's choice of download order rest on the same answer.
    const bool onboarded = m_services.defaults->boolean(onboardedKey).value_or(false);
    makeStore();
    const Desktop desktop = makeSession();
    makeModelHolders();
    startReporting(onboarded);
    fillInSpokenLanguages();
    makeRecognisers();
    makeOverlay();
    wireReadiness();
    makeTakePath(desktop);
    startJobs(onboarded);
}

// The container of the store may be null; startJobs() tests for that before it starts the
// uploader. The icons work on the desktop entries by reference, so the entries are made first.
void Veltrin::makeStore()
{
    m_dataset = std::make_unique<Dataset>(AppEnvironment::supportDirectory());
    m_achievements = std::make_unique<Achievements>(m_dataset->container(), m_services.readTally);
    m_stickers = std::make_unique<Stickers>();
    m_statisticsReader = std::make_unique<StatisticsReader>();
    m_desktopEntries = platform::XdgDesktopEntries::standard();
    m_appIcons = std::make_unique<AppIcons>(*m_desktopEntries, AppIcons::cacheFolder());
}

// The desktop is asked for once, and the result is returned so that makeTakePath() gives the
// capture and the take switch the same devices, permissions and accessibility objects that the
// surroundings and devices use here.
Veltrin::Desktop Veltrin::makeSession()
{
    m_account = m_services.makeAccount();
    m_dictation = std::make_unique<Dictation>();
    m_keys = m_services.makeKeySource();
    m_hotkey = std::make_unique<Hotkey>(*m_keys);
    // The hotkey and the recorder share one key source, so a key pressed while a new shortcut is
    // recorded can reach both; the isActive test set in wireReadiness() keeps it from starting a
    // take. The last argument tells the recorder whether a window of this application has the
    // focus.
    m_recorder = std::make_unique<ShortcutRecorder>(*m_keys, *m_services.defaults, WindowSettings::dictationShortcut,
        [] { return QGuiApplication::focusWindow() != nullptr; });
    // Needs the hotkey just made. This covers only the value stored at start; later changes arrive
    // through the defaults' changed signal connected in makeTakePath().
    readShortcut();
    const Desktop desktop = m_services.desktop();
    m_surroundings = std::make_unique<Surroundings>(desktop.accessibility);
    m_devices = std::make_unique<Devices>(desktop.devices, *m_services.defaults);
    return desktop;
}

// Made from the bottom up, because each object keeps to the ones before it: the catalogue, then
// routing over it, then the registry over the downloader and routing. The format and speaker
// holders each take their model from the registry by calling it with a model and a kind.
void Veltrin::makeModelHolders()
{
    m_catalog = std::make_unique<Catalog>(*m_services.defaults);
    m_routing = std::make_unique<Routing>(*m_catalog, *m_services.defaults);
    m_downloader = m_services.makeDownloader();
    m_formatting = std::make_unique<Formatting>(platform::lm::load, Leftovers::compiledCache());
    m_models = std::make_unique<Models>(
        Model::Services { *m_downloader, m_telemetry, platform::ContinuousClock::shared() }, *m_routing);
    m_formatModel = std::make_unique<FormatModel>(
        (*m_models)(FormatModel::model, Downloader::Kind::format), *m_formatting, *m_services.defaults);
    m_speakerModel = std::make_unique<SpeakerModel>(
        SpeakerModel::Services { (*m_models)(SpeakerModel::model, Downloader::Kind::diarize), *m_services.speakers,
            m_telemetry, *m_services.defaults });
    m_updates = m_services.makeUpdates();
}

void Veltrin::startReporting(bool onboarded)
{
    // A missing key and an empty text are treated alike: the crash reporter is not started and the
    // launch goes on.
    if (const std::optional<QString> dsn = m_services.crashReporterDSN(); dsn && !dsn->isEmpty())
        m_services.startCrashReporter(*dsn);

    m_services.startTelemetry();
    // The identity is set before the first event, so "app_launched" is recorded after telemetry
    // knows who is signed in, or that nobody is.
    m_telemetry.identify(m_account->person() ? std::optional(m_account->person()->userId) : std::nullopt);
    m_telemetry.event(QStringLiteral("app_launched"), { { QStringLiteral("first_launch"), !onboarded } });
}

// The recogniser comes before the holder that works on it, and the lip-reading reader before the
// holder that opens models into it. The personal model comes last, since it takes references to
// both holders.
void Veltrin::makeRecognisers()
{
    m_audio = std::make_unique<AudioRecognition>(*m_services.defaults, *m_routing, m_services.buildReader,
        AudioRecognition::OwnerFilter { *m_services.speakers, m_telemetry });
    m_audioModel = std::make_unique<AudioModel>(*m_audio, *m_models, m_services.buildReader);
    m_videoReader = m_services.makeVideoReader();
    // The raw pointers captured below rely on the order of the members: the format model is
    // declared after both holders, so it is destroyed before them. Keep that order when moving
    // members.
    m_videoModel = std::make_unique<VideoModel>(*m_models, *m_videoReader);
    // The language model is fetched and opened only once both recognisers' models are ready.
    m_formatModel->setWaitsFor([audioModel = m_audioModel.get(), videoModel = m_videoModel.get()] {
        return audioModel->state() == ModelState::ready() && videoModel->state() == ModelState::ready();
    });
    // The condition set above is only a question and tells nobody when its answer changes. These
    // two connections make the format model ask again whenever either holder changes; without them
    // it could go on waiting after both are ready.
    connect(m_audioModel.get(), &AudioModel::changed, m_formatModel.get(), &FormatModel::recheck);
    connect(m_videoModel.get(), &VideoModel::changed, m_formatModel.get(), &FormatModel::recheck);
    m_personal = std::make_unique<PersonalModel>(PersonalModel::Services {
        *m_account,
        *m_audioModel,
        *m_videoModel,
        *m_models,
        *m_downloader,
        *m_catalog,
        m_telemetry,
        *m_services.defaults,
        platform::ContinuousClock::shared(),
        // The model list also refreshes the catalogue it carries.
        [fetch = m_services.fetchModels, catalog = m_catalog.get()]() -> QCoro::Task<Components::Schemas::Models> {
            Components::Schemas::Models answer = co_await fetch();
            // Routing is settled again only if the answer holds lists and store() returns true for
            // them. In either case the whole answer goes back to the personal model, so an answer
            // without lists still serves its refresh.
            if (const auto lists = ModelList::lists(answer); lists && catalog->store(*lists))
                Routing::settle();
            co_return answer;
        },
    });
}

// The overlay's callbacks hold raw pointers to the artwork and the reduce-motion watcher. Both are
// declared before the overlay, so they are destroyed after it. The reasons need the updates, and
// their personal-model question needs the personal model, so this step follows the ones that make
// those.
void Veltrin::makeOverlay()
{
    m_artwork = std::make_unique<CelebrationArtwork>();
    m_reasons = std::make_unique<NotchReasons>(*m_updates);
    m_reduceMotion = std::make_unique<platform::ReduceMotion>();
    m_overlayEngine = std::make_unique<QQmlEngine>();
    platform::Defaults& defaults = *m_services.defaults;
    m_overlay = std::make_unique<Overlay>(Overlay::Services {
        .dictation = *m_dictation,
        .reasons = *m_reasons,
        .windows = platform::WindowSystem::shared(),
        .clock = platform::ContinuousClock::shared(),
        .engine = *m_overlayEngine,
        .frames = Overlay::screenTicks(),
        .makeClock = &NotchLight::screenClock,
        .screens = &NotchScreens::current,
        .reduceMotion = [reduce = m_reduceMotion.get()] { return reduce->isOn(); },
        .accent = [&defaults] { return accent::color(accent::stored(defaults)); },
        .warmUp = [artwork = m_artwork.get()](QList<CelebrationEmoji> emoji,
                      std::stop_token token) { return artwork->warmUp(std::move(emoji), std::move(token)); },
        .prepare = [artwork = m_artwork.get()](CelebrationEmoji primary, CelebrationEmoji secondary,
                       std::stop_token token) { return artwork->prepare(primary, secondary, std::move(token)); },
    });
    m_reasons->setPersonalModel([personal = m_personal.get()] { return personal->canOffer(); });
    connect(m_personal.get(), &PersonalModel::canOfferChanged, m_reasons.get(), &NotchReasons::personalMayHaveChanged);
    // The overlay asks for the accent through a function that reads the stored value at each call,
    // so a repaint is enough to pick up a new colour. Changes of other keys are ignored here.
    connect(m_services.defaults, &platform::Defaults::changed, m_overlay.get(),
        [overlay = m_overlay.get()](const QString& key) {
            if (key == accent::key)
                overlay->repaint();
        });
}

void Veltrin::wireReadiness()
{
    // Said once, when a press first starts a take.
    auto ready = [audioModel = m_audioModel.get(), videoModel = m_videoModel.get(), said = std::make_shared<bool>()] {
        if (*said || audioModel->state() != ModelState::ready() || videoModel->state() != ModelState::ready())
            return;
        *said = true;
        log.info(QStringLiteral("the speech and lip-reading models are ready: a press starts a take"));
    };
    connect(m_audioModel.get(), &AudioModel::changed, this, ready);
    connect(m_videoModel.get(), &VideoModel::changed, this, ready);
    // The signals report only later changes, so the present state is looked at once by hand in
    // case both models are ready already.
    ready();
    m_dictation->finished = [self = QPointer(this)](int job, bool earned) {
        if (self)
            self->tookPlace(job, earned);
    };
    // Asked afresh rather than cached, so a model that stops being ready or a take still
    // processing blocks the next press at once. The recorder is included because the keys pressed
    // to record a new shortcut must not start a take.
    m_hotkey->isActive = [audioModel = m_audioModel.get(), videoModel = m_videoModel.get(),
                             dictation = m_dictation.get(), recorder = m_recorder.get()] {
        return audioModel->state() == ModelState::ready() && videoModel->state() == ModelState::ready()
            && !dictation->isProcessing() && !recorder->isRecording();
    };
}

// The order follows the references: the paste queue before the cursor, the cursor before the end
// of a take, and the capture and the end of a take before the switch that drives them. The overlay
// must exist too, as its cancel callback is set at the end.
void Veltrin::makeTakePath(const Desktop& desktop)
{
    m_pasting = std::make_unique<platform::SerialQueue>(QStringLiteral("cursor.paste"));
    const Cursor::Seams seams = m_services.cursorSeams();
    m_poster = &seams.keys;
    m_clipboard = &seams.clipboard;
    m_cursor = std::make_unique<Cursor>(seams, *m_pasting);
    m_cues = m_services.makeCues(*m_services.defaults);
    // This small closure is copied into both the end of a take and the take switch. It points at
    // the cues without owning them, so the cues must be declared before both, as they are.
    auto play = [cues = m_cues.get()](Cue cue) { cues->play(cue); };
    platform::Defaults& defaults = *m_services.defaults;
    // The languages, the "send it" switch and its rules are passed as functions, not values, so
    // each call sees the settings as they are then and a change needs no restart. The other
    // objects are taken by reference and must already be made.
    m_endOfTake = std::make_unique<EndOfTake>(EndOfTake::Services {
        .dictation = *m_dictation,
        .audio = *m_audio,
        .video = *m_videoReader,
        .surroundings = *m_surroundings,
        .formatModel = *m_formatModel,
        .dataset = *m_dataset,
        .telemetry = m_telemetry,
        .cursor = *m_cursor,
        .catalog = *m_catalog,
        .read = [](AudioRecognition& audio) { return audio.read(); },
        .format = [](FormatModel& model, QString text) { return model.format(std::move(text)); },
        .play = play,
        .languages = [catalog = m_catalog.get(), &defaults] { return SpokenLanguage::picked(*catalog, defaults); },
        .sendIt = [&defaults] { return SendIt::isOn(defaults); },
        .rules = [rules = m_sendItRules] { return rules->rules(); },
    });
    // Set after construction because it is a member of the object itself and not one of its
    // services. The announcing flag is passed through unchanged, in contrast to the start-up
    // check, which always passes false.
    m_endOfTake->check
        = [achievements = m_achievements.get()](bool announcing) { return achievements->check(announcing); };
    m_endOfTake->prepare = [icons = m_appIcons.get()](QList<QString> ids) { return icons->prepare(std::move(ids)); };
    m_capture = std::make_unique<Capture>(*m_dictation, *m_audio, *m_videoReader, m_telemetry,
        Capture::World { desktop.devices, desktop.permissions, defaults });
    m_takeSwitch = std::make_unique<TakeSwitch>(*m_capture, *m_dictation, *m_surroundings, *m_cursor, *m_endOfTake,
        *m_hotkey, TakeSwitch::World { desktop.front, desktop.accessibility, play });
    // Said once a take, as the press starts it; the shortcut monitor writes
    // nothing on its way from a key event to the take.
    connect(m_takeSwitch.get(), &TakeSwitch::isRecordingChanged, this, [takeSwitch = m_takeSwitch.get()] {
        if (takeSwitch->isRecording())
            platform::Log(QStringLiteral("dictation")).info(QStringLiteral("the shortcut went down"));
    });
    // The capture learns of the session's state through these two signals: processing is passed on
    // as setProcessing(), and testing as setWarm(). Each handler reads the current value when it
    // runs, as the signal's own arguments are not used.
    connect(m_dictation.get(), &Dictation::isProcessingChanged, m_capture.get(),
        [capture = m_capture.get(), dictation = m_dictation.get()] {
            capture->setProcessing(dictation->isProcessing());
        });
    connect(m_dictation.get(), &Dictation::isTestingChanged, m_capture.get(),
        [capture = m_capture.get(), dictation = m_dictation.get()] { capture->setWarm(dictation->isTesting()); });
    // One subscription serves two settings: a changed source makes the capture breathe, and a
    // changed shortcut is read again and given to the hotkey. Without it an edited shortcut would
    // take effect only at the next start.
    connect(m_services.defaults, &platform::Defaults::changed, this, [this](const QString& key) {
        if (key == source::key)
            m_capture->breathe();
        else if (key == shortcutKey)
            readShortcut();
    });
    m_overlay->cancel = [hotkey = m_hotkey.get()] { hotkey->cancel(); };
}

// An absent describeSession gives an empty text; calling an empty std::function would throw.
QString Veltrin::session() const
{
    return m_services.describeSession ? m_services.describeSession() : QString();
}

void Veltrin::startJobs(bool onboarded)
{
    m_cues->preload();
    // The closure owns a copy of the loader and a share of the rules, and touches nothing of this
    // object, because it runs on a pool thread and may end later.
    QThreadPool::globalInstance()->start([load = m_services.loadSendItRules, rules = m_sendItRules] { load(*rules); });

    // Subscribed now, so that a confirmation before job B waits is not missed.
    if (!onboarded) {
        // Made only while the onboarding is unfinished. Its presence is also what tells
        // downloadModels() to fetch the lip-reading model first and hold the speech model back
        // until the languages are confirmed.
        m_confirmed.emplace();
        platform::Notifications::center().observe(SpokenLanguage::confirmed(), this,
            [confirmed = *m_confirmed, once = m_wasConfirmed](const QVariantMap&) mutable {
                // std::exchange returns the old value and sets the flag in one go. The first
                // confirmation finds false and resumes the wait; a second finds true and does
                // nothing. The destructor uses the same shared flag, so the wait is resumed once
                // whichever side comes first.
                if (!std::exchange(*once, true))
                    confirmed.resume();
            });
    }
    platform::spawn(
        [self = QPointer(this), confirmed = m_confirmed](std::stop_token) { return downloadModels(self, confirmed); });

    platform::spawn([warm = m_services.warmToken](std::stop_token) -> QCoro::Task<> { co_await warm(); });
    QStringList emoji;
    for (const Achievement::Rule& rule : Achievement::rules())
        emoji.append(rule.emoji());
    m_stickers->prepare(emoji);
    // Set before the achievement check is spawned, so a new badge has somewhere to go as soon as
    // checks run.
    m_achievements->celebrate
        = [overlay = m_overlay.get()](const Achievement::Rule& rule) { overlay->celebrate(rule); };
    platform::spawn([self = QPointer(this)](std::stop_token) -> QCoro::Task<> { co_await checkAchievements(self); });
    platform::spawn([self = QPointer(this)](std::stop_token) -> QCoro::Task<> { co_await place(self); });
    // Without a container nothing is spawned and m_sending stays an empty handle.
    if (m_dataset->container()) {
        // The task keeps the uploader alive to its end, which may come after this object.
        m_sending = platform::spawn([self = QPointer(this)](std::stop_token token) -> QCoro::Task<> {
            if (!self)
                co_return;
            const std::shared_ptr<Sending> sending = self->m_services.makeSending(*self->m_dataset, *self->m_account);
            co_await sending->serve(token);
        });
    }
}

Veltrin::~Veltrin()
{
    // The confirmation will never come: job B goes on, finds this object gone and ends.
    if (m_confirmed && !std::exchange(*m_wasConfirmed, true))
        m_confirmed->resume();
    // The uploader's task ends on this thread once it sees the stop, and
    // destroys the uploader here: left running, it would end on the upload
    // queue after the application object is gone, and destroy that queue on
    // its own thread.
    m_sending.cancel();
    // The members are destroyed only after this body, so the store and the account still exist
    // while the uploader winds down. The loop has to process events, since the task finishes on
    // this very thread and merely sleeping would never let it. User input is held back during that
    // time, and the deadline is looked at between rounds, so 5000 ms bounds the wait.
    QDeadlineTimer deadline(uploaderStopLimit);
    while (!m_sending.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    // Reaching the limit is only logged; destruction then goes on.
    if (!m_sending.isFinished())
        platform::Log(QStringLiteral("upload")).error(QStringLiteral("The sample uploader did not stop in time"));
}

bool Veltrin::settle(std::chrono::milliseconds bound)
{
    // Shared with the two tasks, which may outlive the call.
    struct Settling {
        // The task below sets the first three in this order, each after the stage before it, so
        // the first one still false names the stage that was not reached.
        bool takesEnded = false;
        bool clipboardBack = false;
        bool writesDone = false;
        bool timedOut = false;
    };
    auto settling = std::make_shared<Settling>();
    m_endOfTake->hasten();
    m_takeSwitch->setRecording(false);
    if (const int ending = m_endOfTake->inEnd(); ending > 0)
        log.notice(QStringLiteral("Quitting once %1 take(s) in their end are kept").arg(ending));
    auto settled = [settling] { return settling->writesDone || settling->timedOut; };
    // The stages run one after the other for a reason: a take in its end can still paste and still
    // queue writes, so the clipboard and the store are awaited only once no take is left in its
    // end.
    platform::spawn([settling, end = m_endOfTake.get(), cursor = m_cursor.get(), dataset = m_dataset.get()](
                        std::stop_token) -> QCoro::Task<> {
        co_await end->ended();
        settling->takesEnded = true;
        // The user's clipboard comes back at its own time: the application
        // in front may not have read the pasted text yet.
        co_await cursor->restored();
        settling->clipboardBack = true;
        co_await dataset->writesDone();
        settling->writesDone = true;
    });
    // Besides setting the limit, this task makes sure that the loop below wakes up. That loop
    // sleeps until an event arrives, and if the stages stall, the end of this sleep brings one.
    platform::TaskHandle timer = platform::spawn([settling, bound](std::stop_token token) -> QCoro::Task<> {
        co_await platform::ContinuousClock::shared().sleep(bound, token);
        settling->timedOut = true;
    });
    while (!settled())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    timer.cancel();
    // Tested before the time-out is considered: if the last write and the limit fall into the same
    // round of events, the result is still true.
    if (settling->writesDone)
        return true;
    // Whole seconds, rounded down, for the log only: a bound of 5000 ms is logged as 5 s, one of
    // 1500 ms as 1 s.
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(bound).count();
    // The checks follow the order of the stages, so one line is logged, for the earliest stage
    // that did not finish.
    if (!settling->takesEnded)
        log.error(QStringLiteral("Quit after %1 s with %2 take(s) still in their end: they are not kept")
                      .arg(seconds)
                      .arg(m_endOfTake->inEnd()));
    else if (!settling->clipboardBack)
        log.error(QStringLiteral("Quit after %1 s before the clipboard was given back what the user had copied")
                      .arg(seconds));
    else
        log.error(QStringLiteral("Quit after %1 s before the store had written every take and timing").arg(seconds));
    return false;
}

// The text and the token are taken by value because a coroutine can be suspended after its caller
// has gone on, and a reference parameter could then dangle.
QCoro::Task<Statistics> Veltrin::statistics(QString silent, std::stop_token token)
{
    co_return co_await m_statisticsReader->statistics(*m_dataset, std::move(silent), std::move(token));
}

// Filters without reordering. If the European set holds German and English but not Japanese, the
// list German, Japanese, English becomes German, English. With Japanese alone, or an empty list,
// nothing is left and English is put in, so the result is never empty.
QList<SpokenLanguage> Veltrin::spokenLanguages(const QList<SpokenLanguage>& preferred)
{
    QList<SpokenLanguage> languages;
    for (const SpokenLanguage& language : preferred) {
        if (Catalog::european().contains(language.code()))
            languages.append(language);
    }
    if (languages.isEmpty())
        languages.append(SpokenLanguage::english());
    return languages;
}

void Veltrin::fillInSpokenLanguages()
{
    platform::Defaults& defaults = *m_services.defaults;
    // Any stored value counts, even an empty text, since only its presence is tested; a choice the
    // user made is never overwritten. Before the onboarding is finished nothing is stored either,
    // because the user is still to pick the languages.
    if (!defaults.boolean(onboardedKey).value_or(false) || defaults.string(SpokenLanguage::key()))
        return;
    defaults.set(
        SpokenLanguage::key(), SpokenLanguage::stored(spokenLanguages(m_services.preferredLanguages(*m_catalog))));
}

// Static and given a QPointer, like the other jobs, because the object may go while a coroutine is
// suspended. Code added after an await must test the pointer again before using it.
QCoro::Task<> Veltrin::checkAchievements(QPointer<Veltrin> self)
{
    if (!self)
        co_return;
    (void)co_await self->m_achievements->check(false);
}

// A holder without a chosen model counts as not on disk, so job B then waits for the model list
// before it downloads.
bool Veltrin::routedModelsOnDisk()
{
    const Model* speech = m_audioModel->following().chosen();
    const Model* video = m_videoModel->chosen();
    return speech && speech->isOnDisk() && video && video->isOnDisk();
}

// The pointer is tested after each await, as any of these downloads may outlast the object. The
// presence of the continuation picks one of two orders for the recognisers' models; both paths
// then meet for the format model, the speaker filter's model and the personal model, in that
// order.
QCoro::Task<> Veltrin::downloadModels(QPointer<Veltrin> self, std::optional<platform::Continuation<>> confirmed)
{
    // The catalogue is refreshed beside the downloads: a change re-routes
    // the followers (Routing::settle). Models the stored catalogue routes
    // that are on disk open at once, whatever the service does; a model
    // still to come waits for the list, which may route another.
    const std::shared_ptr<JoinableTask> refresh = JoinableTask::start([self](std::stop_token) -> QCoro::Task<> {
        try {
            if (self)
                co_await self->m_services.refreshCatalog(*self->m_catalog);
        } catch (...) {
            // No model list now: the stored catalogue routes, and each download
            // asks the service again and reports its own failure.
        }
    });
    if (!self)
        co_return;
    // With both models on disk the refresh goes on beside the downloads and is not joined.
    // Otherwise the join ends whether the refresh worked or failed, because the task swallows its
    // exceptions, so a service that cannot be reached does not end the job here.
    if (!self->routedModelsOnDisk())
        co_await JoinableTask::join(refresh);
    // Each download reports its own failures.
    if (confirmed) {
        // The lip-reading model needs no languages: it comes while the user picks them.
        const std::shared_ptr<JoinableTask> video = JoinableTask::start([self](std::stop_token) -> QCoro::Task<> {
            if (self)
                co_await self->m_videoModel->download();
        });
        // May wait as long as the user stays on the languages step; the lip-reading download
        // started above runs on meanwhile. The object may be gone on waking, hence the test that
        // follows.
        co_await *confirmed;
        if (self)
            co_await self->m_audioModel->download();
        // Joined even if it ended long ago, so that the format model's download starts only after
        // both recognisers' downloads are over.
        co_await JoinableTask::join(video);
    } else {
        if (!self)
            co_return;
        co_await self->m_audioModel->download();
        if (!self)
            co_return;
        co_await self->m_videoModel->download();
    }
    if (!self)
        co_return;
    co_await self->m_formatModel->download();
    if (!self)
        co_return;
    co_await self->m_speakerModel->download();
    if (!self)
        co_return;
    co_await self->m_personal->download();
}

QCoro::Task<> Veltrin::place(QPointer<Veltrin> self)
{
    if (!self)
        co_return;
    // Each round waits first and looks afterwards, so the first look comes after about 50 ms and
    // the last after about 2 s (40 times 50 ms). The first window found ends the job, and it is
    // placed only once.
    for (int look = 0; look < looks; ++look) {
        try {
            co_await platform::ContinuousClock::shared().sleep(lookInterval, {});
        } catch (const platform::CancellationError&) {
            // An interrupted wait counts as waited.
        }
        if (!self)
            co_return;
        if (QWindow* window = self->m_services.window()) {
            self->placeFound(*window);
            co_return;
        }
    }
}

void Veltrin::placeFound(QWindow& window)
{
    platform::Defaults& defaults = *m_services.defaults;
    // All three must hold for the window to count as showing its pages: onboarding finished, no
    // permission open, and somebody signed in. The permissions are asked about only when the
    // onboarding is finished.
    const bool pages
        = defaults.boolean(onboardedKey).value_or(false) && !m_services.permissionsMissing() && m_account->isSignedIn();
    if (pages) {
        // No usable saved frame means the default size of 863 by 448, centred. The resize comes
        // first because the centre depends on the size.
        if (!WindowFrame::restore(window, defaults, windowName)) {
            window.resize(pagesSize);
            WindowFrame::centre(window);
        }
    } else {
        // While setup is unfinished the saved frame is dropped and the window keeps its own size,
        // so a frame saved for the pages is not applied to it.
        WindowFrame::remove(defaults, windowName);
        WindowFrame::centre(window);
    }
    // Made last, when the window already has its place, and kept as a member for as long as this
    // object lives.
    m_frame = std::make_unique<WindowFrame>(window, windowName, defaults);
}

void Veltrin::readShortcut()
{
    // There are three outcomes: nothing stored gives the standard shortcut without a word, a text
    // that parses is used, and a text that does not parse gives the standard one and an error in
    // the log. The hotkey therefore always gets a usable shortcut.
    const std::optional<QString> stored = m_services.defaults->string(shortcutKey);
    const std::optional<Shortcut> shortcut = stored ? Shortcut::from(*stored) : std::nullopt;
    // A hand edit or another program may store what no recorder makes: it
    // would never start a take, or start one on every typed letter. Read
    // once per change of the setting, so logged once.
    if (stored && !shortcut) {
        platform::Log(QStringLiteral("dictation"))
            .error(QStringLiteral("the stored dictation shortcut \"%1\" cannot be used; using %2")
                       .arg(*stored, Shortcut::standard().display()));
    }
    m_hotkey->setShortcut(shortcut.value_or(Shortcut::standard()));
}

// The update look comes before the early returns, so it is asked for even after a celebrated take
// or during the onboarding. At most one offer follows, and an update goes before the personal
// model: if offerUpdate() answers true, no refresh is started.
void Veltrin::tookPlace(int job, bool earned)
{
    // At most one background look per hour after takes.
    m_updates->look(true);
    // A celebrated take offers nothing; nor does one before the onboarding ends.
    if (earned || !m_services.defaults->boolean(onboardedKey).value_or(false))
        return;
    if (m_overlay->offerUpdate())
        return;
    // Noted before the refresh, which may take a while, and compared afterwards. If job 7 ends
    // here and job 8 is current when the refresh returns, the offer for job 7 is dropped; the same
    // happens if the user signed out or changed meanwhile.
    const std::optional<QString> user = userIdOf(*m_account);
    platform::spawn([self = QPointer(this), job, user](std::stop_token) -> QCoro::Task<> {
        if (!self)
            co_return;
        if (self->refreshPersonal)
            co_await self->refreshPersonal();
        else
            co_await self->m_personal->refresh(true);
        // A later take, or another account, gets its own offer or none.
        if (!self || self->m_dictation->job() != job || userIdOf(*self->m_account) != user)
            co_return;
        self->m_overlay->offerPersonalModel();
    });
}

// If there is no window, showWindow() does nothing, but the row is still marked for revealing and
// the check still runs.
void Veltrin::checkForUpdates()
{
    showWindow();
    m_updates->setRevealing(true);
    m_updates->check();
}

void Veltrin::showWindow()
{
    QWindow* window = m_services.window();
    if (!window)
        return;
    // A closed window is only hidden: it comes back on the frame the user left
    // it at, as the tray's "Open Veltrin" brings it.
    if (!window->isVisible()) {
        // The result is ignored on purpose of this path: with no frame to restore, the window is
        // still shown, where it last was. A minimised window counts as visible in Qt, so it skips
        // this block and keeps its place.
        WindowFrame::restore(*window, *m_services.defaults, windowName);
        window->show();
    }
    // Out of the taskbar as it went in: a maximised window comes back maximised.
    if (window->windowStates().testFlag(Qt::WindowMinimized))
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    // The desktop has no activation of an application apart from its window:
    // raising and focusing the window is the activation.
    window->raise();
    window->requestActivate();
}

// QUrl keeps schemes in lower case, so `scheme` must be given in lower case to match. An empty
// `scheme` matches nothing, since URLs without a scheme are ruled out first.
std::optional<QUrl> Veltrin::callback(const QList<QUrl>& urls, const QString& scheme)
{
    const auto found = std::find_if(
        urls.begin(), urls.end(), [&](const QUrl& url) { return !url.scheme().isEmpty() && url.scheme() == scheme; });
    return found == urls.end() ? std::nullopt : std::optional(*found);
}

QString Veltrin::describe(const QUrl& link)
{
    QString text = link.scheme() + u':';
    if (!link.authority().isEmpty())
        text += QStringLiteral("//") + link.host(QUrl::FullyEncoded) + u'/';
    // In the encoded form a slash inside a segment stays "%2F", so the split below cuts only at
    // real separators, and control characters cannot break the log line.
    QString path = link.path(QUrl::FullyEncoded);
    // Without this the text before the first slash would be empty, and section 0 would return
    // nothing for a path such as "/return".
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    return text + path.section(u'/', 0, 0);
}

void Veltrin::open(const QList<QUrl>& urls)
{
    // Every link with a scheme is logged before one is chosen, so those that are then ignored
    // leave a trace as well. If two links carry the application's scheme, both are logged and only
    // the first reaches the account.
    for (const QUrl& link : urls) {
        if (!link.scheme().isEmpty())
            log.notice(QStringLiteral("a link arrived: ") + describe(link));
    }
    const std::optional<QUrl> url = callback(urls, m_services.urlScheme);
    if (!url)
        return;
    showWindow();
    m_account->received(*url);
}

bool Veltrin::reopen()
{
    showWindow();
    return true;
}

} // namespace veltrin
