/*
 * Settles on light or dark and signals when the answer flips. The desktop observer, the
 * application's event filter and setChoice all lead to refresh(), which works the value out afresh
 * from the sources in order of rank.
 */
#include "platform/ui/Appearance.hpp"

#include "platform/ui/DesktopSettings.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace veltrin::platform {

Appearance::Appearance(QObject* parent)
    : QObject(parent)
    , m_desktop(DesktopSettings::shared())
    , m_observer(m_desktop.addObserver([this] { refresh(); }))
{
    if (qApp)
        qApp->installEventFilter(this);
    refresh();
}

Appearance::~Appearance()
{
    // The observer captures this, so it must be gone before the object is.
    m_desktop.removeObserver(m_observer);
}

void Appearance::setChoice(std::optional<bool> dark)
{
    m_choice = dark;
    refresh();
}

bool Appearance::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        refresh();
    return QObject::eventFilter(watched, event);
}

void Appearance::refresh()
{
    bool dark = false;
    if (m_choice) {
        dark = *m_choice;
    } else {
        switch (m_desktop.colorScheme()) {
        case ColorScheme::preferDark:
            dark = true;
            break;
        case ColorScheme::preferLight:
            dark = false;
            break;
        case ColorScheme::noPreference:
            // Lightness runs from 0 to 255, so the lower half counts as dark.
            dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
            break;
        }
    }
    if (dark == m_dark)
        return;
    // Stored before the signal, so a slot that calls isDark() gets the new value.
    m_dark = dark;
    Q_EMIT darkChanged();
}

} // namespace veltrin::platform
