/*
 * Drives the debug page: the model rows with their download and delete actions, two pickers kept
 * in the defaults, the camera preview, the upload count and the measured waits. Everything outside
 * is reached through World, and what is read from it is kept here only to tell whether a signal is
 * due. setShown() is the hinge: showing the page starts the camera, the marks and the
 * once-a-second count, hiding it stops the count and the camera. The asynchronous parts hold a
 * guarded pointer or their own copies, because the page can go away while they wait.
 */
#include "window/DebugPage.hpp"

#include "models/Routing.hpp"
#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Defaults.hpp"
#include "store/Dataset.hpp"
#include "window/MainWindow.hpp"
#include "window/controls/Pill.hpp"

#include <QVariantMap>

#include <chrono>
#include <cmath>

namespace veltrin {

namespace {

using Phase = ModelState::Phase;
using Kind = DebugModelRow::Kind;

// The raw value serves as both the id and the title, so the id a picker hands back can be turned
// into a Marks again.
QList<Choice> marksChoices()
{
    QList<Choice> choices;
    for (Marks marks : marks::rawValues.allCases()) {
        const QString raw = marks::rawValues.rawValue(marks);
        choices.append({ raw, raw, marks::detail(marks), std::nullopt });
    }
    return choices;
}

// Goes through the Marks value and not the stored text, so the selection is one of the ids listed
// above.
QString storedMarks(const platform::Defaults& defaults)
{
    return marks::rawValues.rawValue(marks::stored(defaults));
}

} // namespace

// The page owns the row and the row owns its pill. The page's world is read here, so rows can be
// made only once the page has set that member.
DebugModelRow::DebugModelRow(Kind kind, Holder holder, DebugPage& page)
    : QObject(&page)
    , m_kind(kind)
    , m_holder(std::move(holder))
    , m_page(page)
    , m_download(new Pill(
          QStringLiteral("Download"), [this] { download(); }, page.world().clock, this))
{
}

QString DebugModelRow::title() const
{
    switch (m_kind) {
    case Kind::speech:
        return QStringLiteral("Speech Recognition");
    case Kind::video:
        return QStringLiteral("Lip Reading");
    case Kind::format:
        return QStringLiteral("Text Formatting");
    case Kind::speaker:
        return QStringLiteral("Speaker Filter");
    }
    return {};
}

QString DebugModelRow::icon() const
{
    switch (m_kind) {
    case Kind::speech:
        return QStringLiteral("waveform");
    case Kind::video:
        return QStringLiteral("mouth");
    case Kind::format:
        return QStringLiteral("text.badge.checkmark");
    case Kind::speaker:
        return QStringLiteral("person.2.wave.2");
    }
    return {};
}

QString DebugModelRow::subtitle() const
{
    // An unreachable model replaces the usual description, whatever its kind.
    if (m_holder.state().isUnreachable())
        return ModelState::unreachableText();
    switch (m_kind) {
    case Kind::speech:
        return QStringLiteral("Works in any language.");
    case Kind::video:
        return m_page.world().videoPersonal() ? QStringLiteral("Trained on your lips. Currently English only.")
                                              : QStringLiteral("No sound needed. Currently English only.");
    case Kind::format:
        return QStringLiteral("Corvanel Mini 0.8B, on the processor.");
    case Kind::speaker:
        return QStringLiteral("Nemotron 3 Diarization, on the processor.");
    }
    return {};
}

QString DebugModelRow::control() const
{
    // Only a missing model offers a button; the other phases show text alone.
    return m_holder.state().phase() == Phase::missing ? QStringLiteral("pill") : QStringLiteral("tag");
}

QString DebugModelRow::text() const
{
    const ModelState state = m_holder.state();
    switch (state.phase()) {
    case Phase::missing:
        return QStringLiteral("Download");
    case Phase::downloading:
        // The speaker model shows no percentage. For the others the progress is a fraction: 0.42
        // reads "Downloading 42%".
        return m_kind == Kind::speaker ? QStringLiteral("Downloading")
                                       : QString::asprintf("Downloading %.0f%%", state.progress() * 100);
    case Phase::downloaded:
        // The files are there but not loaded: either the model is switched on and due to load, or
        // it is off.
        return switched() ? QStringLiteral("Waiting") : QStringLiteral("Off");
    case Phase::loading:
        return QStringLiteral("Loading");
    case Phase::ready:
        return QStringLiteral("Active");
    }
    return {};
}

bool DebugModelRow::done() const
{
    return m_holder.state().phase() == Phase::ready;
}

// A loaded model can be deleted whatever its kind; one that is only downloaded, just for
// formatting and the speaker filter.
bool DebugModelRow::deletable() const
{
    const Phase phase = m_holder.state().phase();
    if (phase == Phase::ready)
        return true;
    return phase == Phase::downloaded && (m_kind == Kind::format || m_kind == Kind::speaker);
}

void DebugModelRow::download()
{
    // A holder without isOn has no switch. Where there is one and it is off, turning it on is all
    // that happens here, and download() is not called.
    if (m_holder.isOn && !m_holder.isOn()) {
        m_holder.setOn(true);
        return;
    }
    // The function is copied into the task, which therefore does not need the row to stay alive.
    platform::spawn([download = m_holder.download](std::stop_token) { return download(); });
}

void DebugModelRow::remove()
{
    // Asked again at the moment of the click, since the state may have moved on after the button
    // was drawn.
    if (!deletable() || m_page.modelsBusy())
        return;
    // Removing the speech model is a coroutine and needs a task; the other holders are told
    // directly.
    if (m_kind == Kind::speech)
        platform::spawn([remove = m_page.world().removeSpeech](std::stop_token) { return remove(); });
    else
        m_holder.remove();
}

// The rows are made in the body, not in the list above it, because they read the finished world
// and take the page as parent. Both pickers write to the defaults first and then read their
// selection back, so they show what is stored and not what was clicked.
DebugPage::DebugPage(World world, QObject* parent)
    : QObject(parent)
    , m_world(std::move(world))
    , m_delete(new Pill(
          QStringLiteral("Delete"), QStringLiteral("Deleting…"), QStringLiteral("Deleted"),
          [self = QPointer(this)]() -> QCoro::Task<> {
              if (self)
                  co_await self->discard();
          },
          m_world.clock, this))
    , m_open(new Pill(
          QStringLiteral("Open"),
          [this] {
              // If the folder does not open, its path is published instead; a second failure with
              // the same path sends no further signal.
              if (!m_world.openFolder(m_world.dataset.samples()) && m_samplesPath != m_world.dataset.samples()) {
                  m_samplesPath = m_world.dataset.samples();
                  Q_EMIT samplesPathChanged();
              }
          },
          m_world.clock, this))
    , m_override(overrideChoices(), overrideSelection(),
          [this](const QString& id) {
              // The empty id is "Automatic": the key is removed, so that no stored value means no
              // override.
              if (id.isEmpty())
                  m_world.defaults.remove(Routing::overrideKey());
              else
                  m_world.defaults.store(Routing::overrideKey(), id);
              m_override.setSelection(overrideSelection());
              m_world.settle();
          })
    , m_marks(marksChoices(), storedMarks(m_world.defaults), [this](const QString& id) {
        m_world.defaults.store(
            marks::key, marks::rawValues.rawValue(marks::rawValues.from(id).value_or(Marks::recognizer)));
        m_marks.setSelection(storedMarks(m_world.defaults));
    })
{
    m_rows = { new DebugModelRow(Kind::speech, m_world.speech, *this),
        new DebugModelRow(Kind::video, m_world.video, *this), new DebugModelRow(Kind::format, m_world.format, *this),
        new DebugModelRow(Kind::speaker, m_world.speaker, *this) };
    connect(&m_world.defaults, &platform::Defaults::changed, this, &DebugPage::settingStored);
    MainWindow& window = m_world.window;
    // A hidden page leaves the camera alone; setShown() catches up with the current state when it
    // is shown.
    connect(&window, &MainWindow::previewingChanged, this, [this] {
        if (!m_shown)
            return;
        showCamera();
        if (m_world.window.previewing())
            m_world.window.startPreview();
    });
    connect(&window, &MainWindow::cameraGrantedChanged, this, [this] {
        // Sent even while hidden, because the note depends on the permission and not on the page
        // being visible.
        Q_EMIT previewNoteChanged();
        if (m_shown && m_world.window.previewing())
            m_world.window.startPreview(); // the preview is made anew
    });
}

// A page destroyed while shown has had no setShown(false), so the camera is let go here.
DebugPage::~DebugPage()
{
    if (m_shown)
        m_world.showCamera(false);
}

void DebugPage::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    // Set before the tasks below start, as readWaits() drops its result when the page is not
    // shown.
    m_shown = shown;
    if (shown) {
        showCamera();
        m_world.drawMarks(marks::stored(m_world.defaults));
        if (m_world.window.previewing())
            m_world.window.startPreview();
        // One fixed key is enough, since there is a single loop, which hiding the page cancels.
        m_sync.run(true, [self = QPointer(this)](std::stop_token token) { return syncing(self, token); });
        platform::spawn([self = QPointer(this)](std::stop_token) { return readWaits(self); });
    } else {
        m_sync.cancel();
        m_world.showCamera(false);
    }
    Q_EMIT shownChanged();
}

