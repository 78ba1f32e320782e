/*
 * Turns whatever a service call threw, or a bare HTTP status, into one APIError value. from()
 * peels off the client's wrapper, calling itself on the error inside, and leaves errors without a
 * wrapper to fromUnwrapped(), which picks the case by the exception's type. Contract messages are
 * built up on the way: the cause comes from describe() or the type's name, and the wrapper adds
 * the operation and the response. Retry rule and description are then read from the stored case
 * and status alone, save for the contract's message.
 */
#include "service/APIError.hpp"

#include "platform/concurrency/Cancellation.hpp"
#include "platform/http/ClientError.hpp"
#include "platform/http/Transport.hpp"
#include "platform/json/Reader.hpp"
#include "schemas/DecodingError.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace veltrin {

namespace {

using Components::Schemas::DecodingError;

// The name of an error's concrete type without namespaces or enclosing types.
QString plainTypeName(const std::type_info& type)
{
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so it has to be released with free and not
    // delete. When it fails, the mangled name is used instead.
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : type.name());
    const qsizetype template_ = name.indexOf(u'<');
    // The search for the last "::" starts at the template bracket, so scopes inside the arguments
    // don't count: "a::B<c::D>" gives "B<c::D>", not "D>". Without a bracket, -1 searches from the
    // end.
    const qsizetype lastScope = name.lastIndexOf(QLatin1StringView("::"), template_ < 0 ? -1 : template_);
    if (lastScope >= 0)
        name = name.mid(lastScope + 2);
    return name;
}

QString pathOf(const QStringList& components)
{
    return components.isEmpty() ? QStringLiteral("the top") : components.join(u'.');
}

// Names the kind of mismatch and the place, not the offending value. A type mismatch expecting
// "String" with the components "user" and "id" reads "not String at user.id".
QString describe(const DecodingError& error)
{
    switch (error.kind()) {
    case DecodingError::Kind::typeMismatch:
        return QLatin1StringView("not ") + error.expectedType() + QLatin1StringView(" at ")
            + pathOf(error.components());
    case DecodingError::Kind::valueNotFound:
        return QLatin1StringView("no ") + error.expectedType() + QLatin1StringView(" at ") + pathOf(error.components());
    case DecodingError::Kind::keyNotFound:
        return QLatin1StringView("missing ") + pathOf(error.components());
    case DecodingError::Kind::dataCorrupted:
        return QLatin1StringView("unreadable at ") + pathOf(error.components());
    }
    return QStringLiteral("undecodable");
}

// Steps 1 and 3 to 6 of the mapping; the wrapper (step 2) is handled by from().
APIError fromUnwrapped(const std::exception_ptr& error)
{
    // An exception_ptr can be inspected only by throwing it again. Handlers are tried in order, so
    // the one for std::exception has to stay below the specific ones: APIError derives from it and
    // would otherwise end as a contract named after its type.
    try {
        std::rethrow_exception(error);
    } catch (const APIError& apiError) {
        return apiError;
    } catch (const platform::http::TransportError& transport) {
        switch (transport.code()) {
        case platform::http::TransportError::Code::cancelled:
            return APIError::cancelled();
        case platform::http::TransportError::Code::timedOut:
            return APIError::timedOut();
        case platform::http::TransportError::Code::other:
            return APIError::unreachable();
        }
        return APIError::unreachable();
    } catch (const platform::CancellationError&) {
        return APIError::cancelled();
    } catch (const DecodingError& decoding) {
        return APIError::contract(describe(decoding));
    } catch (const platform::json::ParseError&) {
        // A body that is no JSON at all is unreadable from the top.
        return APIError::contract(QStringLiteral("unreadable at the top"));
    } catch (const std::exception& other) {
        // typeid of a reference to a polymorphic class gives the dynamic type, so the message
        // names the class that was thrown and not "exception".
        return APIError::contract(plainTypeName(typeid(other)));
    } catch (...) {
        return APIError::contract(QStringLiteral("unknown error"));
    }
}

} // namespace

