#pragma once
// What the desktop says about looks and motion: its colour scheme (the
// desktop portal's "color-scheme": prefer dark, prefer light or no
// preference) and whether it animates. A seam: Appearance and ReduceMotion
// read DesktopSettings::shared(), the portal unless a test replaces it.
// Main thread only; observers are called on the main thread after either
// value changed.

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace veltrin::platform {

enum class ColorScheme { noPreference, preferDark, preferLight };

class DesktopSettings {
public:
    virtual ~DesktopSettings();

    [[nodiscard]] virtual ColorScheme colorScheme() const = 0;
    // Nothing when the desktop does not say.
    [[nodiscard]] virtual std::optional<bool> animationsEnabled() const = 0;

    // Calls `observer` after each change until removeObserver(the answer).
    int addObserver(std::function<void()> observer);
    void removeObserver(int id);

    // The desktop portal's settings unless replaced.
    [[nodiscard]] static DesktopSettings& shared();
    // Replaces the shared settings; nullptr restores the portal. Objects that
    // read the settings must be made after the swap.
    static void setShared(DesktopSettings* settings);

protected:
    void notify() const;

private:
    std::vector<std::pair<int, std::function<void()>>> m_observers;
    int m_next = 0;
};

} // namespace veltrin::platform
