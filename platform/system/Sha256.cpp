/*
 * Runs an OpenSSL digest context through its fixed order: the constructor starts it, add() feeds
 * it, result() finishes it. A failing step throws.
 */
#include "platform/system/Sha256.hpp"

#include <openssl/evp.h>

#include <new>
#include <stdexcept>

namespace veltrin::platform {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    // Freeing null is allowed, so this also holds when the constructor throws for lack of a
    // context.
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256()
    : m_state(std::make_unique<State>())
{
    m_state->context = EVP_MD_CTX_new();
    if (!m_state->context)
        throw std::bad_alloc();
    if (EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 cannot be started");
}

// Defaulted here because unique_ptr needs the complete State to delete it.
Sha256::~Sha256() = default;

void Sha256::add(QByteArrayView bytes)
{
    if (!bytes.isEmpty() && EVP_DigestUpdate(m_state->context, bytes.data(), size_t(bytes.size())) != 1)
        throw std::runtime_error("SHA-256 cannot take more bytes");
}

QByteArray Sha256::result()
{
    // Room for the largest digest, cut below to the size reported.
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(m_state->context, reinterpret_cast<unsigned char*>(digest.data()), &size) != 1)
        throw std::runtime_error("SHA-256 cannot be finished");
    digest.resize(qsizetype(size));
    return digest;
}

} // namespace veltrin::platform
