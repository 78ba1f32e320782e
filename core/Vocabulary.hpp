#pragma once
// The user's favoured words, which speech recognition leans towards.
//
// Contract
// - `key` ("vocabulary") holds one text, a word or phrase per line;
//   `favouring` ("vocabularyOn") the switch that lets them reach
//   recognition, `on` when absent or not a boolean (isOn).
// - words() splits a text at every line feed, each line as typed (case,
//   spaces and empty lines kept, a trailing line feed giving an empty last
//   line); the empty text has no words.
// - favoured() is the stored text's words while the switch is on, else none.
// - Reads the defaults on the calling thread; never fails.

#include <QStringList>

namespace veltrin::platform {
class Defaults;
}

namespace veltrin {

class Vocabulary {
public:
    static inline const QString key = QStringLiteral("vocabulary");
    static inline const QString favouring = QStringLiteral("vocabularyOn");
    static constexpr bool on = true;

    [[nodiscard]] static bool isOn(const platform::Defaults& defaults);
    [[nodiscard]] static QStringList words(const QString& text);
    [[nodiscard]] static QStringList favoured(const platform::Defaults& defaults);
};

} // namespace veltrin
