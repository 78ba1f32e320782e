#pragma once
// The bindings, texts and tasks of the Settings page, over the window's
// state and the settings it binds.
//
// Contract
// - Settings read through the defaults each time (WindowSettings' table);
//   every change, here or elsewhere, emits settingsChanged. A switch or pick
//   stores with Defaults::store: read back at once, the file written off the
//   main thread.
// - videoDictation reads true unless "Audio" is stored under "source".
//   Writing true stores "Auto"; writing false stores nothing and asks for
//   confirmation (MainWindow::confirmingVideoOff): turnOffVideo() stores
//   "Audio", keepVideo() leaves the source; both end the confirmation.
// - debugShown: writing stores the value, then settles the routing only when
//   a model override is stored under "debugModel".
// - formatTag / speakerTag (modelsUpdated() when a holder changes): the tag shown in place of the switch while the
//   model downloads ("Downloading 42%" for formatting, "Downloading" for the
//   speaker filter) or is missing while turned on ("Waiting"); else empty.
// - While shown: activation re-reads the granted inputs (one DeviceRow each,
//   microphone first) and the login item; one loop awaits refreshPersonal
//   (when set) and sleeps 60 s on the continuous clock, until hidden. A
//   pending reveal of the updates is taken when shown and on each change,
//   and emitted as reveal() on a later turn.
// - The update row: a pill ("Update", "Check now", "Checking…") or a tag
//   ("Downloading 42%", "Downloading", "Installing") by the updater's stage.
// - session: what serves the shortcut and the paste; the page shows its
//   problems and the shortcut's subtitle (presses only).
// Main thread; everything referenced outlives the page.

#include "models/ModelState.hpp"
#include "platform/concurrency/KeyedTask.hpp"
#include "window/MainWindow.hpp"
#include "window/SessionStatus.hpp"
#include "window/controls/Dropdown.hpp"
#include "window/controls/Pill.hpp"
#include "window/controls/ShortcutRecorder.hpp"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace veltrin {

class Devices;
struct Input;

namespace platform {
class ContinuousClock;
class Defaults;
}

class SettingsPage final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SettingsBindings)
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(bool videoDictation READ videoDictation WRITE setVideoDictation NOTIFY settingsChanged)
    Q_PROPERTY(bool debugShown READ debugShown WRITE setDebugShown NOTIFY settingsChanged)
    Q_PROPERTY(bool sendIt READ sendIt WRITE setSendIt NOTIFY settingsChanged)
    Q_PROPERTY(bool sounds READ sounds WRITE setSounds NOTIFY settingsChanged)
    Q_PROPERTY(bool dockIcon READ dockIcon WRITE setDockIcon NOTIFY settingsChanged)
    Q_PROPERTY(QString theme READ theme WRITE setTheme NOTIFY settingsChanged)
    Q_PROPERTY(bool dark READ isDark NOTIFY settingsChanged)
    Q_PROPERTY(QColor tint READ tint NOTIFY settingsChanged)
    Q_PROPERTY(QString languages READ languages NOTIFY settingsChanged)
    Q_PROPERTY(QString formatTag READ formatTag NOTIFY modelsChanged)
    Q_PROPERTY(bool formatOn READ formatOn WRITE setFormatOn NOTIFY modelsChanged)
    Q_PROPERTY(QString speakerTag READ speakerTag NOTIFY modelsChanged)
    Q_PROPERTY(bool speakerOn READ speakerOn WRITE setSpeakerOn NOTIFY modelsChanged)
    Q_PROPERTY(QList<QObject*> devices READ deviceRows NOTIFY devicesChanged)
    Q_PROPERTY(QString updateKind READ updateKind NOTIFY updateChanged)
    Q_PROPERTY(QString updateText READ updateText NOTIFY updateChanged)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY updateChanged)
    Q_PROPERTY(QString updateStatus READ updateStatus NOTIFY updateChanged)
    Q_PROPERTY(bool automaticChecks READ automaticChecks WRITE setAutomaticChecks NOTIFY updateChanged)
    Q_PROPERTY(QString supportAddress READ supportAddress CONSTANT)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(veltrin::MainWindow* window READ window CONSTANT)
    Q_PROPERTY(veltrin::ShortcutRecorder* recorder READ recorder CONSTANT)
    Q_PROPERTY(veltrin::Dropdown* accent READ accent CONSTANT)
    Q_PROPERTY(veltrin::Pill* emailUs READ emailUs CONSTANT)
    Q_PROPERTY(veltrin::Pill* updatePill READ updatePill CONSTANT)
    Q_PROPERTY(veltrin::SessionStatus* session READ session CONSTANT)

