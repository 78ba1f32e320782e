#pragma once
// The [Desktop Entry] group of a desktop entry file, read by the Desktop
// Entry rules: comments and other groups skipped, the value escapes (\s \n
// \t \r \\) undone, and localized keys looked up as Key[ll_CC], Key[ll],
// then Key. Plain value.

#include <QHash>
#include <QString>

#include <optional>

namespace veltrin::platform {

class DesktopEntry {
public:
    // None when the text has no [Desktop Entry] group.
    [[nodiscard]] static std::optional<DesktopEntry> parse(const QByteArray& text);

    [[nodiscard]] std::optional<QString> value(const QString& key) const;
    // `locale` as "ll_CC" (an encoding or modifier is dropped).
    [[nodiscard]] std::optional<QString> localized(const QString& key, const QString& locale) const;

private:
    QHash<QString, QString> m_values;
};

} // namespace veltrin::platform
