#pragma once
// Named notifications ("RoutingChanged", "SpokenLanguagesConfirmed", ...).
// `post` may be called from any thread; observers always run on the main
// thread, on a later turn of its event loop, in the order of posting.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace veltrin::platform {

class Notifications : public QObject {
    Q_OBJECT
public:
    // The process-wide centre; lives on the main thread. Requires the Qt
    // application object to exist.
    [[nodiscard]] static Notifications& center();

    void post(const QString& name, const QVariantMap& info = {});

    // Calls `observer` for every later post of `name` until `context` is destroyed
    // or the returned connection is disconnected.
    QMetaObject::Connection observe(
        const QString& name, const QObject* context, std::function<void(const QVariantMap& info)> observer);

Q_SIGNALS:
    void posted(const QString& name, const QVariantMap& info);

private:
    Notifications() = default;
};

} // namespace veltrin::platform