// Shown or not follows the window's preview setting, so this call can also turn the camera off.
void DebugPage::showCamera()
{
    m_world.showCamera(m_world.window.previewing());
}

// Any work on a model, a switch between models or a running recording blocks deletion, for a
// single row as for the whole page.
bool DebugPage::modelsBusy() const
{
    return m_world.speechBusy() || m_world.video.state().isBusy() || m_world.format.state().isBusy()
        || m_world.speaker.state().isBusy() || m_world.personalSwitching() || m_world.videoSwitching()
        || m_world.recording() || m_world.processing();
}

void DebugPage::modelsUpdated()
{
    for (DebugModelRow* row : m_rows)
        row->update();
    // The choices go first, so the selection set next can be found among them.
    m_override.setChoices(overrideChoices());
    m_override.setSelection(overrideSelection());
    Q_EMIT modelsChanged();
}

QCoro::Task<> DebugPage::discard()
{
    if (modelsBusy())
        co_return;
    m_world.video.remove();
    m_world.format.remove();
    m_world.speaker.remove();
    // Copied into the coroutine before its first wait: the page may be destroyed during it, and
    // nothing after this point touches a member.
    const auto removeSpeech = m_world.removeSpeech;
    const auto removeTree = m_world.removeTree;
    const QString cache = m_world.compiledCache;
    co_await removeSpeech();
    // The cache is removed only after the speech model's removal has finished.
    co_await removeTree(cache);
}

