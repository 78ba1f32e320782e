/*
 * Binds the Settings page to the stored settings, the model holders, the input devices and the
 * updater. Stored settings are not cached: getters read the defaults, setters write them, and the
 * window's settingChanged signal brings the page's own signal round. The updater's state is pushed
 * in and kept in members instead. Showing the page starts the work that needs it visible:
 * re-reading devices and the login item, taking a pending reveal, and running the refresh loop,
 * which hiding cancels.
 */
#include "window/SettingsPage.hpp"

#include "core/Dock.hpp"
#include "core/Source.hpp"
#include "core/SpokenLanguage.hpp"
#include "core/Support.hpp"
#include "core/Theme.hpp"
#include "dictation/Cue.hpp"
#include "dictation/Devices.hpp"
#include "formatting/SendIt.hpp"
#include "models/Routing.hpp"
#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Defaults.hpp"
#include "ui/Accent.hpp"
#include "window/MainWindow.hpp"
#include "window/controls/DeviceRow.hpp"
#include "window/controls/Pill.hpp"

#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace veltrin {

namespace {

QList<Choice> accentChoices()
{
    QList<Choice> choices;
    for (Accent accent : accent::rawValues.allCases()) {
        const QString raw = accent::rawValues.rawValue(accent);
        choices.append({ raw, raw, std::nullopt, accent::color(accent) });
    }
    return choices;
}

QString downloading(double fraction)
{
    // The fraction runs from 0 to 1 and is rounded to a whole percent: 0.424 gives "Downloading
    // 42%", and 0.996 already gives 100%.
    return QString::asprintf("Downloading %.0f%%", fraction * 100);
}

// The tag in place of a model's switch; empty for the switch.
QString modelTag(const ModelState& state, bool on, bool counted)
{
    // A download shows its tag whether or not the model is on. A missing model that is off gets no
    // tag, so its switch stays there to turn it on.
    if (state.phase() == ModelState::Phase::downloading)
        return counted ? downloading(state.progress()) : QStringLiteral("Downloading");
    if (state.phase() == ModelState::Phase::missing && on)
        return QStringLiteral("Waiting");
    return {};
}

} // namespace

// m_world is declared before the dropdown and the pills, so their initializers can already read
// the defaults and the clock from it. An accent id that is not known is stored as pink.
SettingsPage::SettingsPage(World world, QObject* parent)
    : QObject(parent)
    , m_world(std::move(world))
    , m_accent(accentChoices(), accent::rawValues.rawValue(accent::stored(m_world.defaults)),
          [this](const QString& id) {
              m_world.defaults.store(
                  accent::key, accent::rawValues.rawValue(accent::rawValues.from(id).value_or(Accent::pink)));
          })
    , m_emailUs(new Pill(
          QStringLiteral("Email Us"), [this] { m_world.contact(); }, m_world.clock, this))
    , m_updatePill(new Pill(
          QStringLiteral("Check now"), [this] { act(); }, m_world.clock, this))
{
    // The setters that store a value emit nothing themselves; bindings update through this signal.
    // The dropdown holds its own selection, so an accent change has to be handed to it as well.
    connect(&m_world.window, &MainWindow::settingChanged, this, [this](const QString& key) {
        if (key == accent::key)
            m_accent.setSelection(accent::rawValues.rawValue(accent::stored(m_world.defaults)));
        Q_EMIT settingsChanged();
    });
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Activation while the page is hidden is ignored, since setShown() does the same reading
        // when the page appears.
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive && m_shown)
                activate();
        });
    }
}

SettingsPage::~SettingsPage() = default;

bool SettingsPage::videoDictation() const
{
    return source::current(m_world.defaults) != Source::audio;
}

void SettingsPage::setVideoDictation(bool on)
{
    if (on)
        m_world.defaults.store(source::key, source::rawValues.rawValue(Source::automatic));
    else
        m_world.window.setConfirmingVideoOff(true);
}

void SettingsPage::turnOffVideo()
{
    m_world.defaults.store(source::key, source::rawValues.rawValue(Source::audio));
    m_world.window.setConfirmingVideoOff(false);
}

// Nothing was stored when the switch moved, so no stored change would bring the bindings back; the
// signal has to be emitted by hand.
void SettingsPage::keepVideo()
{
    m_world.window.setConfirmingVideoOff(false);
    // The switch moved to off under the press; it shows the stored value again.
    Q_EMIT settingsChanged();
}

