#pragma once
// The shapes shared by the outputs of the nine operations: one case per
// documented status, then `Undocumented` (the status, the response's header
// fields and its unread body), and the accessors that answer a case or throw
// UnexpectedStatusError. Plain values.

#include "platform/http/Body.hpp"
#include "platform/http/Fields.hpp"

#include <QString>

#include <exception>
#include <string>
#include <variant>

namespace veltrin::Operations {

// A documented answer's body: its one case, JSON holding the schema.
template <typename Schema> struct JsonBody {
    Schema json;
    bool operator==(const JsonBody&) const = default;
};

struct UndocumentedPayload {
    platform::http::Fields headerFields;
    platform::http::BodyPtr body; // equal only when it is the very same body
    bool operator==(const UndocumentedPayload&) const = default;
};

struct Undocumented {
    static constexpr const char* name = "undocumented";
    int statusCode;
    UndocumentedPayload payload;
    bool operator==(const Undocumented&) const = default;
};

// An accessor asked for another case than the output holds. No APIError:
// APIError::from() turns it into a broken contract.
class UnexpectedStatusError : public std::exception {
public:
    UnexpectedStatusError(QString expected, QString output);

    // "Unexpected response, expected status code: ok, response: undocumented(503)"
    [[nodiscard]] QString description() const;
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_expected;
    QString m_output;
    std::string m_what;
};

template <typename... Cases> struct OutputOf {
    using Value = std::variant<Cases..., Undocumented>;

    template <typename Case>
    OutputOf(Case value)
        : value(std::move(value))
    {
    }

    Value value;

    bool operator==(const OutputOf&) const = default;

    // "ok", or "undocumented(<status>)".
    [[nodiscard]] QString rendered() const
    {
        return std::visit(
            [](const auto& held) {
                QString text = QLatin1StringView(held.name);
                if constexpr (std::is_same_v<std::decay_t<decltype(held)>, Undocumented>)
                    text += u'(' + QString::number(held.statusCode) + u')';
                return text;
            },
            value);
    }

protected:
    template <typename Case> [[nodiscard]] const Case& as() const
    {
        if (const Case* held = std::get_if<Case>(&value))
            return *held;
        throw UnexpectedStatusError(QLatin1StringView(Case::name), rendered());
    }
};

} // namespace veltrin::Operations
