#pragma once
// What the session serves the dictation with, as the Settings and Debug
// pages show it: the session itself, and the back end chosen for each need
// (watching the shortcut, posting the paste keys, the clipboard), with why a
// need has none and what the user can do about it.
//
// Contract
// - refresh() reads the composition's answer again and emits changed() when
//   anything differs. The composition calls it when a back end's status
//   moves (the portal binds, access to the keyboards comes) and whenever
//   the window becomes active (a dialog of the desktop was answered).
// - Debug rows: session, shortcut, paste, clipboard: the back end's name,
//   "None" where nothing serves.
// - Settings notes: shortcutProblem and pasteProblem are empty while the need
//   is served, else the back end's own failure text (which says what to do);
//   a shortcut served only in part gives its limit, under its own title;
//   pressesOnly is true while the shortcut's back end reports presses alone,
//   and shortcutSubtitle then says that the shortcut starts and stops a take
//   on successive presses. pasteAskable is true while the user's refusal of
//   the desktop's dialog stands (the paste's back end can ask again), and
//   askAgain() asks the desktop once more, then refreshes.
// Main thread.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace veltrin {

class SessionStatus final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(QString session READ session NOTIFY changed)
    Q_PROPERTY(QString shortcut READ shortcut NOTIFY changed)
    Q_PROPERTY(QString paste READ paste NOTIFY changed)
    Q_PROPERTY(QString clipboard READ clipboard NOTIFY changed)
    Q_PROPERTY(QString shortcutProblem READ shortcutProblem NOTIFY changed)
    Q_PROPERTY(QString shortcutProblemTitle READ shortcutProblemTitle NOTIFY changed)
    Q_PROPERTY(QString pasteProblem READ pasteProblem NOTIFY changed)
    Q_PROPERTY(bool pressesOnly READ pressesOnly NOTIFY changed)
    Q_PROPERTY(QString shortcutSubtitle READ shortcutSubtitle NOTIFY changed)
    Q_PROPERTY(bool pasteAskable READ pasteAskable NOTIFY changed)

public:
    // One need's back end: its name (empty for none) and why it cannot serve
    // (empty while it can).
    struct Need {
        QString name;
        QString failure;
        bool operator==(const Need&) const = default;
    };
    struct Reading {
        QString session; // one line naming the session and what it offers
        Need shortcut;
        bool releases = true; // the shortcut's back end sees releases
        Need paste;
        Need clipboard;
        // Why the serving back end sees the shortcut only in part (X11 keys
        // through XWayland) and what to do; empty when it sees it everywhere.
        QString shortcutLimit;
        bool pasteAskable = false; // the user refused the paste's back end, which can ask again
        bool operator==(const Reading&) const = default;
    };

    // `askAgain` asks the paste's back end to ask the desktop again.
    explicit SessionStatus(
        std::function<Reading()> read, std::function<void()> askAgain = {}, QObject* parent = nullptr);

    void refresh();
    [[nodiscard]] const Reading& reading() const { return m_reading; }

    [[nodiscard]] QString session() const { return m_reading.session; }
    [[nodiscard]] QString shortcut() const { return shown(m_reading.shortcut); }
    [[nodiscard]] QString paste() const { return shown(m_reading.paste); }
    [[nodiscard]] QString clipboard() const { return shown(m_reading.clipboard); }
    [[nodiscard]] QString shortcutProblem() const;
    [[nodiscard]] QString shortcutProblemTitle() const;
    [[nodiscard]] QString pasteProblem() const;
    [[nodiscard]] bool pressesOnly() const;
    [[nodiscard]] QString shortcutSubtitle() const;
    [[nodiscard]] bool pasteAskable() const { return m_reading.pasteAskable && m_askAgain != nullptr; }
    Q_INVOKABLE void askAgain();

    static inline const QString holdSubtitle = QStringLiteral("Hold to speak. Press twice to speak hands-free.");
    static inline const QString pressesSubtitle
        = QStringLiteral("This desktop reports presses only: the shortcut starts and stops a take on successive "
                         "presses.");

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] static bool serves(const Need& need) { return !need.name.isEmpty() && need.failure.isEmpty(); }
    [[nodiscard]] static QString shown(const Need& need);

    std::function<Reading()> m_read;
    std::function<void()> m_askAgain;
    Reading m_reading;
};

} // namespace veltrin
