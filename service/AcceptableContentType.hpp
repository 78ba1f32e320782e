#pragma once
// The content types an operation's answer may be asked for in "Accept": `json`
// ("application/json") or any other type as text, and one entry of the list
// with its quality in thousandths. Plain values.

#include <QList>
#include <QString>

#include <optional>

namespace veltrin::Operations {

class AcceptableContentType {
public:
    [[nodiscard]] static AcceptableContentType json() { return AcceptableContentType(std::nullopt); }
    // `json` when the text is "application/json" in any letter case, else
    // `other` holding the text as given. Never fails.
    explicit AcceptableContentType(const QString& rawValue);

    [[nodiscard]] bool isJson() const { return !m_other; }
    [[nodiscard]] QString rawValue() const;
    // `json` alone.
    [[nodiscard]] static QList<AcceptableContentType> allCases() { return { json() }; }

    bool operator==(const AcceptableContentType&) const = default;

private:
    explicit AcceptableContentType(std::optional<QString> other)
        : m_other(std::move(other))
    {
    }

    std::optional<QString> m_other;
};

struct AcceptEntry {
    AcceptableContentType contentType;
    int quality = 1000; // thousandths, 0 to 1000

    bool operator==(const AcceptEntry&) const = default;
};

// One entry per case of allCases() at quality 1: `json` alone.
[[nodiscard]] QList<AcceptEntry> defaultAccept();
// The "Accept" value: entries joined by ", ", each its raw value, followed by
// "; q=" and the quality with three decimals when it is not 1.
[[nodiscard]] QString acceptField(const QList<AcceptEntry>& entries);

} // namespace veltrin::Operations