// m_what is computed by description(), which reads m_case, m_status and m_message. Members are
// initialised in the order of their declaration, so m_what has to stay declared after them.
APIError::APIError(Case kind, int status, std::optional<QString> requestId, QString message)
    : m_case(kind)
    , m_status(status)
    , m_requestId(std::move(requestId))
    , m_message(std::move(message))
    , m_what(description().toStdString())
{
}

APIError APIError::rejected(int status, std::optional<QString> requestId)
{
    return APIError(Case::rejected, status, std::move(requestId));
}

APIError APIError::server(int status, std::optional<QString> requestId)
{
    return APIError(Case::server, status, std::move(requestId));
}

APIError APIError::contract(QString message)
{
    return APIError(Case::contract, 0, std::nullopt, std::move(message));
}

APIError APIError::fromStatus(int status, std::optional<QString> requestId)
{
    // Has to come before the 4xx range, which would take 401 as rejected. 404 becomes rejected,
    // 503 server, and 302 a contract "status 302".
    if (status == 401)
        return unauthenticated();
    if (status >= 400 && status <= 499)
        return rejected(status, std::move(requestId));
    if (status >= 500 && status <= 599)
        return server(status, std::move(requestId));
    return contract(QLatin1StringView("status ") + QString::number(status));
}

APIError APIError::from(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const platform::http::ClientError& wrapper) {
        const APIError inner = from(wrapper.underlying());
        // The kind alone can't tell a contract error that was thrown as an APIError from one just
        // derived from a foreign exception. The first passes unchanged, the second gets the
        // operation and response added, so the inner error is thrown once more to learn its type.
        bool innerIsAPIError = false;
        try {
            std::rethrow_exception(wrapper.underlying());
        } catch (const APIError&) {
            innerIsAPIError = true;
        } catch (...) {
        }
        if (inner.kind() != Case::contract || innerIsAPIError)
            return inner;
        // With operation "getItem", cause "missing id" and a 200 answer of type text/html, this
        // becomes "getItem: missing id, in a 200 with text/html". Without a response the message
        // ends after the cause.
        QString message = wrapper.operationId() + QLatin1StringView(": ") + inner.message();
        if (const auto& response = wrapper.response()) {
            const std::optional<QString> contentType = response->fields.value(QStringLiteral("Content-Type"));
            message += QLatin1StringView(", in a ") + QString::number(response->status) + QLatin1StringView(" with ")
                + contentType.value_or(QStringLiteral("no content type"));
        }
        return contract(message);
    } catch (...) {
        return fromUnwrapped(std::current_exception());
    }
}

const QSet<int>& APIError::transient()
{
    static const QSet<int> statuses { 408, 429, 500, 502, 503, 504 };
    return statuses;
}

bool APIError::isRetryable() const
{
    switch (m_case) {
    case Case::rejected:
    case Case::server:
        // A 503 or 429 may be tried again; a 404 or 501 may not.
        return transient().contains(m_status);
    case Case::unreachable:
    case Case::timedOut:
        return true;
    case Case::contract:
    case Case::cancelled:
    case Case::unauthenticated:
        return false;
    }
    return false;
}

QString APIError::description() const
{
    switch (m_case) {
    case Case::rejected:
    case Case::server:
        return QString::number(m_status);
    case Case::contract:
        return QLatin1StringView("contract broken: ") + m_message;
    case Case::unreachable:
        return QStringLiteral("unreachable");
    case Case::timedOut:
        return QStringLiteral("timed out");
    case Case::cancelled:
        return QStringLiteral("cancelled");
    case Case::unauthenticated:
        return QStringLiteral("unauthenticated");
    }
    return {};
}

bool APIError::operator==(const APIError& other) const
{
    // m_what is left out because it follows from the compared fields. The request id counts here
    // although the description omits it, so two 500s of different requests are not equal.
    return m_case == other.m_case && m_status == other.m_status && m_requestId == other.m_requestId
        && m_message == other.m_message;
}

} // namespace veltrin
