#pragma once
// What the speaker filter throws of its own: a diarizer input it cannot take
// (too many rows, or the models are closed) and a table file it cannot read.
// The codes are stored in telemetry ("speaker 1"); never renumber them.

#include <QString>

#include <stdexcept>

namespace veltrin {

class SpeakerError : public std::runtime_error {
public:
    enum class Code { featureUnsupported = 1, fileReadCorruptFile = 2 };

    SpeakerError(Code code, const QString& reason);

    [[nodiscard]] Code code() const { return m_code; }
    // "speaker" and the code, as the model telemetry lines write errors.
    [[nodiscard]] QString field() const;

private:
    Code m_code;
};

} // namespace veltrin
