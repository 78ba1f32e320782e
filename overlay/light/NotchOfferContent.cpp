/*
 * Supplies the fixed English texts and the matching action for an offer card; both functions fill
 * the aggregate by position, so the values must follow the field order heading, title, button,
 * action, label, help.
 */
#include "overlay/light/NotchOfferContent.hpp"

namespace veltrin {

NotchOfferContent NotchOfferContent::personalModel()
{
    return { QStringLiteral("PERSONAL MODEL"), QStringLiteral("Your own model is ready"), QStringLiteral("Try"),
        Action::tryPersonalModel, QStringLiteral("Try your personal model"),
        QStringLiteral("Open the personal model introduction") };
}

NotchOfferContent NotchOfferContent::update(const QString& version)
{
    // The version goes into the title and the help unchanged: "2.4.1" gives "Version 2.4.1 is
    // ready".
    return { QStringLiteral("NEW VERSION"), QStringLiteral("Version ") + version + QStringLiteral(" is ready"),
        QStringLiteral("Update"), Action::update, QStringLiteral("Update Veltrin"),
        QStringLiteral("Install version ") + version + QStringLiteral(" and open it again") };
}

} // namespace veltrin
