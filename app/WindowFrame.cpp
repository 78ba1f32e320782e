/*
 * Turns a window's geometry signals into two stored values, and turns those values back into a
 * placement. Geometry changes go through a restartable timer whose end writes the frame text;
 * state changes skip the timer and write the maximised flag at once. The static functions build
 * their keys in one place, so that reading, writing and removing address the same entries.
 */
#include "app/WindowFrame.hpp"

#include "platform/core/Defaults.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWindow>

#include <algorithm>

namespace veltrin {

WindowFrame::WindowFrame(QWindow& window, QString name, platform::Defaults& defaults)
    : m_window(&window)
    , m_name(std::move(name))
    , m_defaults(defaults)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMilliseconds);
    connect(&m_settle, &QTimer::timeout, this, &WindowFrame::saveNow);
    // Starting a running timer restarts it, so a drag that reports many x and y changes without a
    // pause ends in one write, 500 ms after the last of them.
    const auto moved = [this] { m_settle.start(); };
    connect(&window, &QWindow::xChanged, this, moved);
    connect(&window, &QWindow::yChanged, this, moved);
    connect(&window, &QWindow::widthChanged, this, moved);
    connect(&window, &QWindow::heightChanged, this, moved);
    connect(&window, &QWindow::windowStateChanged, this, &WindowFrame::saveState);
}

WindowFrame::~WindowFrame()
{
    // An active timer means a change that is not yet written. If the window has gone first,
    // m_window is null and saveNow() writes nothing.
    if (m_settle.isActive())
        saveNow();
}

void WindowFrame::saveNow()
{
    m_settle.stop();
    // A maximised, full-screen or minimised window is not on the user's frame.
    if (m_window && m_window->windowStates() == Qt::WindowNoState)
        save(m_defaults, m_name, m_window->geometry());
}

void WindowFrame::saveState(Qt::WindowState state)
{
    if (state == Qt::WindowMinimized)
        return;
    m_defaults.set(maximisedKey(m_name), state == Qt::WindowMaximized || state == Qt::WindowFullScreen);
}

QString WindowFrame::maximisedKey(const QString& name)
{
    return key(name) + QStringLiteral(".maximized");
}

QString WindowFrame::key(const QString& name)
{
    return QStringLiteral("windowFrame.") + name;
}

std::optional<QRect> WindowFrame::saved(const platform::Defaults& defaults, const QString& name)
{
    const std::optional<QString> text = defaults.string(key(name));
    if (!text)
        return std::nullopt;
    // Empty parts are kept, so a doubled space counts: "10 20  800 600" splits into five parts and
    // is refused.
    const QStringList parts = text->split(QLatin1Char(' '));
    if (parts.size() != 4)
        return std::nullopt;
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // toInt() also fails on a number beyond 32 bits, so the values that pass fit the QRect
        // made at the end.
        numbers[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // Edges in 64 bits: a far-away value must not wrap round onto a screen.
    const qint64 left = numbers[0];
    const qint64 top = numbers[1];
    const qint64 width = numbers[2];
    const qint64 height = numbers[3];
    if (width <= 0 || height <= 0)
        return std::nullopt;
    // A frame larger than the desktop it lies on would give a window too
    // large to draw.
    const QList<QScreen*> screens = QGuiApplication::screens();
    // One and the same screen must meet both the size and the overlap test; with no screens the
    // answer is false. Touching an edge is no overlap: on a screen from x 0, 1920 wide, a frame at
    // left 1920 fails (1920 < 1920) while 1919 passes with one column showing. virtualSize() spans
    // the joined screens, so a frame across two monitors can fit.
    const bool fits = std::any_of(screens.begin(), screens.end(), [&](const QScreen* screen) {
        const QRect area = screen->geometry();
        const QSize desktop = screen->virtualSize();
        return width <= desktop.width() && height <= desktop.height() && left < area.x() + qint64(area.width())
            && left + width > area.x() && top < area.y() + qint64(area.height()) && top + height > area.y();
    });
    if (!fits)
        return std::nullopt;
    return QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

void WindowFrame::save(platform::Defaults& defaults, const QString& name, const QRect& frame)
{
    // A frame left of the main screen keeps its sign, as in "-1200 40 800 600"; saved() relies on
    // the single spaces.
    defaults.set(
        key(name), QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
}

void WindowFrame::remove(platform::Defaults& defaults, const QString& name)
{
    defaults.remove(key(name));
    defaults.remove(maximisedKey(name));
}

bool WindowFrame::restore(QWindow& window, const platform::Defaults& defaults, const QString& name)
{
    const std::optional<QRect> frame = saved(defaults, name);
    // Without a usable frame the maximised flag is not read and the window stays untouched.
    if (!frame)
        return false;
    // The frame is set before the maximised state, so that it is there to return to when the
    // window leaves that state.
    window.setGeometry(*frame);
    if (defaults.boolean(maximisedKey(name)).value_or(false))
        window.setWindowStates(window.windowStates() | Qt::WindowMaximized);
    return true;
}

void WindowFrame::centre(QWindow& window)
{
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window.geometry();
    // On an available area of 1920 by 1080 at the origin the centre is 959, 539, so an 800 by 600
    // window lands at 560, 240. Its size is left alone.
    frame.moveCenter(screen->availableGeometry().center());
    window.setPosition(frame.topLeft());
}

} // namespace veltrin
