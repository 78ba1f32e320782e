#pragma once
// The Debug page: where takes are kept and how many wait for upload, every
// model with its state, download and delete, the speech-model override,
// the mean timings of recent takes and the live mouth-crop preview.
//
// Contract
// - Model rows (DebugModelRow): by state, missing → pill "Download";
//   downloading → tag "Downloading 42%" (the speaker filter "Downloading");
//   downloaded → "Waiting" while switched on, else "Off" (formatting and
//   speaker filter); loading → "Loading"; ready → "Active" (done). Speech
//   reads the routed model's progress. "Download" for speech and lip
//   reading awaits the holder's download; for formatting and the speaker
//   filter it only turns a holder that is off on, else awaits its download.
//   Each row's "Delete" is offered while ready (formatting and speaker
//   filter also while downloaded) and does nothing while modelsBusy.
// - modelsBusy: the speech holder is busy, or lip reading, formatting or the
//   speaker filter is downloading or loading, or the personal model or lip
//   reading is switching, or a take records or is processed.
// - discard(): nothing while modelsBusy; else lip reading, formatting and
//   the speaker filter removed, then the speech models (removeSpeech)
//   awaited, then the compiled-model cache removed on a worker, awaited; its
//   failure is dropped.
// - Override: "Automatic" (the empty id), then the speech candidates (the
//   personal release first); picking the empty id removes "debugModel",
//   any other stores it; either settles the routing.
// - Drawn points: "Recognizer", "MediaPipe", "Both" with their details;
//   an unknown id stores Recognizer.
// - Storage: "Open" asks the desktop to open the samples folder; when that
//   fails the row shows the folder's path (samplesPath) as text.
// - Synchronization, while shown: every second on the continuous clock the
//   store's (sent, total); none → no control; all sent → "Synced" (done);
//   else signed in → "n left", signed out → "Sign in".
// - Latency: the store's means, read once each time the page shows; a
//   value reads llround(s × 1000) + " ms", none "—". reset() forgets the
//   store's timings and clears the five values at once.
// - Preview: while shown, the capture shows iff `previewing`, and draws the
//   stored marks; hidden, it does not show. Turning the preview on while
//   shown, showing with it on, and a change of camera access while it is on
//   run the window's preview task.
// - Session: one row each for the session, the shortcut's back end, the
//   paste keys' and the clipboard's (SessionStatus), when given.
// Main thread; everything referenced outlives the page.

#include "core/Marks.hpp"
#include "dictation/Capture.hpp"
#include "models/ModelState.hpp"
#include "platform/concurrency/KeyedTask.hpp"
#include "store/Waits.hpp"
#include "window/SessionStatus.hpp"
#include "window/controls/Dropdown.hpp"
#include "window/controls/Pill.hpp"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <utility>

namespace veltrin {

class Dataset;
class DebugPage;
class MainWindow;

namespace platform {
class ContinuousClock;
class Defaults;
}

// One model's row of the Models card.
class DebugModelRow final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the debug page")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString icon READ icon CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString control READ control NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool done READ done NOTIFY changed)
    Q_PROPERTY(bool deletable READ deletable NOTIFY changed)
    Q_PROPERTY(veltrin::Pill* downloadPill READ downloadPill CONSTANT)

public:
    enum class Kind { speech, video, format, speaker };

    // A model holder as its row sees it.
    struct Holder {
        std::function<ModelState()> state;
        std::function<QCoro::Task<>()> download;
        std::function<void()> remove; // synchronous; speech uses the page's removeSpeech
        std::function<bool()> isOn; // formatting and the speaker filter only
        std::function<void(bool)> setOn;
    };

    DebugModelRow(Kind kind, Holder holder, DebugPage& page);

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString icon() const;
    [[nodiscard]] QString subtitle() const;
    // "pill" or "tag".
    [[nodiscard]] QString control() const;
    [[nodiscard]] QString text() const;
    [[nodiscard]] bool done() const;
    [[nodiscard]] bool deletable() const;
    [[nodiscard]] Pill* downloadPill() const { return m_download; }

    Q_INVOKABLE void download();
    Q_INVOKABLE void remove();
    void update() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] bool switched() const { return !m_holder.isOn || m_holder.isOn(); }

    Kind m_kind;
    Holder m_holder;
    DebugPage& m_page;
    Pill* m_download; // a child
};

