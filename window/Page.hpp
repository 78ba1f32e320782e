#pragma once
// The main window's pages, in sidebar order, each with its title (the stored
// raw value) and symbol. Pure, any thread.

#include "schemas/StoredEnumeration.hpp"

#include <QList>

namespace veltrin {

enum class Page { history, insights, vocabulary, settings, debug, account };

namespace page {

// Stored: the titles are the raw values.
inline constexpr StoredRawValues<Page, 6> rawValues { { u"Dictation", u"Insights", u"Vocabulary", u"Settings", u"Debug",
    u"Account" } };
// What the views name a page by ("history", …).
inline constexpr StoredRawValues<Page, 6> keys { { u"history", u"insights", u"vocabulary", u"settings", u"debug",
    u"account" } };

[[nodiscard]] inline QString title(Page page)
{
    return rawValues.rawValue(page);
}
[[nodiscard]] QString symbol(Page page);
// The pages the sidebar lists, in order: never the account, the debug page
// only while it is shown.
[[nodiscard]] QList<Page> listed(bool debugShown);

} // namespace page
} // namespace veltrin
