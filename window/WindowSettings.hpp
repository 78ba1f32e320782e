#pragma once
// The user settings the main window binds, one table of key, type and
// default. Each key is its owner's constant where it has one; the window
// reads them as every other reader of the same key does.
//
// Contract
// - value(key): the stored value when it has the table's type, else the
//   default (absent keys and values of another type alike); an optional
//   text without a stored text reads as an invalid QVariant. An unknown key
//   reads as invalid. Pure apart from the read; main thread.

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace veltrin {

namespace platform {
class Defaults;
}

class WindowSettings {
public:
    struct Entry {
        QString key; // stored, never rename
        QMetaType type; // bool or QString
        QVariant fallback; // invalid for an optional text
    };

    [[nodiscard]] static const QList<Entry>& table();
    [[nodiscard]] static QVariant value(const platform::Defaults& defaults, const QString& key);

    // The keys the window itself writes, beside their owners' readers.
    static inline const QString launchesAtLogin = QStringLiteral("launchesAtLogin");
    static inline const QString insightsUnlocked = QStringLiteral("insightsUnlocked");
    static inline const QString insightsOpened = QStringLiteral("insightsOpened");
    static inline const QString dictationShortcut = QStringLiteral("dictationShortcut");
};

} // namespace veltrin
