#pragma once
// What the notch overlay may offer, answered over the application's updates
// and, once the root hands it in, the personal model's answer: an update
// waits (and its version, as the feed names it), and whether the personal
// model can be offered (false until then). Each signal fires only when its
// answer changed; the root calls personalMayHaveChanged() when the model's
// answer may have. Main thread; the updates must outlive it.

#include "overlay/OfferReasons.hpp"

#include <functional>

namespace veltrin {

class Updates;

class NotchReasons final : public OfferReasons {
    Q_OBJECT

public:
    explicit NotchReasons(Updates& updates, QObject* parent = nullptr);

    // The personal model's canOffer; none: never.
    void setPersonalModel(std::function<bool()> canOffer);
    void personalMayHaveChanged();

    [[nodiscard]] bool updateWaiting() const override;
    [[nodiscard]] QString updateVersion() const override;
    void acceptUpdate() override;
    [[nodiscard]] bool canOfferPersonalModel() const override;

private:
    void updateMayHaveChanged();

    Updates& m_updates;
    std::function<bool()> m_personal;
    bool m_waiting = false;
    QString m_version;
    bool m_canOffer = false;
};

} // namespace veltrin
