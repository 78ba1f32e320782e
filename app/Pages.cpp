/*
 * Builds the window's pages and wires them to the application's objects in two ways. The Debug
 * page gets functions that read the live models when called, and the models' signals merely tell
 * it that something changed. The Account page is handed its person and status as values, at the
 * start and again on each change. The functions hold references, so the objects behind them must
 * outlive the pages.
 */
#include "app/Pages.hpp"

#include "app/Veltrin.hpp"
#include "core/AppEnvironment.hpp"
#include "core/Telemetry.hpp"
#include "dictation/Capture.hpp"
#include "dictation/Dictation.hpp"
#include "formatting/FormatModel.hpp"
#include "lipreading/VideoModel.hpp"
#include "models/Leftovers.hpp"
#include "models/Routing.hpp"
#include "onboarding/controls/Feedback.hpp"
#include "personal/PersonalModel.hpp"
#include "platform/clipboard/SystemClipboard.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/RunOn.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/core/Bundle.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Log.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "service/Account.hpp"
#include "speech/AudioModel.hpp"
#include "speech/SpeakerModel.hpp"
#include "store/Dataset.hpp"
#include "window/MainWindow.hpp"
#include "window/WindowPages.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace veltrin {

namespace {

platform::Log& log()
{
    // Built on first use. C++ makes that initialisation thread-safe, which matters because the
    // removal job below logs from its queue.
    static platform::Log log(QStringLiteral("window"));
    return log;
}

// Fits a model that has all five calls, here format and speaker; speech and video leave some
// entries empty and are filled in by hand. Nothing is copied from the holder, so each call sees
// its present state.
template <class Holder> DebugPage::Holder switchedHolder(Holder& holder)
{
    return {
        .state = [&holder] { return holder.state(); },
        .download = [&holder] { return holder.download(); },
        .remove = [&holder] { holder.remove(); },
        .isOn = [&holder] { return holder.isOn(); },
        .setOn = [&holder](bool on) { holder.setOn(on); },
    };
}

DebugPage* makeDebug(MainWindow& window, const PageServices& services)
{
    Veltrin& veltrin = services.veltrin;
    // These locals are references, so lambdas that capture them by reference bind to the objects
    // themselves and stay valid after this function returns. A local held by value and captured
    // the same way would dangle.
    AudioModel& audio = veltrin.audioModel();
    VideoModel& video = veltrin.videoModel();
    FormatModel& format = veltrin.formatModel();
    SpeakerModel& speaker = veltrin.speakerModel();
    Dictation& dictation = veltrin.dictation();
    Capture& capture = veltrin.capture();
    const Routing& routing = veltrin.routing();
    PersonalModel& personal = veltrin.personalModel();
    platform::SerialQueue& removal = services.removal;
    // The speech entry has no remove function because its removal goes through removeSpeech to the
    // personal model.
    auto* page = new DebugPage(DebugPage::World {
        .window = window,
        .defaults = services.defaults,
        .dataset = veltrin.dataset(),
        .clock = platform::ContinuousClock::shared(),
        .capture = &capture,
        .speech = { .state = [&audio] { return audio.progress(); },
            .download = [&audio] { return audio.download(); },
            .remove = {},
            .isOn = {},
            .setOn = {} },
        .speechBusy = [&audio] { return audio.isBusy(); },
        .removeSpeech = [&personal] { return personal.remove(); },
        .personalSwitching = [&personal] { return personal.switching(); },
        .video = { .state = [&video] { return video.state(); },
            .download = [&video] { return video.download(); },
            .remove = [&video] { video.remove(); },
            .isOn = {},
            .setOn = {} },
        .videoSwitching = [&video] { return video.switching(); },
        .videoPersonal = [&video] { return video.personal().has_value(); },
        .format = switchedHolder(format),
        .speaker = switchedHolder(speaker),
        .recording = [&dictation] { return dictation.isRecording(); },
        .processing = [&dictation] { return dictation.isProcessing(); },
        .candidates =
            [&routing] {
                QStringList ids;
                for (const CatalogModel& entry : routing.candidates(ModelKind::speech))
                    ids.append(entry.id);
                return ids;
            },
        .settle = [] { Routing::settle(); },
        .signedIn = [&veltrin] { return veltrin.account().isSignedIn(); },
        .showCamera = [&capture](bool on) { capture.setShowing(on); },
        .drawMarks = [&capture](Marks marks) { capture.setMarks(marks); },
        .openFolder = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); },
        .removeTree = [&removal](QString path) -> QCoro::Task<> {
            // The removal runs on the serial queue, and the task ends once it is done. The inner
            // lambda copies the path so that the job has its own string on that queue. A reported
            // failure is only logged, so the awaiting caller sees a normal end.
            co_await platform::runOn(removal, [path] {
                if (const auto failure = Leftovers::dropCompiledCache(path))
                    log().notice(QStringLiteral("The compiled models stay: %1").arg(*failure));
            });
        },
        .compiledCache = Leftovers::compiledCache(),
        .session = &services.session,
    });
    // One slot serves all the signals below. Passing the page as context ends each connection when
    // the page is destroyed, so the captured pointer is not used after that.
    const auto update = [page] { page->modelsUpdated(); };
    QObject::connect(&audio, &AudioModel::changed, page, update);
    QObject::connect(&video, &VideoModel::changed, page, update);
    QObject::connect(&format, &FormatModel::stateChanged, page, update);
    QObject::connect(&format, &FormatModel::onChanged, page, update);
    QObject::connect(&speaker, &SpeakerModel::stateChanged, page, update);
    QObject::connect(&speaker, &SpeakerModel::isOnChanged, page, update);
    QObject::connect(&dictation, &Dictation::isRecordingChanged, page, update);
    QObject::connect(&dictation, &Dictation::isProcessingChanged, page, update);
    QObject::connect(&personal, &PersonalModel::switchingChanged, page, update);
    QObject::connect(&personal, &PersonalModel::readyChanged, page, update); // the override's candidates
    return page;
}

