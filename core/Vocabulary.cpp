/*
 * Reads the favoured words from the defaults, asking the switch before it looks at the text.
 */
#include "core/Vocabulary.hpp"

#include "platform/core/Defaults.hpp"

namespace veltrin {

bool Vocabulary::isOn(const platform::Defaults& defaults)
{
    return defaults.boolean(favouring).value_or(on);
}

QStringList Vocabulary::words(const QString& text)
{
    // Splitting an empty text would give one empty word instead of none.
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char('\n'));
}

QStringList Vocabulary::favoured(const platform::Defaults& defaults)
{
    if (!isOn(defaults))
        return {};
    return words(defaults.string(key).value_or(QString()));
}

} // namespace veltrin
