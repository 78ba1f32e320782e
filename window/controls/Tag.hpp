#pragma once
// The dot of a status tag: a pulsing tint dot while work is under way (busy
// wins), a still tint dot for a status that holds (done true), a faint one
// for a status that does not (done false), none without a status (done
// absent: the tag shows its text alone). Under reduce motion the busy dot
// stands still. Main thread; QML sets the inputs, the tag draws the outputs.

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace veltrin {

class Tag : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TagDot)
    // A boolean, or undefined for no status.
    Q_PROPERTY(QVariant done READ doneValue WRITE setDone NOTIFY changed)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY changed)
    Q_PROPERTY(Dot dot READ dot NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool tinted READ tinted NOTIFY changed)
    Q_PROPERTY(bool pulses READ pulses NOTIFY changed)

public:
    enum class Dot { none, busy, holds, fails };
    Q_ENUM(Dot)

    using QObject::QObject;

    [[nodiscard]] static Dot dotFor(std::optional<bool> done, bool busy);

    [[nodiscard]] QVariant doneValue() const { return m_done ? QVariant(*m_done) : QVariant(); }
    void setDone(const QVariant& done);
    [[nodiscard]] bool busy() const { return m_busy; }
    void setBusy(bool busy);
    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool on);

    [[nodiscard]] Dot dot() const { return dotFor(m_done, m_busy); }
    [[nodiscard]] bool shown() const { return dot() != Dot::none; }
    [[nodiscard]] bool tinted() const { return dot() == Dot::busy || dot() == Dot::holds; }
    [[nodiscard]] bool pulses() const { return dot() == Dot::busy && !m_reduceMotion; }

Q_SIGNALS:
    void changed();

private:
    std::optional<bool> m_done;
    bool m_busy = false;
    bool m_reduceMotion = false;
};

} // namespace veltrin
