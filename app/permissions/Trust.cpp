/*
 * Runs the guide as one panel and one coroutine on the main queue. ask() replaces both; follow()
 * then wakes at each interval, looks first at the grant and then at the window list, and moves or
 * hides the panel until finish() drops it and records the outcome. m_guide doubles as the running
 * flag, so follow() also stops when it finds it null. findSettingsWindow() fetches and rescales
 * the list and leaves the choice to settingsWindow().
 */
#include "app/permissions/Trust.hpp"

#include "app/permissions/Permission.hpp"
#include "core/Telemetry.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Log.hpp"
#include "platform/permissions/PermissionSystem.hpp"
#include "platform/windows/FloatingPanel.hpp"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickView>
#include <QScreen>

namespace veltrin {

namespace {

// The running application's icon, for the guide's row.
class ApplicationIcon final : public QQuickImageProvider {
public:
    ApplicationIcon()
        : QQuickImageProvider(QQuickImageProvider::Pixmap)
    {
    }
    QPixmap requestPixmap(const QString&, QSize* size, const QSize& requested) override
    {
        // An image that sets no source size asks with an invalid one and gets 22 by 22.
        const QSize wanted = requested.isValid() ? requested : QSize(22, 22);
        QPixmap pixmap = QGuiApplication::windowIcon().pixmap(wanted);
        if (pixmap.isNull()) {
            // No icon set: an empty place keeps the row's layout.
            pixmap = QPixmap(wanted);
            pixmap.fill(Qt::transparent);
        }
        if (size)
            *size = pixmap.size();
        return pixmap;
    }
};

std::unique_ptr<QQuickView> makePanel()
{
    auto view = std::make_unique<QQuickView>();
    platform::makeFloating(*view);
    view->setColor(Qt::transparent);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The engine takes ownership of the provider. Import path and provider must be in place before
    // setSource(), which loads the plate that uses them.
    view->engine()->addImageProvider(QStringLiteral("appicon"), new ApplicationIcon);
    view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Veltrin/App/Permissions/TrustPlate.qml")));
    // A load error is only logged: the view is still returned and the guide runs on with it.
    for (const QQmlError& error : view->errors())
        platform::Log(QStringLiteral("permissions")).error(error.toString());
    return view;
}

} // namespace

Trust::Trust(platform::PermissionSystem& system, platform::WindowSystem& windows, platform::ContinuousClock& clock)
    : m_system(system)
    , m_windows(windows)
    , m_clock(clock)
{
}

Trust::~Trust()
{
    // A cancelled guide ends at its sleep and never touches this object again.
    m_following.cancel();
}

void Trust::ask()
{
    (void)m_system.openSettings(Permission::accessibility);
    m_guide.reset();
    // The old task must be cancelled before the new panel is set: follow() tests only whether
    // m_guide is there, so an old task would take the new panel for its own.
    m_following.cancel();
    m_guide = makePanel();
    m_following
        = platform::spawn(platform::MainQueue::shared(), [this](std::stop_token token) { return follow(token); });
}

bool Trust::isRunning() const
{
    return m_guide != nullptr;
}

QWindow* Trust::panel() const
{
    // Still owned by the guide: the pointer ends with the next ask(), with finish() or with the
    // guide itself.
    return m_guide.get();
}

std::optional<QRect> Trust::findSettingsWindow() const
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    std::optional<platform::WindowList> list = m_windows.windows();
    if (!list)
        return std::nullopt;
    // The window manager counts device pixels; the match (taller than 300)
    // and the panel count device-independent ones.
    const qreal ratio = screen->devicePixelRatio();
    // At a ratio of 2, a window at 200, 100 of 2400 by 1600 becomes 100, 50 of 1200 by 800. One
    // 500 device pixels tall becomes 250 and is then too short to match.
    for (platform::WindowInfo& window : list->windows) {
        const QRect& bounds = window.bounds;
        window.bounds
            = QRectF(bounds.x() / ratio, bounds.y() / ratio, bounds.width() / ratio, bounds.height() / ratio).toRect();
    }
    return settingsWindow(*list, [this](qint64 pid) { return m_system.isSettingsApplication(pid); });
}

void Trust::finish(bool granted)
{
    m_guide.reset();
    Telemetry::event(QStringLiteral("permission_answered"),
        { { QStringLiteral("permission"), permission::rawValue(Permission::accessibility) },
            { QStringLiteral("granted"), granted } });
    if (granted)
        m_system.activateApplication();
}

QCoro::Task<> Trust::follow(std::stop_token token)
{
    bool placed = false;
    // Checks 0 to 599 make 600 sleeps of 0.4 s, so a guide lasts about 240 seconds at most.
    for (int check = 0; check <= lastCheck; ++check) {
        // A cancelled sleep throws, which ends the task with no change.
        co_await m_clock.sleep(checkInterval, token);
        if (!m_guide)
            co_return;
        // The grant is looked at before the window, so it counts even when the settings are
        // already closed.
        if (m_system.isGranted(Permission::accessibility)) {
            finish(true);
            co_return;
        }
        if (std::optional<QRect> window = findSettingsWindow()) {
            platform::orderFront(*m_guide, panelFrame(*window));
            placed = true;
            continue;
        }
        // `placed` never goes back to false, so a guide shown once outlives this limit while its
        // window is away. One never shown ends here after 77 sleeps, about 31 seconds.
        if (!placed && check >= lastUnplacedCheck)
            break;
        // Hidden, not destroyed: a later check that finds the window again brings the same panel
        // back.
        m_guide->hide();
    }
    finish(false);
}

std::optional<QRect> Trust::settingsWindow(
    const platform::WindowList& list, const std::function<bool(qint64 pid)>& isSettings)
{
    QList<const platform::WindowInfo*> layer;
    for (const platform::WindowInfo& window : list.windows)
        if (window.normalLayer)
            layer.append(&window);
    if (layer.isEmpty())
        return std::nullopt;
    const platform::WindowInfo* front = layer.first();
    for (const platform::WindowInfo* window : layer)
        if (list.active == window->id)
            front = window;
    const auto belongs = [&isSettings](const platform::WindowInfo& window) {
        return window.pid && isSettings(*window.pid) && window.bounds.isValid();
    };
    // Past this test the front window itself qualifies, so the loop below finds at least that one
    // and `largest` is not null after it.
    if (!belongs(*front))
        return std::nullopt;
    const platform::WindowInfo* largest = nullptr;
    for (const platform::WindowInfo* window : layer) {
        if (!belongs(*window))
            continue;
        // The area is taken in 64 bits, so that large bounds cannot overflow an int.
        const qint64 area = qint64(window->bounds.width()) * window->bounds.height();
        if (!largest || area > qint64(largest->bounds.width()) * largest->bounds.height())
            largest = window;
    }
    // Bounds are compared, not windows. A 400 by 350 dialog in front of a 1000 by 700 settings
    // window differs from the largest and gives none, which hides the panel. A height of 300 is
    // refused, 301 passes.
    if (largest->bounds.height() <= 300 || largest->bounds != front->bounds)
        return std::nullopt;
    return front->bounds;
}

QRect Trust::panelFrame(const QRect& window)
{
    // A window at 100, 50 of 1000 by 700 gives a panel at 327, 145 of 769 by 448. As
    // settingsWindow() lets only heights above 300 through, at least 49 remain here.
    return QRect(window.x() + 227, window.y() + 95, window.width() - 227 - 4, window.height() - 157 - 95);
}

} // namespace veltrin
