#pragma once
// Runs `work` on a thread of its own with a stack of `bytes` and waits for it:
// for tests that recurse as deep as the code allows, since a sanitizer's
// instrumented frames are several times larger than a plain build's.

#include <QThread>

#include <memory>
#include <utility>

namespace veltrin::testing {

inline constexpr uint largeStack = 64u * 1024u * 1024u;

template <class Work> void onLargeStack(Work work, uint bytes = largeStack)
{
    const std::unique_ptr<QThread> thread(QThread::create(std::move(work)));
    thread->setStackSize(bytes);
    thread->start();
    thread->wait();
}

} // namespace veltrin::testing