QList<QObject*> DebugPage::modelRows() const
{
    return { m_rows.begin(), m_rows.end() };
}

QList<Choice> DebugPage::overrideChoices() const
{
    // The empty id matches what overrideSelection() returns when nothing is stored.
    QList<Choice> choices { { QString(), QStringLiteral("Automatic"), std::nullopt, std::nullopt } };
    for (const QString& id : m_world.candidates())
        choices.append({ id, id, std::nullopt, std::nullopt });
    return choices;
}

QString DebugPage::overrideSelection() const
{
    return m_world.defaults.string(Routing::overrideKey()).value_or(QString());
}

void DebugPage::settingStored(const QString& key)
{
    // Either key rebuilds the choices as well as the selection, as the candidates are asked for
    // afresh.
    if (key == Routing::overrideKey() || key == QStringLiteral("audioModel")) {
        m_override.setChoices(overrideChoices());
        m_override.setSelection(overrideSelection());
    } else if (key == marks::key) {
        m_marks.setSelection(storedMarks(m_world.defaults));
        // The marks are drawn only for a visible page; setShown() draws the stored ones when it
        // opens.
        if (m_shown)
            m_world.drawMarks(marks::stored(m_world.defaults));
    }
}

void DebugPage::setCounts(std::optional<std::pair<qint64, qint64>> counts)
{
    if (counts == m_counts)
        return;
    m_counts = counts;
    Q_EMIT countsChanged();
}

