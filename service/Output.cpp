/*
 * Composes the text of an output mismatch from the expected case and the rendered one.
 */
#include "service/Output.hpp"

namespace veltrin::Operations {

// description() reads m_expected and m_output, so m_what must stay declared after them.
UnexpectedStatusError::UnexpectedStatusError(QString expected, QString output)
    : m_expected(std::move(expected))
    , m_output(std::move(output))
    , m_what(description().toStdString())
{
}

QString UnexpectedStatusError::description() const
{
    return QLatin1StringView("Unexpected response, expected status code: ") + m_expected
        + QLatin1StringView(", response: ") + m_output;
}

} // namespace veltrin::Operations
