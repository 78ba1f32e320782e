#pragma once
// Why the notch may offer something, as the overlay asks it at each watch
// pass: an update that waits (and its version, as the update feed names it,
// shown only as plain text) and whether the user's personal model can be
// offered. The composition root implements it over the application's updates
// and the personal model, which the overlay may not include; until the
// personal model can be trained here its answer is false, so no personal
// offer shows. Each change signal fires when its answer may have changed.
// Main thread.

#include <QObject>
#include <QString>

namespace veltrin {

class OfferReasons : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] virtual bool updateWaiting() const = 0;
    // Empty while no update waits.
    [[nodiscard]] virtual QString updateVersion() const = 0;
    // The "Update" button: install the waiting update and open the new version.
    virtual void acceptUpdate() = 0;
    [[nodiscard]] virtual bool canOfferPersonalModel() const = 0;

signals:
    void updateChanged();
    void personalModelChanged();
};

} // namespace veltrin
