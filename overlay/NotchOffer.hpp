#pragma once
// The one offer card the notch pulls out below itself: install a waiting
// update, or try the personal model that became ready. Made once by the
// overlay; the halo animates the card and runs its countdown, the chin draws
// its texts, the hit area reports the pointer. Main thread.
//
// States and the calls between them:
//   hidden   --present()-->         opening (content and began set)
//   opening  --setInteractive(true)--> open (the halo, once the card is out)
//   open     --beginDismissal()-->  closing (content and began stay)
//   any      --dismiss()-->         hidden (at once)
//   any      --present()-->         opening with the new content
// Every field notifies only on a real change.

#include "overlay/NotchButton.hpp"
#include "overlay/light/NotchOfferContent.hpp"

#include <optional>

namespace veltrin {

class NotchOffer : public NotchButton {
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY beganChanged)
    Q_PROPERTY(bool isClosing READ isClosing NOTIFY closingChanged)

public:
    using Content = NotchOfferContent;

    using NotchButton::NotchButton;

    [[nodiscard]] const std::optional<Content>& content() const { return m_content; }
    // Media time, in seconds, at which the offer was presented; set while the card shows.
    [[nodiscard]] std::optional<double> began() const { return m_began; }
    [[nodiscard]] bool isClosing() const { return m_closing; }
    [[nodiscard]] bool isVisible() const { return m_began.has_value(); }
    [[nodiscard]] bool isPaused() const { return hovered() || pressed(); }

    [[nodiscard]] std::optional<QString> label() const override;
    [[nodiscard]] std::optional<QString> help() const override;

    // Replaces whatever shows, at media time `time`.
    void present(const Content& content, double time);
    // The card vanishes at once and every flag drops.
    void dismiss();
    // Starts the closing animation of a visible card that is not closing yet;
    // whoever runs the animation calls dismiss() at its end.
    void beginDismissal();

signals:
    void contentChanged();
    void beganChanged();
    void closingChanged();

private:
    void setContent(const std::optional<Content>& content);
    void setBegan(std::optional<double> began);
    void setClosing(bool closing);

    std::optional<Content> m_content;
    std::optional<double> m_began;
    bool m_closing = false;
};

// How long an untouched open offer stays: the halo starts it at 3.2 s when
// the card is out and advances it every 0.05 s; time spent paused (the
// pointer on the button) and a clock that went backwards never count.
struct NotchOfferCountdown {
    double remaining = 0; // seconds, ≥ 0
    double previous = 0; // media time of the last advance, seconds

    void advance(double now, bool paused);
};

} // namespace veltrin
