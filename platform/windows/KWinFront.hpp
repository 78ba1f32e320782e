#pragma once
// The window KWin has activated, in a KDE Plasma Wayland session. KWin names
// its windows over Wayland to its own privileged clients only, but it runs a
// script that any program of the session loads over D-Bus (org.kde.KWin,
// /Scripting). Ours reports the activated window's desktop file name and
// class, once when it starts and at every activation, by calling this
// object's "Activated" on the session bus; calls from anyone but that KWin
// are ignored. Loading never blocks: until the script first reports,
// current() tells nothing. The script's file, in the temporary folder, goes
// once the script first reports (or loading failed). The script is unloaded
// when the object goes, and the session's tracker unloads it as the
// application quits.
//
// Lives on the thread it was made on, which runs an event loop (the main
// thread); current() may be called from any thread.

#include "platform/windows/FrontApplication.hpp"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <mutex>

namespace veltrin::platform {

class KWinFront final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.veltrin.ActiveWindow")

public:
    // The D-Bus object the script calls.
    static constexpr QLatin1StringView objectPath { "/app/veltrin/ActiveWindow" };

    explicit KWinFront(
        QDBusConnection bus, QStringList folders = FrontApplication::applicationFolders(), QObject* parent = nullptr);
    ~KWinFront() override;
    KWinFront(const KWinFront&) = delete;
    KWinFront& operator=(const KWinFront&) = delete;

    // `told` once the script has reported; the activated window's
    // application then (none while no window is activated).
    [[nodiscard]] CompositorFront current() const;
    // Why KWin tells nothing, in words for the log; empty while it may.
    [[nodiscard]] QString failure() const;

    // Starts the one tracker of a KDE Plasma Wayland session
    // (XDG_CURRENT_DESKTOP names KDE) on the session bus; nothing elsewhere.
    // Call on the main thread; again, it does nothing.
    static void startForSession();
    // The tracker startForSession() made; nullptr when none was.
    [[nodiscard]] static KWinFront* shared();

public Q_SLOTS:
    // Called by the script; `desktopFile` and `windowClass` are empty when
    // no window is activated.
    Q_NOREPLY void Activated(const QString& desktopFile, const QString& windowClass);

private:
    void load();
    void unload();
    void fail(const QString& why);

    QDBusConnection m_bus;
    const QStringList m_folders;
    const QString m_plugin; // the script's name in KWin
    QTemporaryFile m_script;
    bool m_loaded = false; // KWin holds the script; main thread only
    mutable std::mutex m_mutex;
    QString m_kwin; // KWin's unique name on the bus, once it answered; guarded by m_mutex, like all below
    CompositorFront m_front;
    QString m_failure;
};

} // namespace veltrin::platform
