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
    struct Token {
        qint64 id = 0;
        qint64 at = 0; // samples at 16 kHz from the start of the take
    };

    virtual ~SaidTokens();

    // The tokens of the take just read, in order; valid until forget().
    [[nodiscard]] virtual std::vector<Token> said() const = 0;
    [[nodiscard]] virtual const Pieces& pieces() const = 0;
};

} // namespace veltrin
