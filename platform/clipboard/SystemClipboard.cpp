/*
 * Supplies the defaults that a back end may leave as they are, and gives out the process-wide
 * clipboard and primary selection. Each accessor prefers the replacement stored by its setter and
 * otherwise creates the chosen back end on first use. The ending flag is set once and not cleared
 * here.
 */
#include "platform/clipboard/SystemClipboard.hpp"

#include "platform/clipboard/ClipboardChoice.hpp"

#include <atomic>

namespace veltrin::platform {

namespace {

std::atomic<SystemClipboard*> replacement { nullptr };
std::atomic<SystemClipboard*> primaryReplacement { nullptr };
std::atomic<bool> ending { false };

} // namespace

SystemClipboard::~SystemClipboard() = default;

QString SystemClipboard::name() const
{
    return {};
}

QString SystemClipboard::failure()
{
    return {};
}

std::optional<qint64> SystemClipboard::keep(const ClipboardContents& contents)
{
    return write(contents);
}

void SystemClipboard::handOver()
{
}

void SystemClipboard::endSoon()
{
    ending = true;
}

bool SystemClipboard::endingSoon()
{
    return ending;
}

SystemClipboard& SystemClipboard::shared()
{
    if (auto* clipboard = replacement.load())
        return *clipboard;
    // Runs at the first call that finds no replacement, so one set early enough keeps a real back
    // end from being created at all.
    static const auto chosen = chooseClipboard(ClipboardSelection::clipboard);
    return *chosen;
}

void SystemClipboard::setShared(SystemClipboard* clipboard)
{
    replacement.store(clipboard);
}

SystemClipboard& SystemClipboard::primary()
{
    if (auto* selection = primaryReplacement.load())
        return *selection;
    static const auto chosen = chooseClipboard(ClipboardSelection::primary);
    return *chosen;
}

void SystemClipboard::setPrimary(SystemClipboard* selection)
{
    primaryReplacement.store(selection);
}

} // namespace veltrin::platform
