#pragma once
// The first-run flow's state: which step of the list is shown, when the user
// may go on, what going on does (the stored languages, the notification, the
// telemetry), the automatic advance, the feature cycle, the footer's
// capsules and buttons, and the lists and models the step pages show. The
// window content makes one flow each time the onboarding comes on screen and
// drops it when the screen changes; the flow owns none of the long-lived
// objects it is handed.
//
// - at: `chosen` when the list holds it, else the list's first step; the
//   flow starts on welcome when listed. A step that leaves the list hands
//   over to the first remaining one without a write.
// - Step entry (at creation and on every change of `at`): the dictation's
//   isTesting is on exactly on speaking; entering speaking restarts the
//   quick test after the dictation's current job and makes the live picture's
//   model; "onboarding_step_viewed" with the step's name.
// - advance(): a tap; "consent_given" leaving features; leaving languages
//   writes the chosen languages back, settles routing and posts
//   "SpokenLanguagesConfirmed"; then the next listed step, passing over
//   packing while both models are ready; after the last step isTesting goes
//   off, "onboarding_completed" and "onboarded_at" (only when the last step
//   was speaking), then done.
// - Automatic advance: 0.5 s on the continuous clock after canContinue holds
//   on permissions (while every permission is granted), packing or speaking;
//   a condition that lapses within the half second cancels it (the check
//   after the sleep decides).
// - Permissions: the step may go on once each permission is granted or
//   refused in a way only the desktop can lift (desktopRefusal); such a row
//   shows the refusal's words in place of its subtitle and has no "Allow",
//   and the user goes on by Continue, having read them.
// - Feature cycle: while features is shown, the scene on show is counted as
//   watched and 3 s later the next one shows; a pick restarts the wait.
// - Going away (destruction) turns isTesting off and ends every task.
// Main thread only.

#include "dictation/Dictation.hpp"
#include "models/ModelState.hpp"
#include "onboarding/Onboarding.hpp"
#include "onboarding/controls/FeatureList.hpp"
#include "onboarding/controls/Feedback.hpp"
#include "onboarding/controls/FlowLayout.hpp"
#include "onboarding/controls/SetupList.hpp"
#include "onboarding/languages/LanguageCloud.hpp"
#include "onboarding/quicktest/LiveTest.hpp"
#include "onboarding/quicktest/QuickTest.hpp"
#include "onboarding/welcome/WelcomeContent.hpp"

// moc cannot parse the C++20 library headers the task layer brings in.
#ifndef Q_MOC_RUN
#include "platform/concurrency/KeyedTask.hpp"
#endif

#include <QColor>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace veltrin {

class Account;
class TelemetrySink;

namespace platform {
class ContinuousClock;
class Defaults;
class Notifications;
} // namespace platform

class OnboardingFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the window content")
    Q_PROPERTY(QString at READ atName NOTIFY atChanged)
    Q_PROPERTY(double glow READ glow NOTIFY glowChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY accentChanged)
    Q_PROPERTY(QColor accent READ accentColor NOTIFY accentChanged)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QVariantList capsules READ capsules NOTIFY stateChanged)
    Q_PROPERTY(QString progressValue READ progressValue NOTIFY stateChanged)
    Q_PROPERTY(bool showsSkip READ showsSkip NOTIFY stateChanged)
    Q_PROPERTY(bool showsSignOut READ showsSignOut NOTIFY atChanged)
    Q_PROPERTY(bool showsSignIn READ showsSignIn NOTIFY atChanged)
    Q_PROPERTY(bool playsFeatures READ playsFeatures NOTIFY atChanged)
    Q_PROPERTY(QString continueText READ continueText NOTIFY atChanged)
    Q_PROPERTY(int continueWidth READ continueWidth NOTIFY atChanged)
    Q_PROPERTY(double continueOpacity READ continueOpacity NOTIFY stateChanged)
    Q_PROPERTY(bool signingIn READ signingIn NOTIFY signingInChanged)
    Q_PROPERTY(int feature READ feature WRITE chooseFeature NOTIFY featureChanged)
    Q_PROPERTY(bool agreed READ agreed WRITE setAgreed NOTIFY agreedChanged)
    Q_PROPERTY(QString consent READ consent CONSTANT)
    Q_PROPERTY(QString consentLabel READ consentLabel CONSTANT)
    Q_PROPERTY(QStringList keys READ keys NOTIFY shortcutChanged)
    Q_PROPERTY(QString keyText READ keyText NOTIFY shortcutChanged)
    Q_PROPERTY(bool keyDown READ keyDown NOTIFY keyDownChanged)
    Q_PROPERTY(QString languagesSentence READ languagesSentence CONSTANT)
    Q_PROPERTY(veltrin::FeatureList* features READ features CONSTANT)
    Q_PROPERTY(veltrin::SetupList* permissionList READ permissionList CONSTANT)
    Q_PROPERTY(veltrin::SetupList* modelList READ modelList CONSTANT)
    Q_PROPERTY(veltrin::SetupList* trialList READ trialList CONSTANT)
    Q_PROPERTY(veltrin::LanguageCloud* cloud READ cloud CONSTANT)
    Q_PROPERTY(veltrin::WelcomeContent* welcome READ welcome CONSTANT)
    Q_PROPERTY(veltrin::QuickTest* test READ test CONSTANT)
    Q_PROPERTY(veltrin::LiveTest* live READ live NOTIFY liveChanged)
    Q_PROPERTY(veltrin::Feedback* feedback READ feedback CONSTANT)
    Q_PROPERTY(veltrin::FlowLayout* layout READ layout CONSTANT)

