#include "app/WindowFrame.hpp"

#include "platform/core/Defaults.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWindow>

namespace veltrin {

WindowFrame::WindowFrame(QWindow& window, QString name, platform::Defaults& defaults)
    : m_window(&window)
    , m_name(std::move(name))
    , m_defaults(defaults)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMilliseconds);
    connect(&m_settle, &QTimer::timeout, this, &WindowFrame::saveNow);
    const auto moved = [this] { m_settle.start(); };
    connect(&window, &QWindow::xChanged, this, moved);
    connect(&window, &QWindow::yChanged, this, moved);
    connect(&window, &QWindow::widthChanged, this, moved);
    connect(&window, &QWindow::heightChanged, this, moved);
}

WindowFrame::~WindowFrame()
{
    if (m_settle.isActive())
        saveNow();
}

void WindowFrame::saveNow()
{
    m_settle.stop();
    if (m_window)
        save(m_defaults, m_name, m_window->geometry());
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
    const QStringList parts = text->split(QLatin1Char(' '));
    if (parts.size() != 4)
        return std::nullopt;
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    const QRect frame(numbers[0], numbers[1], numbers[2], numbers[3]);
    if (frame.width() <= 0 || frame.height() <= 0)
        return std::nullopt;
    const QList<QScreen*> screens = QGuiApplication::screens();
    const bool onScreen = std::any_of(
        screens.begin(), screens.end(), [&](const QScreen* screen) { return screen->geometry().intersects(frame); });
    if (!onScreen)
        return std::nullopt;
    return frame;
}

void WindowFrame::save(platform::Defaults& defaults, const QString& name, const QRect& frame)
{
    defaults.set(key(name),
        QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
}

void WindowFrame::remove(platform::Defaults& defaults, const QString& name)
{
    defaults.remove(key(name));
}

bool WindowFrame::restore(QWindow& window, const platform::Defaults& defaults, const QString& name)
{
    const std::optional<QRect> frame = saved(defaults, name);
    if (!frame)
        return false;
    window.setGeometry(*frame);
    return true;
}

void WindowFrame::centre(QWindow& window)
{
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window.geometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.setPosition(frame.topLeft());
}

} // namespace veltrin
