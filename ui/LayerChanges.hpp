#pragma once
// Runs a block of layer changes. Our layers never animate a change by
// themselves, so there are no implicit animations to switch off; what stays
// is the rule that layers change only on the main thread, asserted here.
// Nesting is allowed.

#include <QCoreApplication>
#include <QThread>

#include <cassert>
#include <utility>

namespace veltrin {

template <typename Block> void changeLayers(Block&& block)
{
    assert(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    std::forward<Block>(block)();
}

} // namespace veltrin
