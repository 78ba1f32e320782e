/*
 * Runs onboarding as a list of steps and turns permissions, model states, stored languages and the
 * speaking test into what the views show and whether the user may go on. State that affects going
 * on passes through changed(), which rebuilds the lists, signals the views and arms or cancels the
 * timed advance. A new step passes through entered(), which sets up or ends the speaking test
 * before doing the same. advance() picks the next step or finishes the flow once. Coroutines reach
 * the flow through a QPointer, since it may be gone before they run.
 */
#include "onboarding/flow/OnboardingFlow.hpp"

#include "core/TelemetrySink.hpp"
#include "dictation/Shortcut.hpp"
#include "onboarding/FeatureScene.hpp"
#include "onboarding/FeatureStage.hpp"
#include "onboarding/ShortcutKeys.hpp"
#include "onboarding/controls/Consent.hpp"
#include "onboarding/controls/Feedback.hpp"
#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Notifications.hpp"
#include "service/Account.hpp"
#include "ui/Accent.hpp"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace veltrin {

namespace {

using namespace std::chrono;

// Sleeps on `clock`; an interrupted or failed sleep counts as slept.
QCoro::Task<> nap(platform::ContinuousClock& clock, nanoseconds duration, std::stop_token token)
{
    try {
        co_await clock.sleep(duration, token);
    } catch (const std::exception&) {
        // The cancellation check after the sleep decides.
    }
}

bool ready(const ModelState& state)
{
    return state.phase() == ModelState::Phase::ready;
}

} // namespace

OnboardingFlow::OnboardingFlow(World world, QList<Step> steps, std::function<void()> done, QObject* parent)
    : QObject(parent)
    , m_world(std::move(world))
    , m_steps(std::move(steps))
    , m_done(std::move(done))
    , m_cloud(m_world.defaults, m_world.catalog)
{
    Q_ASSERT(!m_steps.isEmpty());
    m_began = m_world.clock.now();
    readPermissions();

    Feedback& feedback = m_world.feedback;
    m_features.tapped = [&feedback] { feedback.tap(); };
    m_cloud.tapped = [&feedback] { feedback.tap(); };
    connect(&m_features, &FeatureList::selectedChanged, this, [this] { chooseFeature(m_features.selected()); });
    connect(&m_permissionList, &SetupList::acted, this, &OnboardingFlow::allow);
    connect(&m_modelList, &SetupList::acted, this, &OnboardingFlow::download);

    connect(&m_test, &QuickTest::rightsChanged, this, &OnboardingFlow::changed);
    connect(&m_test, &QuickTest::stoodChanged, this, &OnboardingFlow::changed);
    connect(&m_test, &QuickTest::shownChanged, this, &OnboardingFlow::changed);
    connect(&m_test, &QuickTest::isPassedChanged, this, &OnboardingFlow::changed);

    // The stored languages decide canContinue() and the trial rows, so their key needs the full
    // changed(). The getters for accent and shortcut read the defaults afresh, so a signal is
    // enough for them.
    connect(&m_world.defaults, &platform::Defaults::changed, this, [this](const QString& key) {
        if (key == SpokenLanguage::key())
            changed();
        else if (key == accent::key)
            Q_EMIT accentChanged();
        else if (key == shortcutKey)
            Q_EMIT shortcutChanged();
    });
    Dictation& dictation = m_world.dictation;
    connect(&dictation, &Dictation::isRecordingChanged, this, &OnboardingFlow::keyDownChanged);
    connect(&dictation, &Dictation::isLockedChanged, this, &OnboardingFlow::keyDownChanged);
    followAccount();

    readLists();
    // Called directly, because setChosen() reports a step only when it differs from the one
    // before.
    entered();
}

OnboardingFlow::~OnboardingFlow()
{
    m_autoAdvance.cancel();
    m_cycle.cancel();
    m_live.reset();
    // Closing the flow on the speaking step would otherwise leave the dictation in testing mode.
    m_world.dictation.setTesting(false);
}

