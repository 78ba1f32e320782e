#pragma once
// The note a sidebar entry can carry: locked, with the minutes still to
// dictate when the statistics are known, or new (unlocked, never opened).
// Derives the entry's texts. Plain value, any thread.

#include <QString>

#include <optional>

namespace veltrin {

class SidebarNote {
public:
    [[nodiscard]] static SidebarNote locked(std::optional<int> minutes) { return SidebarNote(true, minutes); }
    [[nodiscard]] static SidebarNote fresh() { return SidebarNote(false, std::nullopt); }

    [[nodiscard]] bool isLocked() const { return m_locked; }
    [[nodiscard]] std::optional<int> minutes() const { return m_minutes; }

    // "NEW", "n MIN LEFT", or empty for a lock without minutes.
    [[nodiscard]] QString badge() const;
    // The badge where the long one does not fit: "n MIN"; else as badge().
    [[nodiscard]] QString shortBadge() const;
    // "Dictate n more minutes to unlock <title>" for a lock with minutes; else empty.
    [[nodiscard]] QString help(const QString& title) const;

    bool operator==(const SidebarNote&) const = default;

private:
    SidebarNote(bool locked, std::optional<int> minutes)
        : m_locked(locked)
        , m_minutes(minutes)
    {
    }
    bool m_locked;
    std::optional<int> m_minutes; // only when locked
};

} // namespace veltrin
