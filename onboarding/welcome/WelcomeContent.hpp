#pragma once
// The welcome step's content: the animated brand, or the inviter's portrait
// and " invited you" under a small brand, above the sentence whose last
// words, "complete silence", an accent band sweeps now and then; a sign-in
// failure at the bottom, and under it the sign-in link with "Copy" while the
// desktop could not open it (`copied` from a copy until the link changes).
//
// - The invitation comes from the account's inviter: the name trimmed, "A
//   friend" when it is missing or blank; the picture address only when it
//   is https (an address of any other scheme, a file or resource address
//   included, is never read).
// - `shown` turns on when the view comes on screen and off when it leaves;
//   each turn on replays the entrances. While shown (and reduce motion is
//   off) a task on the continuous clock counts sweeps: the first 1.2 s after
//   the turn on, then one every 2 s; any change of that condition restarts
//   it from the first delay.
// - Main thread only.

// moc cannot parse the C++20 library headers the task layer brings in
// (<concepts>); it needs none of them.
#ifndef Q_MOC_RUN
#include "platform/concurrency/KeyedTask.hpp"
#endif
#include "schemas/Inviter.hpp"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <stop_token>

namespace veltrin {

class WelcomeContent : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasInvitation READ hasInvitation NOTIFY invitationChanged)
    Q_PROPERTY(QString name READ name NOTIFY invitationChanged)
    Q_PROPERTY(QString initials READ initials NOTIFY invitationChanged)
    Q_PROPERTY(QUrl imageUrl READ imageUrl NOTIFY invitationChanged)
    Q_PROPERTY(QString failure READ failure WRITE setFailure NOTIFY failureChanged)
    Q_PROPERTY(QString link READ link WRITE setLink NOTIFY linkChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY linkChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(int shines READ shines NOTIFY shinesChanged)
    Q_PROPERTY(QVariantList strokes READ strokes CONSTANT)

public:
    struct Invitation {
        QString name; // never empty
        std::optional<QUrl> imageUrl;
        friend bool operator==(const Invitation&, const Invitation&) = default;
    };

    explicit WelcomeContent(QObject* parent = nullptr);
    ~WelcomeContent() override;

    // The invitation an inviter gives; none without one.
    [[nodiscard]] static std::optional<Invitation> invitation(
        const std::optional<Components::Schemas::Inviter>& inviter);
    // The first user-perceived character of each of the first two words.
    [[nodiscard]] static QString initials(const QString& name);

    [[nodiscard]] const std::optional<Invitation>& invitation() const { return m_invitation; }
    void setInvitation(const std::optional<Invitation>& invitation);
    [[nodiscard]] bool hasInvitation() const { return m_invitation.has_value(); }
    [[nodiscard]] QString name() const { return m_invitation ? m_invitation->name : QString(); }
    [[nodiscard]] QString initials() const { return initials(name()); }
    [[nodiscard]] QUrl imageUrl() const;
    [[nodiscard]] const QString& failure() const { return m_failure; }
    void setFailure(const QString& failure);
    [[nodiscard]] const QString& link() const { return m_link; }
    void setLink(const QString& link);
    [[nodiscard]] bool copied() const { return m_copied; }
    void setCopied();
    [[nodiscard]] bool shown() const { return m_shown; }
    void setShown(bool shown);
    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool on);
    [[nodiscard]] int shines() const { return m_shines; }
    // The brand mark's ellipses in its 256-unit square: QRectF centred on
    // each stroke's centre.
    [[nodiscard]] static QVariantList strokes();

Q_SIGNALS:
    void invitationChanged();
    void failureChanged();
    void linkChanged();
    void shownChanged();
    void reduceMotionChanged();
    void shinesChanged();

private:
    void resweep();
    QCoro::Task<> sweep(std::stop_token token);

    std::optional<Invitation> m_invitation;
    QString m_failure;
    QString m_link;
    bool m_copied = false;
    bool m_shown = false;
    bool m_reduceMotion = false;
    int m_shines = 0;
    platform::KeyedTask m_sweeps;
};

} // namespace veltrin
