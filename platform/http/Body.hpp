#pragma once
// The body of a request or response: bytes in memory, marked as readable once
// or many times. Middlewares that would send a request again (retries, the
// re-send after a 401) only do so with a body readable many times.
//
// A body travels as a shared pointer to an immutable value: no body is a null
// pointer, and two payloads carry "the same body" when the pointers are equal.

#include <QByteArray>

#include <memory>

namespace veltrin::platform::http {

struct Body {
    enum class Iteration { single, multiple };

    QByteArray bytes;
    Iteration iteration = Iteration::multiple;
};

using BodyPtr = std::shared_ptr<const Body>;

[[nodiscard]] inline BodyPtr makeBody(QByteArray bytes, Body::Iteration iteration = Body::Iteration::multiple)
{
    return std::make_shared<const Body>(Body { std::move(bytes), iteration });
}

} // namespace veltrin::platform::http