void OnboardingFlow::followAccount()
{
    Account& account = m_world.account;
    // Each handler reads the account's present value and not a signal argument, so calling the
    // three once below fills the welcome content with what was known before the flow existed.
    const auto invite = [this, &account] { m_welcome.setInvitation(WelcomeContent::invitation(account.inviter())); };
    const auto fail = [this, &account] { m_welcome.setFailure(account.failureSentence()); };
    const auto link = [this, &account] { m_welcome.setLink(account.link()); };
    connect(&account, &Account::inviterChanged, this, invite);
    connect(&account, &Account::failureChanged, this, fail);
    connect(&account, &Account::linkChanged, this, link);
    connect(&account, &Account::signingInChanged, this, &OnboardingFlow::signingInChanged);
    invite();
    fail();
    link();
}

void OnboardingFlow::setSteps(QList<Step> steps)
{
    Q_ASSERT(!steps.isEmpty());
    if (steps == m_steps)
        return;
    // The chosen step may drop out of the new list, which moves at() to the first step and counts
    // as entering it. If at() stays the same, the sections and capsules still depend on the list
    // and need a refresh.
    const Step before = at();
    m_steps = std::move(steps);
    if (at() != before)
        entered();
    else
        changed();
}

OnboardingFlow::Step OnboardingFlow::at() const
{
    // m_chosen is kept even when the list lacks it, so at() returns to that step if a later list
    // brings it back.
    return m_steps.contains(m_chosen) ? m_chosen : m_steps.first();
}

QList<OnboardingFlow::Step> OnboardingFlow::sections() const
{
    QList<Step> sections;
    for (const Step step : m_steps)
        if (step != Step::welcome)
            sections.append(step);
    return sections;
}

void OnboardingFlow::setChosen(Step step)
{
    const Step before = at();
    m_chosen = step;
    if (at() != before)
        entered();
}

void OnboardingFlow::entered()
{
    const Step step = at();
    Dictation& dictation = m_world.dictation;
    // Runs on each entry, so going to another step switches testing off again.
    dictation.setTesting(step == Step::speaking);
    if (step == Step::speaking) {
        QStringList phrases;
        for (const Onboarding::Trial& trial :
            Onboarding::trials(m_world.catalog, m_world.defaults.string(SpokenLanguage::key())))
            phrases.append(trial.phrase);
        m_test.start(phrases, dictation.job());
        if (m_world.makeLive) {
            m_live = m_world.makeLive(m_test, keyText());
            if (m_live) {
                Feedback& feedback = m_world.feedback;
                m_live->passed = [&feedback] { feedback.right(); };
            }
            Q_EMIT liveChanged();
        }
    } else if (m_live) {
        m_live.reset();
        Q_EMIT liveChanged();
    }
    m_world.telemetry.event(QStringLiteral("onboarding_step_viewed"), { { QStringLiteral("step"), atName() } });
    Q_EMIT atChanged();
    Q_EMIT glowChanged();
    changed();
    recycle();
}

void OnboardingFlow::changed()
{
    // The lists are rebuilt before stateChanged so that a listener finds the new rows, and the
    // timed advance is looked at last, from the state just announced.
    readLists();
    Q_EMIT stateChanged();
    rearm();
}

void OnboardingFlow::readLists()
{
    QList<SetupList::Item> permissions;
    for (const PermissionRow& row : m_world.permissions) {
        // Only the desktop lifts this refusal: no guide to start, its words instead.
        const QString refusal = m_refusals.value(row.permission);
        permissions.append({ row.title, refusal.isEmpty() ? row.subtitle : refusal, row.icon,
            m_granted.contains(row.permission), std::nullopt, false, std::nullopt,
            refusal.isEmpty() ? std::optional(QStringLiteral("Allow")) : std::nullopt });
    }
    m_permissionList.setItems(permissions);
    m_modelList.setItems(modelItems(m_world.audio.state(), m_world.video.state()));

    QList<SetupList::Item> trials;
    const QList<Onboarding::Trial> rows
        = Onboarding::trials(m_world.catalog, m_world.defaults.string(SpokenLanguage::key()));
    // The count of rights marks the leading rows as finished: with one right, row 0 is done and
    // row 1 is not.
    for (int i = 0; i < rows.size(); ++i)
        trials.append({ rows[i].title, rows[i].subtitle, rows[i].icon, i < m_test.rights().size(), rows[i].badge, false,
            std::nullopt, std::nullopt });
    m_trialList.setItems(trials);
    m_trialList.setOpen(m_test.stood() ? std::nullopt : std::optional<int>(m_test.shown()));
}

