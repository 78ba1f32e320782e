#pragma once
// Where the token holder keeps the refresh token between launches.
//
// Contract
// - read() answers the stored refresh token, or none; write() stores the
//   given token, or removes the stored one when given none. Neither fails:
//   a store that cannot be read looks empty, a write that does not take leaves
//   no token, so the sign-in does not survive the next launch.
// - Called only by the token holder, on its serial worker, one at a time.

#include <QString>

#include <optional>

namespace veltrin {

class TokenStore {
public:
    virtual ~TokenStore();

    [[nodiscard]] virtual std::optional<QString> read() = 0;
    virtual void write(const std::optional<QString>& token) = 0;
};

} // namespace veltrin
