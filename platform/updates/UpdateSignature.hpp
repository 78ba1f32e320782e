#pragma once
// Ed25519 signatures of update downloads (libsodium): the public key comes
// from the bundle's Info as base64 of its 32 bytes, a signature is base64 of
// 64 bytes over the whole downloaded file. Thread-safe; never throws.

#include <QByteArray>
#include <QString>

#include <optional>

namespace veltrin::platform {

namespace UpdateSignature {

// The raw key, absent unless `base64` decodes strictly to 32 bytes.
[[nodiscard]] std::optional<QByteArray> publicKey(const QString& base64);
// Whether `signature` signs the file at `path` under `publicKey`; false for
// a missing or unreadable file and for keys or signatures of the wrong size.
[[nodiscard]] bool verifiesFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey);

} // namespace UpdateSignature

} // namespace veltrin::platform
