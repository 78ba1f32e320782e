/*
 * Wraps the dataset's lifetime totals in a Tally, adding the main bundle's identifier to the
 * caller's arguments.
 */
#include "insights/Tally.hpp"

#include "platform/core/Bundle.hpp"
#include "store/Dataset.hpp"

namespace veltrin {

Tally Tally::read(const QString& file, const QString& silent, const std::stop_token& token)
{
    return { Dataset::lifetime(file, silent, platform::Bundle::main().identifier(), token) };
}

} // namespace veltrin
