#pragma once
// SHA-256 over bytes given in pieces, at the processor's own hash
// instructions where it has them (several times the rate of a portable
// implementation: a take's tracks are hashed before each upload).

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace veltrin::platform {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(QByteArrayView bytes);
    // The 32-byte digest of everything added; the hash is then spent.
    [[nodiscard]] QByteArray result();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace veltrin::platform
