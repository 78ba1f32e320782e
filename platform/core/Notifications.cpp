/*
 * Passes named posts to observers through a single signal: post() queues its emission on the
 * thread the centre belongs to, and each observer's connection drops the names it did not ask for.
 */
#include "platform/core/Notifications.hpp"

#include <QCoreApplication>
#include <QThread>

namespace veltrin::platform {

Notifications& Notifications::center()
{
    static Notifications* instance = [] {
        auto* created = new Notifications();
        // Made on whichever thread asks first; it belongs to the main thread.
        if (auto* app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        return created;
    }();
    return *instance;
}

void Notifications::post(const QString& name, const QVariantMap& info)
{
    // Queued even when the caller is already on that thread, so post() returns before any observer
    // runs; the lambda keeps its own copies of both arguments.
    QMetaObject::invokeMethod(
        this, [this, name, info] { Q_EMIT posted(name, info); }, Qt::QueuedConnection);
}

QMetaObject::Connection Notifications::observe(
    const QString& name, const QObject* context, std::function<void(const QVariantMap&)> observer)
{
    return connect(this, &Notifications::posted, context,
        [name, observer = std::move(observer)](const QString& posted, const QVariantMap& info) {
            if (posted == name)
                observer(info);
        });
}

} // namespace veltrin::platform
