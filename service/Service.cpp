/*
 * Builds the token holder first and then the client that draws on it, which relies on
 * m_credentials being declared before m_client. The clock is captured by reference, not copied.
 */
#include "service/Service.hpp"

#include "platform/core/WallClock.hpp"
#include "service/Retry.hpp"

namespace veltrin {

Service::Service(QUrl url, std::shared_ptr<TokenStore> tokens, std::shared_ptr<platform::http::Transport> transport,
    APILog log, const platform::WallClock& clock, platform::KeychainHealth* keychain)
    : m_credentials(Credentials::make(
        url, std::move(tokens), Retry::standard(), transport, log, [&clock] { return clock.millisecondsSince1970(); },
        keychain))
    , m_client(url, m_credentials, Retry::standard(), transport, log)
{
}

} // namespace veltrin
