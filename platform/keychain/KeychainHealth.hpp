#pragma once
// Whether the keychain can be used, as the program learns it from its calls:
// the desktop may have no session bus, no Secret Service, or a keyring that
// stays locked. Such a failure is news once: the first failed call after the
// keychain answered (or at the first call) makes `failing` true and is logged
// by the keychain with its reason; the same failure at every later read is
// not logged again. A call the keychain answers (found or not) ends it.
//
// Apart from that, a caller that has waited a while for the keychain's answer
// says so (`beganWaiting`) and says when it came (`endedWaiting`): a keyring
// that asks the user for its password (to unlock it, or to make the first
// one) answers only when the user does, and `isWaiting` is true while any
// such call waits.
//
// Thread-safe: the keychain reports from whichever thread made the call.
// `failingChanged` and `waitingChanged` are emitted on that thread; connect
// with the default connection type to receive them on your own.

#include <QMutex>
#include <QObject>
#include <QString>

namespace veltrin::platform {

class KeychainHealth final : public QObject {
    Q_OBJECT
public:
    explicit KeychainHealth(QObject* parent = nullptr);

    [[nodiscard]] bool isFailing() const;
    // The reason of the failure that began the current failing state; empty when not failing.
    [[nodiscard]] QString reason() const;

    // A call failed for `reason`; answers whether that is news (the state was
    // not failing), which the caller then logs.
    [[nodiscard]] bool failed(const QString& reason);
    // The keychain answered a call.
    void answered();

    [[nodiscard]] bool isWaiting() const;
    // A call has waited for its answer for long; each is followed by one
    // endedWaiting() once the answer came.
    void beganWaiting();
    void endedWaiting();

    // Where the shared Secret Service keychain reports.
    [[nodiscard]] static KeychainHealth& shared();

Q_SIGNALS:
    void failingChanged();
    void waitingChanged();

private:
    mutable QMutex m_mutex;
    QString m_reason; // guarded by m_mutex; empty while the keychain answers
    bool m_failing = false; // guarded by m_mutex
    int m_waiting = 0; // calls that wait for long; guarded by m_mutex
};

} // namespace veltrin::platform
