#pragma once
// The user's favoured words, which speech recognition leans towards.
//
// Contract
// - `favoured` is the text stored under "vocabulary" split at every line feed,
//   each line as typed (case, spaces and empty lines kept), while the switch
//   "vocabularyOn" is on; it is on when true, absent, or not a boolean. It is
//   empty when the switch is off or the text is missing or empty.
// - Reads the defaults on the calling thread; never fails.

#include <QStringList>

namespace veltrin::platform {
class Defaults;
}

namespace veltrin {

class Vocabulary {
public:
    [[nodiscard]] static QStringList favoured(const platform::Defaults& defaults);
};

} // namespace veltrin
