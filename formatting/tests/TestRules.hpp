#pragma once
// Small "send it" rules in two languages, written for the tests: each field
// plays a part that one test can show.
//
// "en": the command is "send it" with the verb spelt s, c or z and a or e;
// "well" and "oh" are fillers in front of it; a "then" in front is the mark
// that asks for the condition test. "de": "schick es", always tested, without
// an ending pattern. The closing pattern proposes the last word.

#include <QByteArray>

namespace veltrin::testing {

inline const QByteArray testRules = R"json({
  "closing": "(?:^|(?<=\\s))(?<mark>)(?<cmd>\\p{L}+)[\\s\\p{P}]*$",
  "sentences": "[.!?]+",
  "clauses": "[,;]",
  "quotes": "\"«",
  "langs": {
    "en": {
      "command": "(?:(?<mark>\\bthen\\s+)|\\b)(?<cmd>(?:(?:well|oh)\\s+)*[scz][ae]nd\\s+it)\\b",
      "opener": "if|so",
      "conjunctions": "\\band\\s+",
      "ending": "\\b(?:will|to)$",
      "said": ["zend it", "cand it"],
      "near": ["sand it", "zend it"],
      "fillers": ["well", "oh", "well"],
      "targets": ["sendit", "oh"],
      "startOnly": ["so"],
      "comment": "unknown keys are ignored"
    },
    "de": {
      "command": "(?<mark>)(?<cmd>schick\\s+es)\\b",
      "opener": "wenn",
      "conjunctions": "\\bund\\s+",
      "ending": null,
      "said": [],
      "near": [],
      "fillers": [],
      "targets": [],
      "startOnly": []
    }
  }
})json";

} // namespace veltrin::testing
