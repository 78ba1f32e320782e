#include "formatting/Characters.hpp"

#include "platform/text/Casing.hpp"
#include "platform/text/Scalars.hpp"
#include "platform/text/Words.hpp"

namespace veltrin::characters {

namespace text = platform::text;

QStringList of(const QString& text)
{
    QStringList characters;
    for (const auto& range : text::graphemes(text))
        characters.append(text.mid(range.start, range.length));
    return characters;
}

QStringList words(const QString& text)
{
    QStringList words;
    QString word;
    for (const auto& range : text::graphemes(text)) {
        const QStringView character = QStringView(text).sliced(range.start, range.length);
        if (!isWhiteSpace(character)) {
            word.append(character);
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

bool isWhiteSpace(QStringView character)
{
    return text::isWhiteSpace(text::firstScalar(character));
}

bool isAlphabetic(QStringView character)
{
    return !character.isEmpty() && text::isAlphabetic(text::firstScalar(character));
}

bool isNumeric(QStringView character)
{
    return !character.isEmpty() && text::numericType(text::firstScalar(character)) != text::NumericType::none;
}

bool isLetter(QStringView character)
{
    return !character.isEmpty() && text::isLetter(text::generalCategory(text::firstScalar(character)));
}

bool isPunctuation(QStringView character)
{
    return !character.isEmpty() && text::isPunctuation(text::generalCategory(text::firstScalar(character)));
}

bool isSymbol(QStringView character)
{
    return !character.isEmpty() && text::isSymbol(text::generalCategory(text::firstScalar(character)));
}

bool isUppercase(const QString& character)
{
    return text::uppercased(character) == character && text::lowercased(character) != character;
}

} // namespace veltrin::characters
