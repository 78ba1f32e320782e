#pragma once
// The action of a small capsule button in a settings row. Its work runs at
// once (`now`: the label never changes), or as a reported operation: the
// label reads `doing` while the operation runs and at least 0.25 s, then
// `done` for 0.5 s, then the title again; the pill takes no press meanwhile.
//
// States of a reported pill: idle (saying empty) → doing (press) → done
// (act returned and 0.25 s since the press passed) → idle (0.5 s later).
// - The report is a task on the main thread, timed on the continuous clock
//   the pill was given. It is never cancelled: it holds the pill through a
//   QPointer, so a pill destroyed meanwhile is simply no longer written.
// - `act` cannot fail; what can fail reports through its own model object.
// Main thread only.

#include "platform/concurrency/ContinuousClock.hpp"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>

namespace veltrin {

class Pill final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(PillWork)
    QML_UNCREATABLE("made by the page")
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString label READ label NOTIFY labelChanged)
    Q_PROPERTY(bool saying READ saying NOTIFY labelChanged)

public:
    using Act = std::function<void()>;
    using Report = std::function<QCoro::Task<>()>;

    // A pill whose press runs `act` at once.
    Pill(QString title, Act act, platform::ContinuousClock& clock, QObject* parent = nullptr);
    // A pill whose press reports `act` with `doing` and `done`.
    Pill(QString title, QString doing, QString done, Report act, platform::ContinuousClock& clock,
        QObject* parent = nullptr);

    [[nodiscard]] const QString& title() const { return m_title; }
    void setTitle(const QString& title);
    // What the pill reads now: the doing or done text, else the title.
    [[nodiscard]] QString label() const { return m_saying.isEmpty() ? m_title : m_saying; }
    // A report is under way: the pill takes no press.
    [[nodiscard]] bool saying() const { return !m_saying.isEmpty(); }

    Q_INVOKABLE void press();

Q_SIGNALS:
    void titleChanged();
    void labelChanged();

private:
    void say(const QString& text);
    static QCoro::Task<> report(QPointer<Pill> pill, QString done, Report act, platform::ContinuousClock& clock);

    QString m_title;
    QString m_doing;
    QString m_done;
    Act m_now; // set for a pill that acts at once
    Report m_report; // set for a reported pill
    platform::ContinuousClock& m_clock;
    QString m_saying; // empty while idle
};

} // namespace veltrin