void OnboardingFlow::rearm()
{
    const Step step = at();
    // A refusal the desktop alone lifts is read before going on.
    const bool read = step == Step::permissions && !m_refusals.isEmpty();
    // Features and languages wait for a press: leaving the first records consent, and the second
    // allows several picks, so the first pick must not end it.
    if (!(canContinue() && step != Step::features && step != Step::languages && !read)) {
        m_autoAdvance.cancel();
        return;
    }
    m_autoAdvance.run(
        atName(), [self = QPointer(this), &clock = m_world.clock](std::stop_token token) -> QCoro::Task<> {
            // A task begins on a later turn, when its flow may be gone.
            if (token.stop_requested() || !self)
                co_return;
            co_await nap(clock, autoAdvance, token);
            if (token.stop_requested() || !self)
                co_return;
            self->advance();
        });
}

void OnboardingFlow::recycle()
{
    const bool shown = at() == Step::features;
    m_cycle.run(shown ? m_feature : -1,
        [self = QPointer(this), shown, &clock = m_world.clock](std::stop_token token) -> QCoro::Task<> {
            if (!shown || token.stop_requested() || !self)
                co_return;
            // A feature counts as watched when its turn begins and not when it ends. It is
            // inserted before changed(), so that progress() already reads the new count.
            if (!self->m_watched.contains(self->m_feature)) {
                self->m_watched.insert(self->m_feature);
                self->changed();
            }
            co_await nap(clock, duration_cast<nanoseconds>(duration<double>(FeatureScene::dwell)), token);
            if (token.stop_requested() || !self)
                co_return;
            // After 2 comes 0: (2 + 1) % 3. chooseFeature() calls recycle(), which starts the next
            // wait.
            self->chooseFeature((self->m_feature + 1) % 3);
        });
}

double OnboardingFlow::glow() const
{
    return at() == Step::welcome && (m_welcomeShown || m_reduceMotion) ? 1 : 0;
}

void OnboardingFlow::setReduceMotion(bool on)
{
    if (on == m_reduceMotion)
        return;
    // glow() and the capsule durations both read this flag, hence the two further signals. Whether
    // the user may go on does not depend on it, so the lists and the timed advance are left alone.
    m_reduceMotion = on;
    Q_EMIT reduceMotionChanged();
    Q_EMIT glowChanged();
    Q_EMIT stateChanged();
}

void OnboardingFlow::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    Q_EMIT accentChanged();
}

QColor OnboardingFlow::accentColor() const
{
    return accent::color(accent::stored(m_world.defaults), m_dark);
}

bool OnboardingFlow::canContinue() const
{
    switch (at()) {
    // False keeps both act() and the timed wait from advancing past the welcome step.
    case Step::welcome:
        return false;
    case Step::features:
        return m_agreed;
    case Step::languages:
        return !SpokenLanguage::chosen(m_world.catalog, m_world.defaults.string(SpokenLanguage::key())).isEmpty();
    case Step::permissions:
        // A refusal that the desktop alone can lift counts as settled, or the user could not get
        // past this step. With no permission rows the step is passable at once, though progress()
        // gives 0.
        return std::ranges::all_of(m_world.permissions, [this](const PermissionRow& row) {
            return m_granted.contains(row.permission) || m_refusals.contains(row.permission);
        });
    case Step::packing:
        return ready(m_world.audio.state()) && ready(m_world.video.state());
    case Step::speaking:
        return m_test.stood();
    }
    return false;
}

