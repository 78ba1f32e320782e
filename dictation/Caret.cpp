#include "dictation/Caret.hpp"

#include <QThreadPool>

#include <algorithm>
#include <mutex>

namespace veltrin {

struct Caret::Found {
    mutable std::mutex mutex;
    QString text; // guarded by mutex
};

namespace {

QString read(platform::Accessibility& accessibility)
{
    const auto element = accessibility.focused();
    if (!element || accessibility.secure(*element) || !accessibility.settable(*element))
        return {};
    const auto location = accessibility.caret(*element);
    if (!location || *location < 1)
        return {};
    return accessibility.text(*element, std::max(0, *location - Caret::length), *location).value_or(QString());
}

} // namespace

Caret::Caret(platform::Accessibility& accessibility)
    : Caret(accessibility, [](std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); })
{
}

Caret::Caret(platform::Accessibility& accessibility, const Runner& run)
    : m_found(std::make_shared<Found>())
{
    run([found = m_found, &accessibility] {
        QString text = read(accessibility);
        std::lock_guard lock(found->mutex);
        found->text = std::move(text);
    });
}

QString Caret::before() const
{
    std::lock_guard lock(m_found->mutex);
    return m_found->text;
}

} // namespace veltrin
