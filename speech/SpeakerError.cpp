/*
 * Pairs an error code with its reason text; field() writes fileReadCorruptFile as "speaker 2".
 */
#include "speech/SpeakerError.hpp"

namespace veltrin {

SpeakerError::SpeakerError(Code code, const QString& reason)
    : std::runtime_error(reason.toStdString())
    , m_code(code)
{
}

QString SpeakerError::field() const
{
    return QStringLiteral("speaker ") + QString::number(int(m_code));
}

} // namespace veltrin
