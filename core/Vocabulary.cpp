#include "core/Vocabulary.hpp"

#include "platform/core/Defaults.hpp"

namespace veltrin {

QStringList Vocabulary::favoured(const platform::Defaults& defaults)
{
    if (!defaults.boolean(QStringLiteral("vocabularyOn")).value_or(true))
        return {};
    const QString words = defaults.string(QStringLiteral("vocabulary")).value_or(QString());
    if (words.isEmpty())
        return {};
    return words.split(QLatin1Char('\n'));
}

} // namespace veltrin