public:
    using Step = Onboarding::Step;

    // One row of the permissions step, as the application describes it.
    struct PermissionRow {
        platform::Permission permission;
        QString title;
        QString subtitle;
        QString icon;
        std::function<bool()> isGranted;
        std::function<QCoro::Task<bool>()> request;
        // While refused in a way only the desktop can lift: what the user can
        // do about it; empty otherwise (and when not given).
        std::function<QString()> desktopRefusal = {};
    };

    // A model holder as the packing step reads it; the owner calls
    // modelsChanged() whenever a state changes.
    struct ModelRow {
        std::function<ModelState()> state;
        std::function<QCoro::Task<>()> download;
    };

    struct World {
        Account& account;
        Dictation& dictation;
        ModelRow audio;
        ModelRow video;
        QList<PermissionRow> permissions; // camera, microphone, Accessibility
        TelemetrySink& telemetry;
        platform::Defaults& defaults;
        const Catalog& catalog;
        platform::Notifications& notifications;
        std::function<void()> settle; // routing's settle()
        platform::ContinuousClock& clock;
        std::function<qint64()> epochMilliseconds; // now, for "onboarded_at"
        Feedback& feedback;
        FlowLayout* layout = nullptr;
        std::function<QUrl()> website; // read when the consent is shown
        // The live picture's model for a run of the test; may give none.
        std::function<std::unique_ptr<LiveTest>(QuickTest&, const QString& key)> makeLive;
        std::function<void(const QString&)> copyText = {}; // to the clipboard, as plain text
    };

    static constexpr auto autoAdvance = std::chrono::milliseconds(500);
    static inline const QString shortcutKey = QStringLiteral("dictationShortcut");

    // `steps` is never empty; `done` ends the onboarding.
    OnboardingFlow(World world, QList<Step> steps, std::function<void()> done, QObject* parent = nullptr);
    ~OnboardingFlow() override;

    [[nodiscard]] const QList<Step>& steps() const { return m_steps; }
    // The window content's list changed (a sign-in drops welcome).
    void setSteps(QList<Step> steps);
    [[nodiscard]] Step at() const;
    [[nodiscard]] QString atName() const { return Onboarding::name(at()); }
    [[nodiscard]] QList<Step> sections() const;

    [[nodiscard]] double glow() const;
    [[nodiscard]] bool welcomeShown() const { return m_welcomeShown; }
    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool on);
    [[nodiscard]] bool dark() const { return m_dark; }
    void setDark(bool dark);
    [[nodiscard]] QColor accentColor() const;

    [[nodiscard]] bool canContinue() const;
    [[nodiscard]] double progress() const;
    // One map per section: fill, duration (seconds), steady, width.
    [[nodiscard]] QVariantList capsules() const;
    [[nodiscard]] QString progressValue() const;
    [[nodiscard]] bool showsSkip() const;
    [[nodiscard]] bool showsSignOut() const { return at() == Step::features; }
    // The footer's sign-in button, in place of the row, on welcome only.
    [[nodiscard]] bool showsSignIn() const { return at() == Step::welcome; }
    // The features page's scenes play while it is the step.
    [[nodiscard]] bool playsFeatures() const { return at() == Step::features; }
    [[nodiscard]] QString continueText() const;
    [[nodiscard]] int continueWidth() const { return at() == Step::features ? 148 : 116; }
    [[nodiscard]] double continueOpacity() const { return canContinue() ? 1 : 0.4; }
    [[nodiscard]] bool signingIn() const;

    [[nodiscard]] int feature() const { return m_feature; }
    void chooseFeature(int feature);
    [[nodiscard]] const QSet<int>& watched() const { return m_watched; }
    [[nodiscard]] bool agreed() const { return m_agreed; }
    void setAgreed(bool agreed);
    [[nodiscard]] QString consent() const;
    [[nodiscard]] static QString consentLabel();
    [[nodiscard]] const QSet<platform::Permission>& granted() const { return m_granted; }
    // The refusals only the desktop can lift, by permission, as last read.
    [[nodiscard]] const QHash<platform::Permission, QString>& desktopRefusals() const { return m_refusals; }

    [[nodiscard]] QStringList keys() const;
    [[nodiscard]] QString keyText() const;
    [[nodiscard]] bool keyDown() const;
    [[nodiscard]] QString languagesSentence() const;

    [[nodiscard]] FeatureList* features() { return &m_features; }
    [[nodiscard]] SetupList* permissionList() { return &m_permissionList; }
    [[nodiscard]] SetupList* modelList() { return &m_modelList; }
    [[nodiscard]] SetupList* trialList() { return &m_trialList; }
    [[nodiscard]] LanguageCloud* cloud() { return &m_cloud; }
    [[nodiscard]] WelcomeContent* welcome() { return &m_welcome; }
    [[nodiscard]] QuickTest* test() { return &m_test; }
    [[nodiscard]] LiveTest* live() const { return m_live.get(); }
    [[nodiscard]] Feedback* feedback() const { return &m_world.feedback; }
    [[nodiscard]] FlowLayout* layout() const { return m_world.layout; }

    // The subtitle of a model row in `state`, for the purpose phrase.
    [[nodiscard]] static QString stage(const ModelState& state, const QString& doing);
    [[nodiscard]] static QList<SetupList::Item> modelItems(const ModelState& audio, const ModelState& video);

    Q_INVOKABLE void advance();
    Q_INVOKABLE void skip() { advance(); }
    // Return: signs in on welcome (unless a sign-in runs), else goes on when it may.
    Q_INVOKABLE void act();
    Q_INVOKABLE void signIn();
    // The sign-in link the desktop could not open, to the clipboard.
    Q_INVOKABLE void copySignInLink();
    Q_INVOKABLE void signOut();
    // The welcome page started: the glow turns on, the inviter is looked up.
    Q_INVOKABLE void welcomeStarted();
    // The permissions read again from the system.
    Q_INVOKABLE void refresh();
    // The application became active: refresh() and the inviter looked up.
    void becameActive();
    // A model holder's state changed.
    void modelsChanged();

