#pragma once
// Which records of a kind a fetch or a count answers: every condition must
// hold (they are joined with AND), sorted by one field, at most `limit` of
// them. Conditions name fields by index into the kind's attributes; values are
// always bound as parameters, never written into the statement.

#include "platform/persistence/Entity.hpp"

#include <QList>

#include <optional>

namespace veltrin::platform {

struct Condition {
    enum class Comparison { less, lessOrEqual, greater, greaterOrEqual, equal, notEqual, isNull, isNotNull };
    qsizetype attribute = 0;
    Comparison comparison = Comparison::equal;
    StoredValue value; // unused for isNull and isNotNull
};

struct SortOrder {
    // The order the rows were first saved in, in place of a field: each row's
    // identity is larger than that of every row saved before it.
    static constexpr qsizetype saved = -1;
    qsizetype attribute = 0; // a field's index, or `saved`
    bool ascending = true;
};

struct FetchRequest {
    QList<Condition> conditions;
    std::optional<SortOrder> sort;
    std::optional<qint64> limit; // ≥ 0
};

} // namespace veltrin::platform
