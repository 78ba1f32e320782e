/*
 * Reparents the given page models to itself, so they are deleted with it; null entries are skipped
 * and stay null.
 */
#include "window/WindowPages.hpp"

namespace veltrin {

WindowPages::WindowPages(Pages pages, QObject* parent)
    : QObject(parent)
    , m_pages(pages)
{
    for (QObject* page : std::initializer_list<QObject*> {
             m_pages.languages, m_pages.vocabulary, m_pages.debug, m_pages.account, m_pages.personal }) {
        if (page)
            page->setParent(this);
    }
}

} // namespace veltrin