QString DebugPage::syncControl() const
{
    // Nothing is shown until the first count has arrived.
    return m_counts ? QStringLiteral("tag") : QStringLiteral("none");
}

QString DebugPage::syncText() const
{
    if (!m_counts)
        return {};
    const auto [sent, total] = *m_counts;
    // Equality comes before the sign-in check, so someone signed out with everything sent still
    // reads "Synced", and so does 0 of 0. Otherwise 12 of 40 gives "28 left".
    if (sent == total)
        return QStringLiteral("Synced");
    if (!m_world.signedIn())
        return QStringLiteral("Sign in");
    return QString::number(total - sent) + QStringLiteral(" left");
}

bool DebugPage::syncDone() const
{
    return m_counts && m_counts->first == m_counts->second;
}

// Static, with a guarded pointer, so the loop does not rely on the page's lifetime: the pointer
// and the token are checked after each wait, before the page is used again.
QCoro::Task<> DebugPage::syncing(QPointer<DebugPage> self, std::stop_token token)
{
    using namespace std::chrono_literals;
    while (self && !token.stop_requested()) {
        Dataset& dataset = self->m_world.dataset;
        platform::ContinuousClock& clock = self->m_world.clock;
        auto counts = co_await dataset.sent();
        if (!self || token.stop_requested())
            co_return;
        self->setCounts(counts);
        try {
            // The pause follows the count, so the rounds never overlap, however long one takes.
            co_await clock.sleep(1s, token);
        } catch (const platform::CancellationError&) {
            co_return;
        }
    }
}

QCoro::Task<> DebugPage::readWaits(QPointer<DebugPage> self)
{
    if (!self)
        co_return;
    Dataset& dataset = self->m_world.dataset;
    const Waits waits = co_await dataset.waits();
    // The answer is dropped if the page was closed or hidden meanwhile, or if it brings nothing
    // new.
    if (!self || !self->m_shown || waits == self->m_waits)
        co_return;
    self->m_waits = waits;
    Q_EMIT self->waitsChanged();
}

QString DebugPage::milliseconds(std::optional<double> seconds)
{
    // Infinity and NaN are caught before rounding, which has no defined result for them. 0.1234
    // seconds reads "123 ms".
    if (!seconds || !std::isfinite(*seconds))
        return QStringLiteral("—");
    return QString::number(std::llround(*seconds * 1000)) + QStringLiteral(" ms");
}

QVariantList DebugPage::latency() const
{
    struct Line {
        const char* icon;
        const char* title;
        // A pointer to the member, so one constant table and one loop serve every figure, each
        // read from m_waits at the time of the call.
        std::optional<double> Waits::*value;
    };
    static constexpr Line lines[] { { "mic", "Microphone", &Waits::micBoot }, { "video", "Camera", &Waits::cameraBoot },
        { "waveform", "Voice", &Waits::audioLatency }, { "mouth", "Lips", &Waits::videoLatency },
        { "text.badge.checkmark", "Formatting", &Waits::formatLatency } };
    QVariantList rows;
    for (const Line& line : lines)
        rows.append(QVariantMap { { QStringLiteral("icon"), QString::fromLatin1(line.icon) },
            { QStringLiteral("title"), QString::fromLatin1(line.title) },
            { QStringLiteral("value"), milliseconds(m_waits.*line.value) } });
    return rows;
}

void DebugPage::reset()
{
    // The dataset is cleared even when the page shows no figures, because it may hold some the
    // page has not read yet.
    m_world.dataset.forgetWaits();
    if (m_waits == Waits())
        return;
    m_waits = Waits();
    Q_EMIT waitsChanged();
}

QString DebugPage::previewNote() const
{
    return m_world.window.cameraGranted() ? QString() : QStringLiteral("No camera can be opened.");
}

} // namespace veltrin
