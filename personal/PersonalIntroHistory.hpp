#pragma once
// The account ids that have seen the reveal of their personal model, kept as
// the sorted string array "personalIntroViewedAccounts" in the defaults.
// Entries are never removed. A missing or malformed stored value reads as
// nobody. Main thread; nothing fails.

#include <QSet>
#include <QString>

namespace veltrin {

namespace platform {
class Defaults;
}

class PersonalIntroHistory {
public:
    static constexpr QStringView key = u"personalIntroViewedAccounts";

    explicit PersonalIntroHistory(platform::Defaults& defaults);

    // Reads only the copy in memory.
    [[nodiscard]] bool contains(const QString& account) const { return m_viewers.contains(account); }
    // Merges what the store holds now (another copy may have written since),
    // adds `account` and writes the whole set back, sorted.
    void record(const QString& account);

private:
    [[nodiscard]] QSet<QString> stored() const;

    platform::Defaults* m_defaults;
    QSet<QString> m_viewers;
};

} // namespace veltrin
