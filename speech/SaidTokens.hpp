#pragma once
// What a reader that places its tokens in the take gives the owner-word
// filter (the Parakeet reader does): the tokens of the last read, each with
// the 16 kHz sample position in the take where it was read, and the pieces
// that spell them. A reader without it never feeds the speaker analysis.

#include "speech/Pieces.hpp"

#include <QtGlobal>

#include <vector>

namespace veltrin {

class SaidTokens {
public:
    // A token of the take: its id, and the sample of the take where it was read.
    struct Said {
        qint32 id;
        qint64 at; // samples at 16 kHz from the start of the take
        bool operator==(const Said&) const = default;
    };

    virtual ~SaidTokens();

    // The tokens of the take just read, in order; valid until forget().
    [[nodiscard]] virtual const std::vector<Said>& said() const = 0;
    [[nodiscard]] virtual const Pieces& pieces() const = 0;
};

} // namespace veltrin
