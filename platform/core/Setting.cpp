/*
 * Keeps a cached value in step with one key of a defaults store. A new key, a new fallback, a
 * write and the store's change signal all end in `reload`, which asks `current` for the value in
 * force and emits `valueChanged` only when it differs from the cached one.
 */
#include "platform/core/Setting.hpp"

#include "platform/core/Defaults.hpp"

#include <QQmlEngine>

namespace veltrin::platform {

Setting::Setting(QObject* parent)
    : Setting(Defaults::standard(), parent)
{
}

Setting::Setting(Defaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    connect(&m_defaults, &Defaults::changed, this, [this](const QString& key) {
        if (key == m_key)
            reload();
    });
}

void Setting::setKey(const QString& key)
{
    if (key == m_key)
        return;
    m_key = key;
    Q_EMIT keyChanged();
    reload();
}

void Setting::setFallback(const QVariant& fallback)
{
    if (fallback == m_fallback)
        return;
    m_fallback = fallback;
    Q_EMIT fallbackChanged();
    reload();
}

void Setting::setValue(const QVariant& value)
{
    if (m_key.isEmpty())
        return;
    // QML numbers arrive as double or int; keep the fallback's kind where the
    // value allows it, so a whole-number setting stays an integer.
    QVariant stored = value;
    if (Defaults::storable(m_fallback).value_or(QVariant()).typeId() == QMetaType::LongLong
        && value.canConvert<qint64>())
        stored = QVariant(value.toLongLong());
    m_defaults.set(m_key, stored);
    reload();
}

QVariant Setting::current() const
{
    if (m_key.isEmpty())
        return m_fallback;
    const QVariant stored = m_defaults.value(m_key);
    if (!stored.isValid())
        return m_fallback;
    const auto fallbackType = Defaults::storable(m_fallback);
    // With fallback 10, a stored 3.0 is a double against an integer, so 10 is returned. A fallback
    // that `storable` gives nothing for sets no type, and the stored value passes.
    if (fallbackType && fallbackType->typeId() != stored.typeId())
        return m_fallback;
    return stored;
}

void Setting::reload()
{
    const QVariant next = current();
    // QVariant finds 5 and 5.0 equal, so the types are compared too.
    if (next.typeId() == m_value.typeId() && next == m_value)
        return;
    m_value = next;
    Q_EMIT valueChanged();
}

void Setting::registerQmlType()
{
    qmlRegisterType<Setting>("Veltrin.Platform.Core", 1, 0, "Setting");
}

} // namespace veltrin::platform
