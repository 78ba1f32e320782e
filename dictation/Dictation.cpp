/*
 * Holds the session's state and tells observers when it changes. The plain setters go through
 * assign(), while the job number moves through advance(), which keeps a second copy under a lock.
 * Other threads test their job against that copy with isLatest(), or act under the same lock with
 * whileLatest().
 */
#include "dictation/Dictation.hpp"

#include "lipreading/ActivityBands.hpp"

#include <utility>

namespace veltrin {

const DictationCompletion DictationCompletion::pasted {};
const DictationCompletion DictationCompletion::copied { QStringLiteral("Copied") };

DictationCompletion DictationCompletion::unheard(const QString& microphone)
{
    if (microphone.isEmpty())
        return { QStringLiteral("No microphone found") };
    return { QStringLiteral("No sound from “%1”").arg(microphone) };
}

namespace {

// Stores `value` and emits `changed` only when it differs from what `field`
// holds.
template <class T, class Signal> void assign(Dictation* self, T& field, const T& value, Signal changed)
{
    if (field == value)
        return;
    // Stored before the signal, so a directly connected slot already reads the new value.
    field = value;
    Q_EMIT(self->*changed)();
}

} // namespace

Dictation::Dictation(QObject* parent)
    : QObject(parent)
    , m_bands(ActivityBands::silence.begin(), ActivityBands::silence.end())
{
}

void Dictation::setRecording(bool value)
{
    assign(this, m_isRecording, value, &Dictation::isRecordingChanged);
}

void Dictation::setProcessing(bool value)
{
    assign(this, m_isProcessing, value, &Dictation::isProcessingChanged);
}

// Setting the same completion twice in a row signals once; to signal it again, it must be cleared
// or changed in between.
void Dictation::setCompletion(const std::optional<DictationCompletion>& value)
{
    assign(this, m_completion, value, &Dictation::completionChanged);
}

void Dictation::setLocked(bool value)
{
    assign(this, m_isLocked, value, &Dictation::isLockedChanged);
}

void Dictation::setCelebration(const std::optional<DictationCompletion::Badge>& value)
{
    assign(this, m_celebration, value, &Dictation::celebrationChanged);
}

// The job number is part of the comparison, so the same text from jobs 7 and 8 still signals
// twice.
void Dictation::setAnswer(const std::optional<Answer>& value)
{
    assign(this, m_answer, value, &Dictation::answerChanged);
}

void Dictation::setReady(bool value)
{
    assign(this, m_isReady, value, &Dictation::isReadyChanged);
}

void Dictation::setBands(const QList<double>& value)
{
    assign(this, m_bands, value, &Dictation::bandsChanged);
}

// Compared exactly, without tolerance: going from 0.5 to 0.5001 signals.
void Dictation::setLevel(double value)
{
    assign(this, m_level, value, &Dictation::levelChanged);
}

void Dictation::setWake(const Wake& value)
{
    assign(this, m_wake, value, &Dictation::wakeChanged);
}

void Dictation::setKept(int value)
{
    assign(this, m_kept, value, &Dictation::keptChanged);
}

void Dictation::setTesting(bool value)
{
    assign(this, m_isTesting, value, &Dictation::isTestingChanged);
}

int Dictation::advance()
{
    ++m_job;
    // Emitted before the lock is taken, because the mutex is not recursive and a directly
    // connected slot may call isLatest(). During the signal for job 5, that still answers true for
    // 4.
    Q_EMIT jobChanged();
    const std::lock_guard lock(m_latestLock);
    m_latest = m_job;
    return m_job;
}

// The answer can be out of date once the lock is released; work that must not run late belongs in
// whileLatest().
bool Dictation::isLatest(int job) const
{
    const std::lock_guard lock(m_latestLock);
    return m_latest == job;
}

bool Dictation::whileLatest(int job, const std::function<void()>& step) const
{
    // Held until the step returns, so the step must not call isLatest(), whileLatest() or
    // advance() on this object: each takes the same lock.
    const std::lock_guard lock(m_latestLock);
    if (m_latest != job)
        return false;
    step();
    return true;
}

} // namespace veltrin
