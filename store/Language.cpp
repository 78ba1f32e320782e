/*
 * Settles a take's language, counts its words and widens Chinese punctuation, using script tests,
 * regexes and the shared recogniser. The word count gates recognition, so a change to how words
 * are counted also changes which texts get a language. The code lists and regexes are
 * function-local statics, built once on first use and only read afterwards, which lets callers on
 * different threads share them.
 */
#include "store/Language.hpp"

#include "platform/text/LanguageRecognizer.hpp"
#include "platform/text/Regex.hpp"
#include "platform/text/Words.hpp"

namespace veltrin {
namespace {

using platform::text::Regex;

// A recogniser that is not more than this sure settles nothing.
constexpr double requiredProbability = 0.8;
// Texts of this many words or fewer are too short to judge.
constexpr qsizetype shortestJudged = 4;

const Regex& chineseOrKana()
{
    static const Regex regex(QStringLiteral("[\\p{Han}\\u3040-\\u30FF]"));
    return regex;
}

// Tells Japanese from Chinese: Han characters occur in both, kana only in Japanese.
const Regex& kana()
{
    static const Regex regex(QStringLiteral("[\\u3040-\\u30FF]"));
    return regex;
}

} // namespace

const QStringList& Language::written()
{
    static const QStringList codes {
        QStringLiteral("bg"),
        QStringLiteral("hr"),
        QStringLiteral("cs"),
        QStringLiteral("da"),
        QStringLiteral("nl"),
        QStringLiteral("en"),
        QStringLiteral("fi"),
        QStringLiteral("fr"),
        QStringLiteral("de"),
        QStringLiteral("el"),
        QStringLiteral("hu"),
        QStringLiteral("it"),
        QStringLiteral("pl"),
        QStringLiteral("pt"),
        QStringLiteral("ro"),
        QStringLiteral("ru"),
        QStringLiteral("sk"),
        QStringLiteral("es"),
        QStringLiteral("sv"),
        QStringLiteral("uk"),
        QStringLiteral("et"),
        QStringLiteral("lt"),
        QStringLiteral("lv"),
        QStringLiteral("mt"),
        QStringLiteral("sl"),
    };
    return codes;
}

QString Language::of(const QString& text, std::optional<Engine> engine, const QList<SpokenLanguage>& picked)
{
    QStringList candidates;
    if (engine == Engine::nemotron) {
        // A single pick returns before the length test, so even an empty text gets that language.
        if (picked.size() == 1)
            return picked.first().code();
        for (const auto& language : picked)
            candidates.append(language.code() == u"zh" ? QStringLiteral("zh-Hans") : language.code());
    } else {
        candidates = written();
    }

    // Four words stop here and five go on; a probability of exactly 0.8 is still refused.
    if (count(text) > shortestJudged) {
        const auto best = platform::text::LanguageRecognizer::shared().hypotheses(text, 1, candidates);
        // Cuts the code back to its language part: "zh-Hans" becomes "zh".
        if (!best.isEmpty() && best.first().probability > requiredProbability)
            return best.first().code.section(QLatin1Char('-'), 0, 0);
    }
    return QString();
}

QString Language::fullWidth(const QString& text)
{
    if (kana().contains(text))
        return text;

    struct Mark {
        const char16_t* half;
        const char16_t* full;
    };
    static const Mark marks[] = {
        { u",", u"，" },
        { u"?", u"？" },
        { u"!", u"！" },
        { u":", u"：" },
        { u";", u"；" },
    };
    static const QList<std::pair<Regex, QString>> rules = [] {
        QList<std::pair<Regex, QString>> made;
        for (const Mark& mark : marks) {
            // The character class keeps "?" literal. The mark must directly follow a Han
            // character, so "3,5" stays while "你好, 世界" becomes "你好，世界", its trailing space taken
            // too.
            made.append({ Regex(QStringLiteral("(\\p{Han})[") + QString::fromUtf16(mark.half) + QStringLiteral("] *")),
                QStringLiteral("$1") + QString::fromUtf16(mark.full) });
        }
        return made;
    }();
    // The lookarounds consume only the spaces, so in "你 好 吗" the middle character can border both
    // gaps and both close. A space between Han and Latin text stays.
    static const Regex spaces(QStringLiteral("(?<=[。、]) +|(?<=\\p{Han}) +(?=\\p{Han})"));

    QString result = text;
    for (const auto& [regex, replacement] : rules)
        result = regex.replaceAll(result, replacement);
    return spaces.replaceAll(result, QString());
}

qsizetype count(const QString& text)
{
    // One Han or kana character sends the whole text to the tokenizer, since such scripts put no
    // spaces between words.
    if (!chineseOrKana().contains(text)) {
        qsizetype words = 0;
        bool inWord = false;
        for (const QChar c : text) {
            const bool space = c.isSpace();
            // Counts a word at its first character, so " a  b " gives 2 and an empty text 0.
            if (!space && !inWord)
                ++words;
            inWord = !space;
        }
        return words;
    }
    return platform::text::words(text).size();
}

} // namespace veltrin
