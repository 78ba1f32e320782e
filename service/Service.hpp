#pragma once
// The application's way to the service: one address, one token holder over
// it and one client that takes its tokens from that holder. The composition
// root makes the one Service of the run and hands it by reference to the
// account, the senders and the downloader. The holder tells the expiry of its
// tokens by `clock`, which outlives the Service, and reports a store that
// waits for the user to `keychain` (none: not reported), which outlives it too.
//
// Contract
// - Made once, on the main thread, and never replaced; afterwards any thread
//   may read it. The holder keeps its refresh token in `tokens`; the holder
//   and the client send through the same transport and write to the same log.
// - Client is a value: client() is the one client, and callers that keep one
//   keep a copy of it.

#include "service/APILog.hpp"
#include "service/Client.hpp"
#include "service/Credentials.hpp"
#include "service/TokenStore.hpp"

#include <QUrl>

#include <memory>

namespace veltrin {

namespace platform {
class KeychainHealth;
class WallClock;
}

class Service {
public:
    Service(QUrl url, std::shared_ptr<TokenStore> tokens, std::shared_ptr<platform::http::Transport> transport,
        APILog log, const platform::WallClock& clock, platform::KeychainHealth* keychain = nullptr);

    [[nodiscard]] const std::shared_ptr<Credentials>& credentials() const { return m_credentials; }
    [[nodiscard]] const Client& client() const { return m_client; }

private:
    std::shared_ptr<Credentials> m_credentials;
    Client m_client;
};

} // namespace veltrin