Q_SIGNALS:
    void atChanged();
    void glowChanged();
    void reduceMotionChanged();
    void accentChanged();
    void stateChanged();
    void signingInChanged();
    void featureChanged();
    void agreedChanged();
    void shortcutChanged();
    void keyDownChanged();
    void liveChanged();

private:
    void entered();
    void changed();
    void rearm();
    void recycle();
    void setChosen(Step step);
    void allow(int row);
    void download(int row);
    void readLists();
    // Reads every permission row; whether anything changed.
    bool readPermissions();
    void followAccount();

    World m_world;
    QList<Step> m_steps;
    std::function<void()> m_done;
    Step m_chosen = Step::welcome;
    QSet<platform::Permission> m_granted;
    QHash<platform::Permission, QString> m_refusals;
    QuickTest m_test;
    bool m_welcomeShown = false;
    int m_feature = 0;
    QSet<int> m_watched;
    bool m_agreed = false;
    std::chrono::nanoseconds m_began {};
    bool m_reduceMotion = false;
    bool m_dark = false;
    FeatureList m_features;
    SetupList m_permissionList { false };
    SetupList m_modelList { false };
    SetupList m_trialList { true };
    LanguageCloud m_cloud;
    WelcomeContent m_welcome;
    std::unique_ptr<LiveTest> m_live;
    platform::KeyedTask m_autoAdvance;
    platform::KeyedTask m_cycle;
    bool m_finished = false;
};

} // namespace veltrin
