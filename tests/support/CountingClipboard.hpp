#pragma once
// A clipboard over another, counting the reads that have ended, so that a
// test can wait until a take's snapshot of the clipboard has been taken.

#include "platform/clipboard/SystemClipboard.hpp"

#include <atomic>

namespace veltrin::testing {

class CountingClipboard final : public platform::SystemClipboard {
public:
    explicit CountingClipboard(platform::SystemClipboard& clipboard)
        : m_clipboard(clipboard)
    {
    }
    [[nodiscard]] qint64 change() override { return m_clipboard.change(); }
    [[nodiscard]] std::optional<platform::ClipboardContents> read(const std::function<bool()>& stop) override
    {
        auto contents = m_clipboard.read(stop);
        ++reads;
        return contents;
    }
    std::optional<qint64> write(const platform::ClipboardContents& contents) override
    {
        return m_clipboard.write(contents);
    }

    std::atomic<int> reads = 0;

private:
    platform::SystemClipboard& m_clipboard;
};

} // namespace veltrin::testing
