#pragma once
// Where the authentication middleware gets bearer tokens: the token holder of
// the sign-in, or a test's stand-in.
//
// Contract
// - token() answers the access token to send now, or none when nobody is
//   signed in or a refresh was refused; renew() is asked once after a 401
//   with the token that was refused and answers the token to use now, or
//   none. Their errors (an APIError such as unreachable) end the call.
// - Both resume the caller on the executor it awaited them on, and may be
//   called by many calls at once.
// - tokenIfReady() is token() for a call that may go without one (an
//   anonymous operation): a source that would first wait on something slow
//   (a keyring asking the user for its password) may answer none in place of
//   waiting. Unless a source says otherwise, it is token().

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <stop_token>

namespace veltrin {

class TokenSource {
public:
    virtual ~TokenSource();

    virtual QCoro::Task<std::optional<QString>> token(std::stop_token stop) = 0;
    virtual QCoro::Task<std::optional<QString>> renew(QString refused, std::stop_token stop) = 0;
    virtual QCoro::Task<std::optional<QString>> tokenIfReady(std::stop_token stop);
};

} // namespace veltrin
