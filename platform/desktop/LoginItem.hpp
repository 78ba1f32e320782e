#pragma once
// Whether the application starts when the user logs in: an XDG autostart
// entry, "<bundle id>.desktop" in $XDG_CONFIG_HOME/autostart.
//
// Contract
// - isOn() reads the entry on a worker thread and answers on the caller's
//   executor: on means the entry parses, its Exec starts this program, and it
//   is neither "Hidden=true" nor "X-GNOME-Autostart-enabled=false". A missing
//   or unreadable entry reads as off; it never throws.
// - setOn(true) writes our entry whole (QSaveFile), its TryExec the
//   program's absolute path, so that sessions skip it once the program is
//   gone (a removed package takes the program, never the user's entry).
//   setOn(false) removes the entry only when it starts this program: an
//   entry of another program under our name stays as it is (and reads as
//   off). Each answers whether the system now holds the asked state; a
//   failure changes nothing else.
// - Main thread for every call.

#include "platform/concurrency/SerialQueue.hpp"

#include <QCoro/QCoroTask>

#include <QString>

namespace veltrin::platform {

class LoginItem {
public:
    virtual ~LoginItem() = default;
    [[nodiscard]] virtual QCoro::Task<bool> isOn() = 0;
    virtual bool setOn(bool on) = 0;
};

class XdgLoginItem final : public LoginItem {
public:
    // `program` is the path of the running program; `folder` the
    // configuration folder that holds "autostart".
    XdgLoginItem(QString bundleIdentifier, QString name, QString program, QString folder);

    [[nodiscard]] QCoro::Task<bool> isOn() override;
    bool setOn(bool on) override;

    [[nodiscard]] QString file() const;
    // The entry this program writes.
    [[nodiscard]] QByteArray entry() const;
    // Whether `entry` is an enabled entry that starts `program`.
    [[nodiscard]] static bool enables(const QByteArray& entry, const QString& program);
    // Whether `entry` starts `program`, enabled or not.
    [[nodiscard]] static bool starts(const QByteArray& entry, const QString& program);

private:
    QString m_bundleIdentifier;
    QString m_name;
    QString m_program;
    QString m_folder;
    SerialQueue m_reads;
};

} // namespace veltrin::platform
