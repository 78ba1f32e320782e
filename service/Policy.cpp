/*
 * Holds one fixed table of per-operation rules and answers lookups by operation id from it.
 */
#include "service/Policy.hpp"

namespace veltrin {

const QHash<QString, Policy>& Policy::operations()
{
    // The flags stand in the order authenticated, anonymous, idempotent. So "samplesAccept" needs
    // a token, may be sent again, and passes a 409 on to the decoder as a documented answer.
    static const QHash<QString, Policy> table {
        { QStringLiteral("accountMe"), { true, false, true, { 200 } } },
        { QStringLiteral("attributionUpsert"), { true, true, false, { 200 } } },
        { QStringLiteral("identityRevoke"), { false, false, false, { 200, 400 } } },
        { QStringLiteral("identityToken"), { false, false, true, { 200, 400, 401 } } },
        { QStringLiteral("invitesAccept"), { true, false, true, { 204 } } },
        { QStringLiteral("invitesInviter"), { false, false, true, { 200, 404 } } },
        { QStringLiteral("modelsCurrent"), { true, true, true, { 200 } } },
        { QStringLiteral("samplesAccept"), { true, false, true, { 200, 409 } } },
        { QStringLiteral("telemetryIngest"), { false, false, true, { 200 } } },
    };
    return table;
}

const Policy* Policy::of(const QString& operationId)
{
    const auto& table = operations();
    const auto found = table.constFind(operationId);
    // The pointer leads into the static table, which nothing changes after construction, so
    // callers may keep it.
    return found == table.constEnd() ? nullptr : &found.value();
}

} // namespace veltrin