double OnboardingFlow::progress() const
{
    switch (at()) {
    case Step::welcome:
        return 0;
    case Step::features:
        return double(m_watched.size()) / 3;
    case Step::languages:
        return canContinue() ? 1 : 0;
    case Step::permissions:
        // readPermissions() files a row as granted or as refused, not both, so the sum does not
        // exceed the rows: one granted and one refused out of four give 0.5. The empty case avoids
        // a division by zero.
        return m_world.permissions.isEmpty()
            ? 0
            : double(m_granted.size() + m_refusals.size()) / double(m_world.permissions.size());
    case Step::packing:
        return double(int(ready(m_world.audio.state())) + int(ready(m_world.video.state()))) / 2;
    case Step::speaking:
        return double(m_test.rights().size()) / 2;
    }
    return 0;
}

QVariantList OnboardingFlow::capsules() const
{
    const QList<Step> list = sections();
    // Welcome is not a section, so indexOf() gives -1 there and the first capsule stands as
    // current. On the third of five sections the fills are 1, 1, progress(), 0 and 0.
    const int position = std::max(0, int(list.indexOf(at())));
    const bool features = at() == Step::features;
    const double duration = m_reduceMotion ? 0 : features ? FeatureScene::dwell : 0.3;
    QVariantList capsules;
    for (int c = 0; c < list.size(); ++c) {
        const double fill = c < position ? 1 : c == position ? progress() : 0;
        capsules.append(QVariantMap {
            { QStringLiteral("fill"), fill },
            { QStringLiteral("duration"), duration },
            { QStringLiteral("steady"), features },
            { QStringLiteral("width"), c == position ? 42 : 12 },
        });
    }
    return capsules;
}

QString OnboardingFlow::progressValue() const
{
    const QList<Step> list = sections();
    const int position = std::max(0, int(list.indexOf(at())));
    // Truncated, so two features watched out of three read as 66 percent, and 100 appears only
    // when progress() reaches 1.
    return QStringLiteral("Section %1 of %2, %3 percent")
        .arg(position + 1)
        .arg(list.size())
        .arg(int(std::trunc(progress() * 100)));
}

bool OnboardingFlow::showsSkip() const
{
    return at() == Step::speaking && !m_test.isPassed();
}

QString OnboardingFlow::continueText() const
{
    return at() == Step::features ? QStringLiteral("Agree and continue") : QStringLiteral("Continue");
}

bool OnboardingFlow::signingIn() const
{
    return m_world.account.isSigningIn();
}

void OnboardingFlow::chooseFeature(int feature)
{
    if (feature < 0 || feature > 2)
        return;
    if (feature != m_feature) {
        // m_feature is set before setSelected(), whose selectedChanged leads back here: the nested
        // call then finds no difference and just calls recycle().
        m_feature = feature;
        m_features.setSelected(feature);
        Q_EMIT featureChanged();
    }
    recycle();
}

void OnboardingFlow::setAgreed(bool agreed)
{
    if (agreed == m_agreed)
        return;
    m_agreed = agreed;
    Q_EMIT agreedChanged();
    changed();
}

QString OnboardingFlow::consent() const
{
    return Consent::sentence(m_world.website ? m_world.website() : QUrl());
}

QString OnboardingFlow::consentLabel()
{
    return Consent::accessibleLabel;
}

QStringList OnboardingFlow::keys() const
{
    // Text that is missing or does not parse falls back to the standard shortcut, by the same rule
    // as in keyText(), so the key names and the text agree.
    const std::optional<QString> stored = m_world.defaults.string(shortcutKey);
    const Shortcut shortcut = (stored ? Shortcut::from(*stored) : std::nullopt).value_or(Shortcut::standard());
    QStringList names;
    for (const SceneKey& key : sceneKeys(shortcut))
        names.append(FeatureStage::nameOf(key));
    return names;
}

QString OnboardingFlow::keyText() const
{
    const std::optional<QString> stored = m_world.defaults.string(shortcutKey);
    return (stored ? Shortcut::from(*stored) : std::nullopt).value_or(Shortcut::standard()).display();
}

bool OnboardingFlow::keyDown() const
{
    return m_world.dictation.isRecording() && !m_world.dictation.isLocked();
}

