#pragma once
// A changing figure whose changed characters roll: when `value` changes
// (the number the text shows, keyed on it), the old and the new text are
// lined up from the right and each column that differs rolls from the old
// character to the new one, upwards when the value rose and downwards when
// it fell, on a critically damped spring of response 0.35 s. A rebuilt text
// with the same value does not roll; with `immediate` (reduce motion) the new
// text replaces the old at once. The new text shows at once; whether it
// rolls is decided a turn of the event loop later, once the text and the
// value of one update have both arrived. Main thread only.

#include "platform/ui/SpringFollower.hpp"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class RollingDigits : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(bool immediate READ immediate WRITE setImmediate NOTIFY immediateChanged)
    Q_PROPERTY(QVariantList columns READ columns NOTIFY columnsChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(int direction READ direction NOTIFY columnsChanged)
public:
    static constexpr double response = 0.35; // seconds

    explicit RollingDigits(QObject* parent = nullptr);

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString& text);
    [[nodiscard]] double value() const { return m_value; }
    void setValue(double value);
    [[nodiscard]] bool immediate() const { return m_spring.immediate(); }
    void setImmediate(bool immediate);

    // Each column of the text: {from, to, rolls}; `from` shows only while
    // progress is below 1.
    [[nodiscard]] QVariantList columns() const;
    // 0 at the old text, 1 at the new one.
    [[nodiscard]] double progress() const { return m_spring.value(); }
    // +1 when the value rose (the new text comes from below), −1 when it fell.
    [[nodiscard]] int direction() const { return m_direction; }

    [[nodiscard]] platform::SpringFollower& spring() { return m_spring; }

    // Takes the text and value in effect (after every binding of one update
    // has run) as the shown ones, rolling when both changed.
    void settle();

Q_SIGNALS:
    void textChanged();
    void valueChanged();
    void immediateChanged();
    void columnsChanged();
    void progressChanged();

private:
    void schedule();

    QString m_text;
    double m_value = 0;
    QString m_from; // the text the rolling columns leave
    QString m_settledText;
    double m_settledValue = 0;
    bool m_settled = false;
    bool m_scheduled = false;
    int m_direction = 1;
    platform::SpringFollower m_spring;
};

} // namespace veltrin
