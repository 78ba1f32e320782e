#pragma once
// Icon files by name, by the Icon Theme rules: the given themes and what
// they inherit (index.theme "Inherits"), then hicolor, then the pixmaps
// folders; in each theme the directory whose size is nearest at or above
// the wanted size (else the largest), PNG before SVG before XPM. Blocking
// file work; thread-safe.

#include <QString>
#include <QStringList>

#include <optional>

namespace veltrin::platform {

class IconTheme {
public:
    // `data` as for the desktop entries ($XDG_DATA_HOME first).
    IconTheme(QStringList data, QStringList themes);

    [[nodiscard]] std::optional<QString> find(const QString& name, int size) const;

private:
    QStringList m_data;
    QStringList m_themes;
};

} // namespace veltrin::platform
