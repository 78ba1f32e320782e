/*
 * Names each page's sidebar symbol and builds the sidebar's list anew on each call, so a caller
 * must ask again after the debug page is shown or hidden.
 */
#include "window/Page.hpp"

namespace veltrin::page {

QString symbol(Page page)
{
    switch (page) {
    case Page::history:
        return QStringLiteral("clock");
    case Page::insights:
        return QStringLiteral("chart.bar");
    case Page::vocabulary:
        return QStringLiteral("character.book.closed");
    case Page::settings:
        return QStringLiteral("gearshape");
    case Page::debug:
        return QStringLiteral("ladybug");
    case Page::account:
        return QStringLiteral("person.crop.circle");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

QList<Page> listed(bool debugShown)
{
    QList<Page> pages { Page::history, Page::insights, Page::vocabulary, Page::settings };
    if (debugShown)
        pages.append(Page::debug);
    return pages;
}

} // namespace veltrin::page
