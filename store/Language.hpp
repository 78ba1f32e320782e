#pragma once
// Language helpers shared by the store and the take pipeline: which language a
// take's text is in, how many words it has, and full-width punctuation for
// Chinese text. Pure functions; any thread.

#include "catalog/Engine.hpp"
#include "core/SpokenLanguage.hpp"

#include <QList>
#include <QString>

#include <optional>

namespace veltrin {

namespace Language {

// The language code (no script or region) of `text` as recognised by a
// model of `engine` (the catalogue's Catalog::engine of the model; none for
// a model it does not know), or "" when no language is settled: a nemotron
// model with one picked language answers that language at once; otherwise a
// text of four words or fewer, or one the recogniser is not more than 80 %
// sure of, gets no language.
[[nodiscard]] QString of(const QString& text, std::optional<Engine> engine, const QList<SpokenLanguage>& picked);

// Chinese text gets full-width , ? ! : ; after Chinese characters and loses
// spaces between Chinese characters and after 。 or 、; text with kana is
// returned unchanged.
[[nodiscard]] QString fullWidth(const QString& text);

// The written languages the recogniser chooses from when the model does not
// narrow them.
[[nodiscard]] const QStringList& written();

} // namespace Language

// The words of a text: runs of non-whitespace, or the word tokenizer's count when
// the text holds Chinese characters or kana.
[[nodiscard]] qsizetype count(const QString& text);

} // namespace veltrin
