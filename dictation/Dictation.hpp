#pragma once
// The one observable record of the dictation session: whether a take is
// captured, processed or locked hands-free, what the last take produced, the
// live level meter, the capture devices' start-up latencies, the count of
// kept takes and the take counter that lets late results see they are stale.
//
// - Made once by the composition root, before the capture, and kept for the
//   whole run; everything but isLatest() and whileLatest() belongs to the
//   main thread.
// - Every setter stores the value and notifies only on a real change, judged
//   by the value's equality (optionals: absent equals absent; the value types
//   below: all their fields). `finished` and the stale-result copy of `job`
//   never notify.
// - Stale results: advance() moves `job` on (an observed change) and only
//   then copies it, under a lock, into the copy that isLatest() reads from
//   any thread, so isLatest() never reports a job before `job` has moved to
//   it. `job` and `kept` only grow.

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <variant>

namespace veltrin {

// How the text of the last take reached the application in front: what the
// overlay shows under its completion mark.
struct DictationCompletion {
    std::optional<QString> text;

    // One celebration of an earned achievement; `began` is the media-clock
    // time, in seconds, at which the overlay started it.
    struct Badge {
        QString emoji;
        QString title;
        QString subtitle;
        double began = 0;
        friend bool operator==(const Badge&, const Badge&) = default;
    };

    static const DictationCompletion pasted; // no text
    static const DictationCompletion copied; // "Copied": only on the clipboard
    // The take had no sound from the microphone of this name (empty: the
    // take had no microphone).
    [[nodiscard]] static DictationCompletion unheard(const QString& microphone);

    friend bool operator==(const DictationCompletion&, const DictationCompletion&) = default;
};

class Dictation final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording WRITE setRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing WRITE setProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(bool isLocked READ isLocked WRITE setLocked NOTIFY isLockedChanged)
    Q_PROPERTY(bool isReady READ isReady WRITE setReady NOTIFY isReadyChanged)
    Q_PROPERTY(QList<double> bands READ bands WRITE setBands NOTIFY bandsChanged)
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY levelChanged)
    Q_PROPERTY(int job READ job NOTIFY jobChanged)
    Q_PROPERTY(int kept READ kept WRITE setKept NOTIFY keptChanged)
    Q_PROPERTY(bool isTesting READ isTesting WRITE setTesting NOTIFY isTestingChanged)

public:
    // The outcome of one take.
    struct Words {
        QString text; // possibly empty
        friend bool operator==(const Words&, const Words&) = default;
    };
    struct Unrecorded { // nothing usable was captured
        friend bool operator==(const Unrecorded&, const Unrecorded&) = default;
    };
    struct Unrecognised { // something was captured but no text came out
        friend bool operator==(const Unrecognised&, const Unrecognised&) = default;
    };
    struct Unanswered { // still processing after 90 seconds
        friend bool operator==(const Unanswered&, const Unanswered&) = default;
    };
    using Outcome = std::variant<Words, Unrecorded, Unrecognised, Unanswered>;

    // The result of one take, tagged with its job number.
    struct Answer {
        int job = 0;
        Outcome outcome;
        friend bool operator==(const Answer&, const Answer&) = default;
    };

    // Seconds from the press to the first microphone buffer and the first
    // camera frame; 0 means "not yet".
    struct Wake {
        double mic = 0;
        double camera = 0;
        friend bool operator==(const Wake&, const Wake&) = default;
    };

    // The number of audio level bands the capture computes.
    static constexpr int audio = 12;

    explicit Dictation(QObject* parent = nullptr);

    [[nodiscard]] bool isRecording() const { return m_isRecording; }
    void setRecording(bool value);
    [[nodiscard]] bool isProcessing() const { return m_isProcessing; }
    void setProcessing(bool value);
    [[nodiscard]] const std::optional<DictationCompletion>& completion() const { return m_completion; }
    void setCompletion(const std::optional<DictationCompletion>& value);
    [[nodiscard]] bool isLocked() const { return m_isLocked; }
    void setLocked(bool value);
    [[nodiscard]] const std::optional<DictationCompletion::Badge>& celebration() const { return m_celebration; }
    void setCelebration(const std::optional<DictationCompletion::Badge>& value);
    [[nodiscard]] const std::optional<Answer>& answer() const { return m_answer; }
    void setAnswer(const std::optional<Answer>& value);
    [[nodiscard]] bool isReady() const { return m_isReady; }
    void setReady(bool value);
    [[nodiscard]] const QList<double>& bands() const { return m_bands; }
    void setBands(const QList<double>& value);
    [[nodiscard]] double level() const { return m_level; }
    void setLevel(double value);
    [[nodiscard]] const Wake& wake() const { return m_wake; }
    void setWake(const Wake& value);
    [[nodiscard]] int job() const { return m_job; }
    [[nodiscard]] int kept() const { return m_kept; }
    void setKept(int value);
    [[nodiscard]] bool isTesting() const { return m_isTesting; }
    void setTesting(bool value);

    // Main thread: the next job number, which becomes `job`.
    int advance();
    // Any thread: whether `job` is the newest job number.
    [[nodiscard]] bool isLatest(int job) const;
    // Any thread: runs `step` only while `job` is the newest job number, and
    // answers whether it ran. No advance() comes between the check and the
    // end of the step (an advance() meanwhile waits for it), so a take given
    // up never takes a step after it was given up. The step must be short and
    // must not wait for the main thread.
    bool whileLatest(int job, const std::function<void()>& step) const;

    // Called with a kept take's job number and whether the achievement check
    // found a new badge; set once by the composition root.
    std::function<void(int job, bool earned)> finished;

Q_SIGNALS:
    void isRecordingChanged();
    void isProcessingChanged();
    void completionChanged();
    void isLockedChanged();
    void celebrationChanged();
    void answerChanged();
    void isReadyChanged();
    void bandsChanged();
    void levelChanged();
    void wakeChanged();
    void jobChanged();
    void keptChanged();
    void isTestingChanged();

private:
    bool m_isRecording = false;
    bool m_isProcessing = false;
    std::optional<DictationCompletion> m_completion;
    bool m_isLocked = false;
    std::optional<DictationCompletion::Badge> m_celebration;
    std::optional<Answer> m_answer;
    bool m_isReady = false;
    QList<double> m_bands;
    double m_level = 0;
    Wake m_wake;
    int m_job = 0;
    mutable std::mutex m_latestLock;
    int m_latest = 0; // guarded by m_latestLock; written only by advance(), after m_job
    int m_kept = 0;
    bool m_isTesting = false;
};

} // namespace veltrin
