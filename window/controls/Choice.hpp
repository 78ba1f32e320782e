#pragma once
// One option of a Dropdown: the id written to the selection when it is
// picked, the name shown, an optional second line and an optional colour dot
// before the name. Plain value.

#include <QColor>
#include <QString>

#include <optional>

namespace veltrin {

struct Choice {
    QString id;
    QString name;
    std::optional<QString> detail;
    std::optional<QColor> dot;

    friend bool operator==(const Choice&, const Choice&) = default;
};

} // namespace veltrin
