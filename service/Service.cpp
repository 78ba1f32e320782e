#include "service/Service.hpp"

#include "service/Retry.hpp"

namespace veltrin {

Service::Service(
    QUrl url, std::shared_ptr<TokenStore> tokens, std::shared_ptr<platform::http::Transport> transport, APILog log)
    : m_credentials(Credentials::make(url, std::move(tokens), Retry::standard(), transport, log))
    , m_client(url, m_credentials, Retry::standard(), transport, log)
{
}

} // namespace veltrin