AccountPage* makeAccount(const PageServices& services)
{
    Account& account = services.veltrin.account();
    platform::ReduceMotion& reduceMotion = services.reduceMotion;
    // The feedback lambda binds to the object itself and not to the services struct, which the
    // caller may drop before a click comes. A missing website becomes an empty URL.
    auto* page = new AccountPage(AccountPage::World {
        .invite = { .website = AppEnvironment::websiteURL(platform::Bundle::main()).value_or(QUrl()),
            .copyText = copyPlainText,
            .sendCopied = [] { Telemetry::standard().event(QStringLiteral("invite_link_copied"), {}); },
            .announcer = services.announcer,
            .reduceMotion = [&reduceMotion] { return reduceMotion.isOn(); },
            .clock = platform::ContinuousClock::shared() },
        .tap = [&feedback = services.feedback] { feedback.tap(); },
        .signOut = [&account] { account.signOut(); },
    });
    // The signal tells only of later changes, so the present person is set first; the status below
    // follows the same pattern.
    page->setPerson(account.person());
    QObject::connect(&account, &Account::personChanged, page, [page, &account] { page->setPerson(account.person()); });
    page->setStatus(account.failureSentence());
    QObject::connect(
        &account, &Account::failureChanged, page, [page, &account] { page->setStatus(account.failureSentence()); });
    return page;
}

} // namespace

void copyPlainText(const QString& text)
{
    // The same bytes go out under three type names, since programs ask for text by different ones;
    // é, for example, is C3 A9 under each. The write's result is dropped, so the caller is not
    // told of a failure.
    const QByteArray utf8 = text.toUtf8();
    (void)platform::SystemClipboard::shared().write(
        { { "UTF8_STRING", utf8 }, { "text/plain;charset=utf-8", utf8 }, { "text/plain", utf8 } });
}

WindowPages* makePages(MainWindow& window, const PageServices& services)
{
    Veltrin& veltrin = services.veltrin;
    auto* languages = new LanguagesPage({ services.defaults, veltrin.catalog(), [] { Routing::settle(); } });
    auto* vocabulary = new VocabularyPage(services.defaults);
    // Braced initialisers are evaluated left to right, so the Debug page is made and joined before
    // the Account page.
    return new WindowPages(
        { languages, vocabulary, makeDebug(window, services), makeAccount(services), nullptr }, &window);
}

} // namespace veltrin