QString OnboardingFlow::languagesSentence() const
{
    return QStringLiteral("Veltrin understands %1. Pick every one you dictate in.")
        .arg(SpokenLanguage::all(m_world.catalog).size());
}

QString OnboardingFlow::stage(const ModelState& state, const QString& doing)
{
    // `doing` is a verb phrase that has to fit each sentence that takes it: "hear what you say"
    // gives "Ready to hear what you say."
    switch (state.phase()) {
    case ModelState::Phase::downloading:
        return QStringLiteral("Downloading, so Veltrin can %1.").arg(doing);
    case ModelState::Phase::missing:
        return state.isUnreachable() ? ModelState::unreachableText()
                                     : QStringLiteral("Something went wrong. Try again.");
    case ModelState::Phase::loading:
    case ModelState::Phase::downloaded:
        return QStringLiteral("Downloaded. Setting it up to %1.").arg(doing);
    case ModelState::Phase::ready:
        return QStringLiteral("Ready to %1.").arg(doing);
    }
    return {};
}

QList<SetupList::Item> OnboardingFlow::modelItems(const ModelState& audio, const ModelState& video)
{
    const auto item = [](const ModelState& state, const char* title, const char* doing, const char* icon) {
        // A missing model carries a progress of 0 as well as the button, and the button wins in
        // SetupList::action(). `working` stays on for a ready model, where the finished state
        // hides the spinner.
        const bool missing = state.phase() == ModelState::Phase::missing;
        std::optional<double> progress;
        if (state.phase() == ModelState::Phase::downloading)
            progress = state.progress();
        else if (missing)
            progress = 0;
        return SetupList::Item { QString::fromUtf8(title), stage(state, QString::fromUtf8(doing)),
            QString::fromUtf8(icon), ready(state), std::nullopt, !missing, progress,
            missing ? std::optional(QStringLiteral("Download")) : std::nullopt };
    };
    // download() counts on this order: row 0 is audio, and any other row is taken as video.
    return { item(audio, "Hearing you", "hear what you say", "waveform"),
        item(video, "Reading your lips", "read your lips when you make no sound", "mouth") };
}

void OnboardingFlow::advance()
{
    // A press and the timed wait can both arrive at the last step; the flag keeps m_done from
    // being called twice.
    if (m_finished)
        return;
    m_world.feedback.tap();
    const Step step = at();
    if (step == Step::features)
        m_world.telemetry.event(
            QStringLiteral("consent_given"), { { QStringLiteral("documents"), QString(Consent::documents) } });
    if (step == Step::languages) {
        platform::Defaults& defaults = m_world.defaults;
        // The languages are stored before settle() and the notification, so whoever those reach
        // finds the confirmed set.
        defaults.set(SpokenLanguage::key(),
            SpokenLanguage::stored(SpokenLanguage::chosen(m_world.catalog, defaults.string(SpokenLanguage::key()))));
        if (m_world.settle)
            m_world.settle();
        m_world.notifications.post(SpokenLanguage::confirmed());
    }
    const qsizetype position = m_steps.indexOf(step);
    const bool bothReady = ready(m_world.audio.state()) && ready(m_world.video.state());
    // `step` was read before the calls above. If the list has since lost it, position is -1 and
    // the flow finishes instead of starting over. Packing is passed over when both models are
    // ready, so permissions can lead straight to speaking.
    for (qsizetype i = position < 0 ? m_steps.size() : position + 1; i < m_steps.size(); ++i) {
        if (m_steps[i] == Step::packing && bothReady)
            continue;
        setChosen(m_steps[i]);
        return;
    }
    m_finished = true;
    m_autoAdvance.cancel();
    m_cycle.cancel();
    m_world.dictation.setTesting(false);
    // A flow whose last step is another one finishes without these two reports.
    if (step == Step::speaking) {
        const auto seconds = duration_cast<std::chrono::seconds>(m_world.clock.now() - m_began).count();
        m_world.telemetry.event(QStringLiteral("onboarding_completed"),
            { { QStringLiteral("test"), m_test.isPassed() ? "passed" : "skipped" },
                { QStringLiteral("seconds"), TelemetrySink::Value::integer(seconds) } });
        m_world.telemetry.set(
            { { QStringLiteral("onboarded_at"), TelemetrySink::Value::integer(m_world.epochMilliseconds()) } });
    }
    // The last thing done, with the flow already marked finished, so a call to advance() from the
    // callback returns at once.
    if (m_done)
        m_done();
}

