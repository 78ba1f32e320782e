/*
 * Reads a setting through one table that fixes its type and default, so a stored value of another
 * type is replaced by the default instead of reaching the window.
 */
#include "window/WindowSettings.hpp"

#include "core/Dock.hpp"
#include "core/Marks.hpp"
#include "core/Source.hpp"
#include "core/SpokenLanguage.hpp"
#include "core/Theme.hpp"
#include "core/Vocabulary.hpp"
#include "dictation/Cue.hpp"
#include "dictation/Shortcut.hpp"
#include "formatting/SendIt.hpp"
#include "models/Routing.hpp"
#include "platform/core/Defaults.hpp"
#include "ui/Accent.hpp"

namespace veltrin {

const QList<WindowSettings::Entry>& WindowSettings::table()
{
    const QMetaType flag = QMetaType::fromType<bool>();
    const QMetaType text = QMetaType::fromType<QString>();
    // Built once, on the first call, so the key constants it copies need to be initialised by
    // then, not in any order at program start.
    static const QList<Entry> entries {
        { marks::key, text, marks::rawValues.rawValue(marks::defaultValue) },
        { source::key, text, source::rawValues.rawValue(Source::automatic) },
        { theme::key, text, theme::rawValues.rawValue(theme::defaultValue) },
        { accent::key, text, accent::rawValues.rawValue(accent::defaultValue) },
        { dock::key, flag, dock::shown },
        { launchesAtLogin, flag, false },
        { cue::key, flag, cue::on },
        { SendIt::key(), flag, true },
        { dictationShortcut, text, Shortcut::standard().rawValue() },
        { Vocabulary::key, text, QString() },
        { Vocabulary::favouring, flag, Vocabulary::on },
        { insightsUnlocked, flag, false },
        { insightsOpened, flag, false },
        { SpokenLanguage::key(), text, QVariant() },
        { Routing::overrideKey(), text, QVariant() },
        { Routing::debugKey(), flag, false },
    };
    return entries;
}

QVariant WindowSettings::value(const platform::Defaults& defaults, const QString& key)
{
    for (const Entry& entry : table()) {
        if (entry.key != key)
            continue;
        const QVariant stored = defaults.value(key);
        // The types must match exactly, with no conversion: the text "true" under a bool key reads
        // as the fallback.
        return stored.metaType() == entry.type ? stored : entry.fallback;
    }
    // An optional text that is not stored gives the same answer, so a caller cannot tell an
    // unknown key from an unset one.
    return {};
}

} // namespace veltrin
