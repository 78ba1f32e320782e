/*
 * Makes the portal's request tokens and object paths, reads Response signals into a code and a
 * result map, and words the failures, with a container's D-Bus signature compared before its
 * content is demarshalled.
 */
#include "platform/input/PortalRequest.hpp"

#include <QDBusArgument>

#include <atomic>

namespace veltrin::platform::portal {

QString nextToken()
{
    static std::atomic<quint64> tokens = 0;
    return QStringLiteral("veltrin%1").arg(++tokens);
}

QString requestPath(const QDBusConnection& bus, const QString& token)
{
    // The leading colon is cut and the dots become underscores, since an object path's elements
    // hold only letters, digits and underscores: :1.42 gives 1_42.
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    return objectPath + QStringLiteral("/request/") + sender + u'/' + token;
}

QString misshapen(const QString& what, const QString& signature)
{
    return QStringLiteral("it answered with %1 of the type \"%2\", which Veltrin does not read").arg(what, signature);
}

QString notAnswered(const QString& asked, std::chrono::milliseconds waited)
{
    return QStringLiteral("The desktop portal has not answered Veltrin's request for %1 in %2 seconds; if the "
                          "desktop shows a dialog for it, answer it there.")
        .arg(asked)
        .arg(std::chrono::duration_cast<std::chrono::seconds>(waited).count());
}

Response responseOf(const QDBusMessage& signal)
{
    // Checked before anything is read: demarshalling another form as a{sv}
    // reads past what came.
    if (signal.signature() != QLatin1StringView("ua{sv}"))
        return { ended, { { QStringLiteral("error"), misshapen(QStringLiteral("a response"), signal.signature()) } } };
    // The signature check above guarantees two arguments, so both can be indexed.
    const QVariantList arguments = signal.arguments();
    Response response { arguments[0].toUInt(), {} };
    const QVariant& results = arguments[1];
    // Qt leaves a nested map marshalled as a QDBusArgument; a variant that already holds a map is
    // converted directly.
    if (results.metaType() == QMetaType::fromType<QDBusArgument>())
        results.value<QDBusArgument>() >> response.results;
    else
        response.results = results.toMap();
    return response;
}

bool holds(const QVariant& value, QLatin1StringView signature)
{
    // Only a QDBusArgument has a signature to ask for, so a basic value answers false even for its
    // own type.
    return value.metaType() == QMetaType::fromType<QDBusArgument>()
        && value.value<QDBusArgument>().currentSignature() == signature;
}

} // namespace veltrin::platform::portal
