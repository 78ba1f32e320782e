#pragma once
// The user's own keyboard in a GNOME session of the test's own (mutter,
// PrivateDesktop): keysyms pressed through org.gnome.Mutter.RemoteDesktop on
// the session bus, as a user's keyboard presses them, into the window that
// has the focus (GNOME's own dialogs among them).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QString>
#include <QVariantList>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace veltrin::testing {

class MutterKeyboard {
public:
    MutterKeyboard()
    {
        const QDBusMessage made = call(QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
            QStringLiteral("org.gnome.Mutter.RemoteDesktop"), QStringLiteral("CreateSession"), {});
        m_session = made.arguments().value(0).value<QDBusObjectPath>().path();
        if (!m_session.isEmpty())
            call(m_session, sessionInterface(), QStringLiteral("Start"), {});
        // The first key of a new session is lost.
        press(XKB_KEY_Shift_L);
    }

    void press(uint keysym)
    {
        call(m_session, sessionInterface(), QStringLiteral("NotifyKeyboardKeysym"), { keysym, true });
        call(m_session, sessionInterface(), QStringLiteral("NotifyKeyboardKeysym"), { keysym, false });
    }

private:
    static QString sessionInterface() { return QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"); }

    static QDBusMessage call(
        const QString& path, const QString& interface, const QString& member, QVariantList arguments)
    {
        QDBusMessage message
            = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), path, interface, member);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
    }

    QString m_session;
};

} // namespace veltrin::testing