public:
    enum class UpdateStage { idle, checking, available, downloading, installing };

    // What a model's row shows and writes: its holder's state and switch.
    struct ModelRow {
        std::function<ModelState()> state;
        std::function<bool()> isOn;
        std::function<void(bool)> setOn;
    };

    struct World {
        MainWindow& window;
        platform::Defaults& defaults;
        ModelRow format;
        ModelRow speaker;
        Devices& devices;
        ShortcutRecorder& recorder;
        platform::ContinuousClock& clock;
        std::function<QList<Input>()> granted;
        std::function<void()> settle; // the routing's
        std::function<void()> contact; // "Email Us"
        std::function<void()> update;
        std::function<void()> check;
        std::function<bool()> takeReveal; // true once for each reveal asked for, clearing it
        std::function<void(bool)> setAutomaticChecks; // the updater's background checks
        SessionStatus* session = nullptr; // what serves the shortcut and the paste; none in some tests
    };

    explicit SettingsPage(World world, QObject* parent = nullptr);
    ~SettingsPage() override;

    // Awaited by the 60-second loop while the page shows.
    std::function<QCoro::Task<>()> refreshPersonal;

    [[nodiscard]] bool videoDictation() const;
    void setVideoDictation(bool on);
    Q_INVOKABLE void turnOffVideo();
    Q_INVOKABLE void keepVideo();
    [[nodiscard]] bool debugShown() const;
    void setDebugShown(bool shown);
    [[nodiscard]] bool sendIt() const;
    void setSendIt(bool on);
    [[nodiscard]] bool sounds() const;
    void setSounds(bool on);
    [[nodiscard]] bool dockIcon() const;
    void setDockIcon(bool shown);
    [[nodiscard]] QString theme() const;
    void setTheme(const QString& theme);
    [[nodiscard]] bool isDark() const;
    [[nodiscard]] QColor tint() const;
    [[nodiscard]] QString languages() const;
    [[nodiscard]] static QString supportAddress();

    [[nodiscard]] QString formatTag() const;
    [[nodiscard]] bool formatOn() const;
    void setFormatOn(bool on);
    [[nodiscard]] QString speakerTag() const;
    [[nodiscard]] bool speakerOn() const;
    void setSpeakerOn(bool on);

    // A model holder's state or switch changed.
    void modelsUpdated() { Q_EMIT modelsChanged(); }

    [[nodiscard]] QList<QObject*> deviceRows() const;

    void setUpdate(UpdateStage stage, std::optional<double> fraction, bool canCheck, const QString& status);
    // "update", "check", "checking" (pills) or "tag".
    [[nodiscard]] QString updateKind() const;
    [[nodiscard]] QString updateText() const;
    [[nodiscard]] bool canCheck() const { return m_canCheck && m_stage != UpdateStage::checking; }
    [[nodiscard]] const QString& updateStatus() const { return m_status; }
    Q_INVOKABLE void act(); // the update row's pill
    // Whether the updater looks for new versions in the background: the
    // switch asks the updater, and reads what the updater then reports.
    [[nodiscard]] bool automaticChecks() const { return m_automaticChecks; }
    void setAutomaticChecks(bool on);
    void followAutomaticChecks(bool on);
    // The content position that brings a section's bottom edge to the view's
    // bottom edge, within the content.
    Q_INVOKABLE static double revealY(double sectionBottom, double viewHeight, double contentHeight);
    // The updates' reveal flag changed.
    void revealingChanged();

    [[nodiscard]] bool shown() const { return m_shown; }
    void setShown(bool shown);
    // The application became active.
    void activate();

    [[nodiscard]] MainWindow* window() { return &m_world.window; }
    [[nodiscard]] ShortcutRecorder* recorder() { return &m_world.recorder; }
    [[nodiscard]] Dropdown* accent() { return &m_accent; }
    [[nodiscard]] Pill* emailUs() { return m_emailUs; }
    // The update row's pill, titled by updateText and pressed through act().
    [[nodiscard]] Pill* updatePill() { return m_updatePill; }
    [[nodiscard]] SessionStatus* session() { return m_world.session; }

Q_SIGNALS:
    void settingsChanged();
    void modelsChanged();
    void devicesChanged();
    void updateChanged();
    void shownChanged();
    void reveal();

private:
    static QCoro::Task<> readLogin(QPointer<MainWindow> window);
    static QCoro::Task<> refreshing(QPointer<SettingsPage> self, std::stop_token token);
    void regrant();
    void takeReveal();

    World m_world;
    Dropdown m_accent;
    Pill* m_emailUs; // a child
    Pill* m_updatePill; // a child
    QList<QObject*> m_devices; // children
    platform::KeyedTask m_loop;
    bool m_shown = false;
    UpdateStage m_stage = UpdateStage::idle;
    std::optional<double> m_fraction;
    bool m_canCheck = false;
    QString m_status;
    bool m_automaticChecks = true; // as the updater starts, until it reports
};

} // namespace veltrin