bool SettingsPage::debugShown() const
{
    return m_world.defaults.boolean(Routing::debugKey()).value_or(false);
}

void SettingsPage::setDebugShown(bool shown)
{
    m_world.defaults.store(Routing::debugKey(), shown);
    if (m_world.defaults.contains(Routing::overrideKey()))
        m_world.settle();
}

bool SettingsPage::sendIt() const
{
    return SendIt::isOn(m_world.defaults);
}

void SettingsPage::setSendIt(bool on)
{
    m_world.defaults.store(SendIt::key(), on);
}

bool SettingsPage::sounds() const
{
    return cue::isOn(m_world.defaults);
}

void SettingsPage::setSounds(bool on)
{
    m_world.defaults.store(cue::key, on);
}

bool SettingsPage::dockIcon() const
{
    return dock::stored(m_world.defaults);
}

void SettingsPage::setDockIcon(bool shown)
{
    m_world.defaults.store(dock::key, shown);
}

QString SettingsPage::theme() const
{
    return theme::rawValues.rawValue(theme::stored(m_world.defaults));
}

void SettingsPage::setTheme(const QString& value)
{
    // An unknown value is dropped and the stored theme stays as it was.
    if (const std::optional<Theme> picked = theme::rawValues.from(value))
        m_world.defaults.store(theme::key, theme::rawValues.rawValue(*picked));
}

bool SettingsPage::isDark() const
{
    // A theme that gives no answer of its own counts as light here, and tint() follows that.
    return theme::dark(theme::stored(m_world.defaults)).value_or(false);
}

QColor SettingsPage::tint() const
{
    return accent::color(accent::stored(m_world.defaults), isDark());
}

QString SettingsPage::languages() const
{
    QStringList names;
    for (const SpokenLanguage& language : m_world.window.chosenLanguages())
        names.append(language.native());
    return names.join(QStringLiteral(", "));
}

QString SettingsPage::supportAddress()
{
    return Support::address();
}

QString SettingsPage::formatTag() const
{
    return modelTag(m_world.format.state(), m_world.format.isOn(), true);
}

bool SettingsPage::formatOn() const
{
    return m_world.format.isOn();
}

void SettingsPage::setFormatOn(bool on)
{
    m_world.format.setOn(on);
}

QString SettingsPage::speakerTag() const
{
    return modelTag(m_world.speaker.state(), m_world.speaker.isOn(), false);
}

bool SettingsPage::speakerOn() const
{
    return m_world.speaker.isOn();
}

void SettingsPage::setSpeakerOn(bool on)
{
    m_world.speaker.setOn(on);
}

QList<QObject*> SettingsPage::deviceRows() const
{
    return m_devices;
}

// Rows are rebuilt only when the list of ids differs, order included. An unchanged list keeps its
// row objects, so the view does not rebuild them on each activation.
void SettingsPage::regrant()
{
    const QList<Input> granted = m_world.granted();
    QList<QString> ids;
    for (const Input& input : granted)
        ids.append(input.id());
    QList<QString> shownIds;
    // The cast holds because only DeviceRow objects are ever appended to m_devices.
    for (QObject* row : m_devices)
        shownIds.append(static_cast<DeviceRow*>(row)->input().id());
    if (ids == shownIds)
        return;
    for (QObject* row : m_devices)
        row->deleteLater(); // the view may still hold it this turn
    m_devices.clear();
    for (const Input& input : granted)
        m_devices.append(new DeviceRow(input, m_world.devices, m_world.defaults, this));
    Q_EMIT devicesChanged();
}

void SettingsPage::setUpdate(UpdateStage stage, std::optional<double> fraction, bool canCheck, const QString& status)
{
    m_stage = stage;
    m_fraction = fraction;
    m_canCheck = canCheck;
    m_status = status;
    // The pill keeps its own title, and updateText() reads the stage and the fraction, so both are
    // stored before this call.
    m_updatePill->setTitle(updateText());
    Q_EMIT updateChanged();
}

QString SettingsPage::updateKind() const
{
    switch (m_stage) {
    case UpdateStage::available:
        return QStringLiteral("update");
    case UpdateStage::idle:
        return QStringLiteral("check");
    case UpdateStage::checking:
        return QStringLiteral("checking");
    case UpdateStage::downloading:
    case UpdateStage::installing:
        break;
    }
    return QStringLiteral("tag");
}

