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

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace veltrin::testing {

class MutterKeyboard {
public:
    // Asks mutter for a remote desktop session and starts it, waiting for
    // mutter's answers for at most `limit` (a loaded mutter answers late).
    // When mutter gives none, the case fails here with mutter's error, and
    // the keyboard presses nothing.
    explicit MutterKeyboard(std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        const auto left = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        };
        const QDBusMessage made = call(QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
            QStringLiteral("org.gnome.Mutter.RemoteDesktop"), QStringLiteral("CreateSession"), {}, left());
        const QString session = made.arguments().value(0).value<QDBusObjectPath>().path();
        if (session.isEmpty()) {
            ADD_FAILURE() << "mutter made no remote desktop session: " << describe(made);
            return;
        }
        const QDBusMessage started = call(session, sessionInterface(), QStringLiteral("Start"), {}, left());
        if (started.type() != QDBusMessage::ReplyMessage) {
            ADD_FAILURE() << "mutter did not start its remote desktop session: " << describe(started);
            return;
        }
        m_session = session;
        // The first key of a new session is lost.
        press(XKB_KEY_Shift_L);
    }

    // Whether mutter gave a session that presses keys.
    [[nodiscard]] bool isReady() const { return !m_session.isEmpty(); }

    void press(uint keysym)
    {
        if (!isReady())
            return;
        call(m_session, sessionInterface(), QStringLiteral("NotifyKeyboardKeysym"), { keysym, true });
        call(m_session, sessionInterface(), QStringLiteral("NotifyKeyboardKeysym"), { keysym, false });
    }

private:
    static QString sessionInterface() { return QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"); }

    static std::string describe(const QDBusMessage& reply)
    {
        return (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString();
    }

    static QDBusMessage call(const QString& path, const QString& interface, const QString& member,
        QVariantList arguments, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        QDBusMessage message
            = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), path, interface, member);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(
            message, QDBus::Block, int(std::max<std::chrono::milliseconds::rep>(limit.count(), 1)));
    }

    QString m_session;
};

} // namespace veltrin::testing
