/*
 * Prepares one OAuth sign-in and later checks the callback against it. The constructor normalises
 * the service address, draws two independent secrets and puts the state and the hashed verifier
 * into the authorize URL. The same SignIn value must survive until the callback arrives, because
 * code() compares against its state and the token exchange needs its unhashed verifier.
 */
#include "service/SignIn.hpp"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <array>
#include <optional>
#include <stdexcept>

namespace veltrin {
namespace {

QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

struct Item {
    QString name;
    std::optional<QString> value; // absent for an item without "="
};

// The query items as a URL's components give them: split at "&", then at the
// first "=", percent-decoded; "+" stays "+".
QList<Item> queryItems(const QUrl& url)
{
    QList<Item> items;
    if (!url.isValid() || !url.hasQuery())
        return items;
    // The query stays encoded until it has been split, so an escaped "&" or "=" (%26, %3D) inside
    // a value does not cut it.
    const QByteArray query = url.query(QUrl::FullyEncoded).toUtf8();
    for (const QByteArray& piece : query.split('&')) {
        const qsizetype equals = piece.indexOf('=');
        if (equals < 0) {
            // Keeps "name" without "=" distinct from "name=", whose value is present but empty.
            items.append({ QUrl::fromPercentEncoding(piece), std::nullopt });
            continue;
        }
        items.append(
            { QUrl::fromPercentEncoding(piece.left(equals)), QUrl::fromPercentEncoding(piece.mid(equals + 1)) });
    }
    return items;
}

// The value of the first item named `name`; none when there is no such item
// or it has no value.
std::optional<QString> firstItem(const QList<Item>& items, QLatin1StringView name)
{
    for (const Item& item : items) {
        if (item.name == name)
            return item.value;
    }
    return std::nullopt;
}

} // namespace

const char* SignIn::Error::what() const noexcept
{
    // Both texts are literals, so the pointer stays valid after the error is gone and nothing here
    // can throw.
    return m_failure == Failure::declined ? "the sign-in was declined" : "the sign-in callback does not match";
}

QString SignIn::secret()
{
    std::array<quint32, 8> words {};
    // Eight 32-bit words make the 32 bytes; system() is the secure generator, unlike the seeded
    // global() one.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return base64url(QByteArray(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof(words))));
}

QString SignIn::challenge(const QString& verifier)
{
    // Hashes the verifier's Base64url text, not the random bytes behind it, as PKCE requires.
    return base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

SignIn::SignIn(const QUrl& serverURL)
{
    if (!serverURL.isValid() || serverURL.isRelative())
        throw std::invalid_argument("the service address is not an absolute URL");
    QString base = serverURL.toString(QUrl::FullyEncoded);
    // Paths are appended with their own slash, so a base ending in "/app/" gives
    // "/app/auth/return" and not "/app//auth/return".
    while (base.startsWith(u'/'))
        base.remove(0, 1);
    while (base.endsWith(u'/'))
        base.chop(1);

    state = secret();
    verifier = secret();
    redirectURI = base + QStringLiteral("/auth/return");

    url = QUrl(base + QStringLiteral("/identity/oauth2/authorize"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("client_id"), QString(clientID));
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectURI);
    // Only the hash travels through the browser; the verifier itself stays here.
    query.addQueryItem(QStringLiteral("code_challenge"), challenge(verifier));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("state"), state);
    query.addQueryItem(QStringLiteral("scope"), QStringLiteral("offline_access"));
    query.addQueryItem(QStringLiteral("resource"), base);
    query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("login"));
    url.setQuery(query);
}

QString SignIn::code(const QUrl& callback) const
{
    const QList<Item> items = queryItems(callback);
    const auto returnedState = firstItem(items, QLatin1StringView("state"));
    // A missing state and one without a value fail just like a wrong one.
    if (!returnedState || *returnedState != state)
        throw Error(Failure::mismatched);
    if (firstItem(items, QLatin1StringView("error")))
        throw Error(Failure::declined);
    const auto code = firstItem(items, QLatin1StringView("code"));
    if (!code)
        throw Error(Failure::mismatched);
    return *code;
}

} // namespace veltrin
