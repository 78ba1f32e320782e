/*
 * Turns base64 text into a key of exact size and checks a detached Ed25519 signature over the
 * whole contents of a file. The check goes from cheap to costly (sizes, library start-up, opening,
 * mapping, then the signature itself), and a failure at any step answers false.
 */
#include "platform/updates/UpdateSignature.hpp"

#include <QFile>

#include <sodium.h>

namespace veltrin::platform {

namespace {

std::optional<QByteArray> decoded(const QString& base64, qsizetype size)
{
    const auto result
        = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Outer whitespace was trimmed before decoding; any other stray character lands here.
    if (!result || result.decoded.size() != size)
        return std::nullopt;
    return result.decoded;
}

} // namespace

std::optional<QByteArray> UpdateSignature::publicKey(const QString& base64)
{
    return decoded(base64, crypto_sign_PUBLICKEYBYTES);
}

bool UpdateSignature::verifiesFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey)
{
    // libsodium reads fixed lengths through bare pointers, so a short array must not get as far as
    // the call below.
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    if (sodium_init() < 0)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // Mapping keeps a large archive out of the heap; an empty file cannot be mapped.
    const uchar* bytes = size > 0 ? file.map(0, size) : reinterpret_cast<const uchar*>("");
    if (!bytes)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()), bytes,
               static_cast<unsigned long long>(size), reinterpret_cast<const unsigned char*>(publicKey.constData()))
        == 0;
}

} // namespace veltrin::platform
