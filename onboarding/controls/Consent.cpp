/*
 * Builds the consent sentence from the inside out: sentence() asks link() for each document, and
 * link() asks address() for the target below the website's own path.
 */
#include "onboarding/controls/Consent.hpp"

namespace veltrin {

QUrl Consent::address(const QUrl& website, const QString& path)
{
    QUrl url = website;
    QString base = url.path();
    // A website path of "/en" becomes "/en/", so "terms" lands at "/en/terms" instead of
    // "/enterms".
    if (!base.endsWith(u'/'))
        base += u'/';
    url.setPath(base + path);
    return url;
}

QString Consent::link(const QString& text, const QString& path, const QUrl& website)
{
    // The two-argument arg() fills both places in one pass, so percent sequences in the encoded
    // address are not taken for places.
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(address(website, path).toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped());
}

QString Consent::sentence(const QUrl& website)
{
    return QStringLiteral("I\u2019m 18 or older and agree to the ")
        + link(QStringLiteral("Terms of Use"), QStringLiteral("terms"), website) + QStringLiteral(", ")
        + link(QStringLiteral("Privacy Policy"), QStringLiteral("privacy"), website) + QStringLiteral(" and ")
        + link(QStringLiteral("Research Agreement"), QStringLiteral("research-agreement"), website)
        + QStringLiteral(".");
}

} // namespace veltrin
