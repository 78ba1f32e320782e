#pragma once
// A QML binding to one key of the standard defaults:
//     Setting { id: sounds; key: "sounds"; fallback: true }
//     Switch { checked: sounds.value; onToggled: sounds.value = checked }
// `value` is the stored value, or `fallback` while the key is absent or holds
// a value of another type than the fallback's. Writing `value` stores it.
// Main thread only, like every view.

#include <QObject>
#include <QVariant>

namespace veltrin::platform {

class Defaults;

class Setting : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(QVariant fallback READ fallback WRITE setFallback NOTIFY fallbackChanged)
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
public:
    explicit Setting(QObject* parent = nullptr);
    Setting(Defaults& defaults, QObject* parent = nullptr);

    [[nodiscard]] QString key() const { return m_key; }
    void setKey(const QString& key);
    [[nodiscard]] QVariant fallback() const { return m_fallback; }
    void setFallback(const QVariant& fallback);
    [[nodiscard]] QVariant value() const { return m_value; }
    void setValue(const QVariant& value);

    // Registers `Setting` in the QML module "Veltrin.Platform.Core" 1.0.
    static void registerQmlType();

Q_SIGNALS:
    void keyChanged();
    void fallbackChanged();
    void valueChanged();

private:
    void reload();
    [[nodiscard]] QVariant current() const;

    Defaults& m_defaults;
    QString m_key;
    QVariant m_fallback;
    QVariant m_value;
};

} // namespace veltrin::platform