QString SettingsPage::updateText() const
{
    switch (m_stage) {
    case UpdateStage::available:
        return QStringLiteral("Update");
    case UpdateStage::idle:
        return QStringLiteral("Check now");
    case UpdateStage::checking:
        return QStringLiteral("Checking…");
    case UpdateStage::downloading:
        // A download without a known fraction shows the word alone.
        return m_fraction ? downloading(*m_fraction) : QStringLiteral("Downloading");
    case UpdateStage::installing:
        break;
    }
    return QStringLiteral("Installing");
}

void SettingsPage::act()
{
    // An available update can be started even when checking is not allowed. While checking,
    // downloading or installing, a press does nothing.
    if (m_stage == UpdateStage::available)
        m_world.update();
    else if (canCheck() && m_stage == UpdateStage::idle)
        m_world.check();
}

void SettingsPage::setAutomaticChecks(bool on)
{
    // m_automaticChecks is left alone here; it moves only when followAutomaticChecks() is told the
    // updater's value.
    if (m_world.setAutomaticChecks)
        m_world.setAutomaticChecks(on);
}

void SettingsPage::followAutomaticChecks(bool on)
{
    if (on == m_automaticChecks)
        return;
    m_automaticChecks = on;
    Q_EMIT updateChanged();
}

double SettingsPage::revealY(double sectionBottom, double viewHeight, double contentHeight)
{
    // With the bottom at 900, a view of 600 and content of 1000, the result is 300. A bottom at
    // 500 gives -100, raised to 0. The inner max keeps the upper bound from going below 0 when the
    // content is shorter than the view, which std::clamp does not permit.
    return std::clamp(sectionBottom - viewHeight, 0.0, std::max(0.0, contentHeight - viewHeight));
}

void SettingsPage::revealingChanged()
{
    // While hidden the request is left untaken, so that setShown() finds it later.
    if (m_shown)
        takeReveal();
}

void SettingsPage::takeReveal()
{
    // Asking also clears the request, so call this only when the page is about to act on it.
    if (!m_world.takeReveal())
        return;
    // A later turn, once the page has laid out what it shows now.
    QTimer::singleShot(0, this, &SettingsPage::reveal);
}

void SettingsPage::setShown(bool shown)
{
    // Setting the same value again must not read the devices twice or touch the running loop.
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (shown) {
        activate();
        takeReveal();
        // The loop gets a guarded pointer because its coroutine may still be suspended when the
        // page is destroyed.
        m_loop.run(true, [self = QPointer(this)](std::stop_token token) { return refreshing(self, token); });
    } else {
        m_loop.cancel();
    }
    Q_EMIT shownChanged();
}

void SettingsPage::activate()
{
    regrant();
    if (m_world.session)
        m_world.session->refresh();
    platform::spawn([window = QPointer(&m_world.window)](std::stop_token) { return readLogin(window); });
}

// Static, with the pointer passed by value: the parameter is copied into the coroutine's frame, so
// it does not depend on the lambda that started it. The window may be gone before this runs, hence
// the test.
QCoro::Task<> SettingsPage::readLogin(QPointer<MainWindow> window)
{
    if (window)
        co_await window->readLaunchAtLogin();
}

// The first refresh runs at once, and the 60 seconds count from the end of each one, so two
// refreshes of one loop never overlap. The page may vanish at either await, so `self` is tested
// again after both.
QCoro::Task<> SettingsPage::refreshing(QPointer<SettingsPage> self, std::stop_token token)
{
    using namespace std::chrono_literals;
    while (self && !token.stop_requested()) {
        if (self->refreshPersonal) {
            // Awaited through a copy: the page, and the closure it holds, may
            // go while the refresh runs.
            const std::function<QCoro::Task<>()> refresh = self->refreshPersonal;
            co_await refresh();
        }
        if (!self)
            co_return;
        try {
            // The token lets hiding the page end the wait early; the cancellation arrives as an
            // exception and is the loop's normal end.
            co_await self->m_world.clock.sleep(60s, token);
        } catch (const platform::CancellationError&) {
            co_return;
        }
    }
}

} // namespace veltrin
