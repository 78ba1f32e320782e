/*
 * Builds a "mailto" URL from the fixed address, the subject and a body describing the bundle and
 * system, then hands it to the desktop. contact() supplies the running application's values;
 * message() and body() work only from their arguments.
 */
#include "core/Support.hpp"

#include "platform/desktop/Links.hpp"

#include <QSysInfo>
#include <QUrlQuery>

namespace veltrin {

QString Support::address()
{
    return QStringLiteral(VELTRIN_SUPPORT_ADDRESS);
}

QString Support::system()
{
    return QSysInfo::prettyProductName();
}

QString Support::subject()
{
    return QStringLiteral("Veltrin Support");
}

QString Support::body(const platform::Bundle& bundle, const QString& system)
{
    // A bundle without the entry shows "?", so the line keeps its form.
    const QString version = bundle.string(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("?"));
    const QString build = bundle.string(QStringLiteral("CFBundleVersion")).value_or(QStringLiteral("?"));
    // The two empty strings leave blank lines above the separator for the user's own text.
    return QStringList {
        QString(),
        QString(),
        QStringLiteral("---"),
        QStringLiteral("Veltrin Version ") + version + QStringLiteral(" (Build ") + build + QLatin1Char(')'),
        system,
    }
        .join(QLatin1Char('\n'));
}

std::optional<QUrl> Support::message(const platform::Bundle& bundle, const QString& system)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address());
    QUrlQuery query;
    // Encoded by hand so that "+" and "&" in the texts survive every mail client.
    query.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(QUrl::toPercentEncoding(subject())));
    // Encoding turns "+" into "%2B" and each line feed into "%0A".
    query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(body(bundle, system))));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QCoro::Task<bool> Support::contact()
{
    // Without a URL the desktop is never asked, and the caller gets false.
    const auto url = message(platform::Bundle::main(), system());
    if (!url)
        co_return false;
    co_return co_await platform::Links::open(*url);
}

} // namespace veltrin
