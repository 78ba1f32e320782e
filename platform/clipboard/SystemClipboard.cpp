#include "platform/clipboard/SystemClipboard.hpp"

#include "platform/clipboard/X11Clipboard.hpp"

#include <atomic>

namespace veltrin::platform {

namespace {

std::atomic<SystemClipboard*> replacement { nullptr };
std::atomic<SystemClipboard*> primaryReplacement { nullptr };

} // namespace

SystemClipboard::~SystemClipboard() = default;

SystemClipboard& SystemClipboard::shared()
{
    if (auto* clipboard = replacement.load())
        return *clipboard;
    static X11Clipboard x11;
    return x11;
}

void SystemClipboard::setShared(SystemClipboard* clipboard)
{
    replacement.store(clipboard);
}

SystemClipboard& SystemClipboard::primary()
{
    if (auto* selection = primaryReplacement.load())
        return *selection;
    static X11Clipboard x11(X11Clipboard::Selection::primary);
    return x11;
}

void SystemClipboard::setPrimary(SystemClipboard* selection)
{
    primaryReplacement.store(selection);
}

} // namespace veltrin::platform
