#pragma once
// What the middlewares know of each operation, keyed by operation id:
// whether it carries a bearer token, whether it may go out without one,
// whether it may be sent again, and the statuses it documents.
//
// The table is built once on first use and read-only afterwards: any thread.
// An operation id outside it: the error middleware accepts only 2xx, the
// authentication middleware treats it as authenticated and not anonymous, the
// fixed-token middleware signs it, the retry middleware never retries it.

#include <QHash>
#include <QSet>
#include <QString>

namespace veltrin {

struct Policy {
    bool authenticated; // sends "Authorization: Bearer <access token>"
    bool anonymous; // authenticated only: without a token it still goes out, unsigned
    bool idempotent; // the retry middleware may send it again
    QSet<int> statuses; // documented: passed to the decoder, never retried

    bool operator==(const Policy&) const = default;

    [[nodiscard]] static const QHash<QString, Policy>& operations();
    // The policy of `operationId`, or null when the table has none.
    [[nodiscard]] static const Policy* of(const QString& operationId);
};

} // namespace veltrin