class DebugPage final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DebugBindings)
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(bool modelsBusy READ modelsBusy NOTIFY modelsChanged)
    Q_PROPERTY(QList<QObject*> models READ modelRows CONSTANT)
    Q_PROPERTY(veltrin::Pill* deletePill READ deletePill CONSTANT)
    Q_PROPERTY(veltrin::Pill* openPill READ openPill CONSTANT)
    Q_PROPERTY(veltrin::Dropdown* override READ overrideChoice CONSTANT)
    Q_PROPERTY(veltrin::Dropdown* marks READ marksChoice CONSTANT)
    Q_PROPERTY(QString samplesPath READ samplesPath NOTIFY samplesPathChanged)
    Q_PROPERTY(QString syncControl READ syncControl NOTIFY countsChanged)
    Q_PROPERTY(QString syncText READ syncText NOTIFY countsChanged)
    Q_PROPERTY(bool syncDone READ syncDone NOTIFY countsChanged)
    Q_PROPERTY(QVariantList latency READ latency NOTIFY waitsChanged)
    Q_PROPERTY(QString previewNote READ previewNote NOTIFY previewNoteChanged)
    Q_PROPERTY(veltrin::Capture* capture READ capture CONSTANT)
    Q_PROPERTY(veltrin::SessionStatus* session READ session CONSTANT)

public:
    using Holder = DebugModelRow::Holder;

    struct World {
        MainWindow& window;
        platform::Defaults& defaults;
        Dataset& dataset;
        platform::ContinuousClock& clock;
        Capture* capture; // the preview's; none in tests
        Holder speech; // its state: the routed model's progress
        std::function<bool()> speechBusy;
        std::function<QCoro::Task<>()> removeSpeech; // the personal model's remove(), else the holder's
        std::function<bool()> personalSwitching;
        Holder video;
        std::function<bool()> videoSwitching;
        std::function<bool()> videoPersonal; // a personal lip-reading release is in use
        Holder format;
        Holder speaker;
        std::function<bool()> recording;
        std::function<bool()> processing;
        std::function<QStringList()> candidates; // the speech candidates' ids
        std::function<void()> settle; // the routing's
        std::function<bool()> signedIn;
        std::function<void(bool)> showCamera;
        std::function<void(Marks)> drawMarks;
        std::function<bool(const QString&)> openFolder; // whether something opened it
        std::function<QCoro::Task<>(QString)> removeTree; // on a worker
        QString compiledCache;
        SessionStatus* session = nullptr; // the session and its back ends; none in some tests
    };

    explicit DebugPage(World world, QObject* parent = nullptr);
    ~DebugPage() override;

    [[nodiscard]] bool shown() const { return m_shown; }
    void setShown(bool shown);

    [[nodiscard]] bool modelsBusy() const;
    // A holder, a take or a switch changed.
    void modelsUpdated();
    QCoro::Task<> discard();

    [[nodiscard]] QList<QObject*> modelRows() const;
    [[nodiscard]] DebugModelRow* row(DebugModelRow::Kind kind) const { return m_rows[int(kind)]; }
    [[nodiscard]] Pill* deletePill() const { return m_delete; }
    [[nodiscard]] Pill* openPill() const { return m_open; }
    [[nodiscard]] Dropdown* overrideChoice() { return &m_override; }
    [[nodiscard]] Dropdown* marksChoice() { return &m_marks; }

    [[nodiscard]] const QString& samplesPath() const { return m_samplesPath; }
    [[nodiscard]] const std::optional<std::pair<qint64, qint64>>& counts() const { return m_counts; }
    void setCounts(std::optional<std::pair<qint64, qint64>> counts);
    [[nodiscard]] QString syncControl() const;
    [[nodiscard]] QString syncText() const;
    [[nodiscard]] bool syncDone() const;

    [[nodiscard]] const Waits& waits() const { return m_waits; }
    [[nodiscard]] QVariantList latency() const;
    Q_INVOKABLE void reset();
    [[nodiscard]] QString previewNote() const;
    [[nodiscard]] Capture* capture() const { return m_world.capture; }
    [[nodiscard]] SessionStatus* session() const { return m_world.session; }

    // "123 ms" for 0.1234 s (halves away from zero); "—" for none.
    [[nodiscard]] static QString milliseconds(std::optional<double> seconds);

    [[nodiscard]] const World& world() const { return m_world; }

Q_SIGNALS:
    void shownChanged();
    void modelsChanged();
    void samplesPathChanged();
    void countsChanged();
    void waitsChanged();
    void previewNoteChanged();

private:
    static QCoro::Task<> syncing(QPointer<DebugPage> self, std::stop_token token);
    static QCoro::Task<> readWaits(QPointer<DebugPage> self);
    [[nodiscard]] QList<Choice> overrideChoices() const;
    [[nodiscard]] QString overrideSelection() const;
    void settingStored(const QString& key);
    void showCamera();

    World m_world;
    std::array<DebugModelRow*, 4> m_rows {}; // children
    Pill* m_delete; // a child
    Pill* m_open; // a child
    Dropdown m_override;
    Dropdown m_marks;
    QString m_samplesPath; // shown once the desktop could not open it
    std::optional<std::pair<qint64, qint64>> m_counts;
    Waits m_waits;
    platform::KeyedTask m_sync;
    bool m_shown = false;
};

} // namespace veltrin