void OnboardingFlow::act()
{
    if (showsSignIn()) {
        if (!signingIn())
            signIn();
    } else if (canContinue()) {
        advance();
    }
}

void OnboardingFlow::signIn()
{
    platform::spawn([self = QPointer(this)](std::stop_token) -> QCoro::Task<> {
        // The task may begin after the flow has gone, so the pointer is tested before the account
        // is reached through it.
        if (self)
            co_await self->m_world.account.signIn();
    });
}

void OnboardingFlow::copySignInLink()
{
    const QString& link = m_world.account.link();
    if (link.isEmpty() || !m_world.copyText)
        return;
    m_world.copyText(link);
    m_welcome.setCopied();
}

void OnboardingFlow::signOut()
{
    m_world.feedback.tap();
    // Consent, watched features and languages are cleared before the return to welcome, so the
    // next pass begins without them. The closing changed() matters when the flow is already on
    // welcome, where setChosen() does nothing further.
    setAgreed(false);
    m_watched.clear();
    chooseFeature(0);
    m_world.defaults.remove(SpokenLanguage::key());
    setChosen(Step::welcome);
    m_world.account.signOut();
    changed();
}

void OnboardingFlow::welcomeStarted()
{
    if (!m_welcomeShown) {
        m_welcomeShown = true;
        Q_EMIT glowChanged();
    }
    platform::spawn([self = QPointer(this)](std::stop_token) -> QCoro::Task<> {
        if (self)
            co_await self->m_world.account.loadInviter();
    });
}

bool OnboardingFlow::readPermissions()
{
    QSet<platform::Permission> granted;
    QHash<platform::Permission, QString> refusals;
    for (const PermissionRow& row : m_world.permissions) {
        if (row.isGranted()) {
            granted.insert(row.permission);
        } else if (row.desktopRefusal) {
            if (QString refusal = row.desktopRefusal(); !refusal.isEmpty())
                refusals.insert(row.permission, std::move(refusal));
        }
    }
    // Reporting no change lets refresh() skip changed(), which would rebuild the lists and signal
    // the views for nothing.
    if (granted == m_granted && refusals == m_refusals)
        return false;
    m_granted = std::move(granted);
    m_refusals = std::move(refusals);
    return true;
}

void OnboardingFlow::refresh()
{
    if (readPermissions())
        changed();
}

void OnboardingFlow::becameActive()
{
    // Permissions can be changed outside the application while it is in the background, so they
    // are read again on return.
    refresh();
    platform::spawn([self = QPointer(this)](std::stop_token) -> QCoro::Task<> {
        if (self)
            co_await self->m_world.account.loadInviter();
    });
}

void OnboardingFlow::modelsChanged()
{
    changed();
}

void OnboardingFlow::allow(int row)
{
    if (row < 0 || row >= m_world.permissions.size() || m_refusals.contains(m_world.permissions[row].permission))
        return;
    m_world.feedback.tap();
    // Copied out, because the request can outlast the flow. Afterwards the permissions are read
    // anew, so the outcome does not rest on anything the request returns.
    auto request = m_world.permissions[row].request;
    platform::spawn([self = QPointer(this), request](std::stop_token) -> QCoro::Task<> {
        co_await request();
        if (self)
            self->refresh();
    });
}

void OnboardingFlow::download(int row)
{
    const ModelRow& model = row == 0 ? m_world.audio : m_world.video;
    // A model in another phase is left alone, so a second press during a download does nothing.
    if (model.state().phase() != ModelState::Phase::missing)
        return;
    auto start = model.download;
    platform::spawn([start](std::stop_token) -> QCoro::Task<> { co_await start(); });
}

} // namespace veltrin
