#pragma once
// What the chin below the notch shows, for NotchChin.qml to lay out: a
// celebration badge (which wins over an offer) or an offer, their texts and
// fonts, the widths of the offer's row and button, where the content's
// centre sits (the middle of the 44-point chin) and how opaque it is (the
// text stays clear for the first 60 % of the chin's opening and fades in
// with a smootherstep over the rest). The badge comes from the layout, the
// offer from the offer model, as the halo hands them in. Main thread.

#include "overlay/light/NotchLayout.hpp"
#include "overlay/light/NotchOfferContent.hpp"

#include <QFont>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace veltrin {

class NotchChinState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant layout READ layoutValue WRITE setLayoutValue NOTIFY changed)
    Q_PROPERTY(QVariant offerContent READ offerContentValue WRITE setOfferContentValue NOTIFY changed)
    Q_PROPERTY(bool offerPressed READ offerPressed WRITE setOfferPressed NOTIFY changed)
    Q_PROPERTY(double chin READ chin WRITE setChin NOTIFY changed)
    Q_PROPERTY(Kind kind READ kind NOTIFY changed)
    Q_PROPERTY(bool showsBadge READ showsBadge NOTIFY changed)
    Q_PROPERTY(bool showsOffer READ showsOffer NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString emojiRun READ emojiRun NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitleRun READ subtitleRun NOTIFY changed)
    Q_PROPERTY(QString button READ button NOTIFY changed)
    Q_PROPERTY(double buttonWidth READ buttonWidth NOTIFY changed)
    Q_PROPERTY(double rowWidth READ rowWidth NOTIFY changed)
    Q_PROPERTY(double buttonOpacity READ buttonOpacity NOTIFY changed)
    Q_PROPERTY(double canvasWidth READ canvasWidth NOTIFY changed)
    Q_PROPERTY(double canvasHeight READ canvasHeight NOTIFY changed)
    Q_PROPERTY(double centreX READ centreX NOTIFY changed)
    Q_PROPERTY(double centreY READ centreY NOTIFY changed)
    Q_PROPERTY(double opacity READ opacity NOTIFY changed)
    Q_PROPERTY(QFont headingFont READ headingFont CONSTANT)
    Q_PROPERTY(QFont emojiFont READ emojiFont CONSTANT)
    Q_PROPERTY(QFont badgeTitleFont READ badgeTitleFont CONSTANT)
    Q_PROPERTY(QFont badgeSubtitleFont READ badgeSubtitleFont CONSTANT)
    Q_PROPERTY(QFont offerFont READ offerFont CONSTANT)

public:
    enum class Kind { none, badge, offer };
    Q_ENUM(Kind)

    explicit NotchChinState(QObject* parent = nullptr);

    [[nodiscard]] const NotchLayout& layout() const { return m_layout; }
    void setLayout(const NotchLayout& layout);
    [[nodiscard]] const std::optional<NotchOfferContent>& offerContent() const { return m_offer; }
    void setOfferContent(const std::optional<NotchOfferContent>& content);
    [[nodiscard]] bool offerPressed() const { return m_pressed; }
    void setOfferPressed(bool pressed);
    [[nodiscard]] double chin() const { return m_chin; }
    void setChin(double chin);

    [[nodiscard]] Kind kind() const;
    [[nodiscard]] bool showsBadge() const { return kind() == Kind::badge; }
    [[nodiscard]] bool showsOffer() const { return kind() == Kind::offer; }
    [[nodiscard]] QString heading() const;
    [[nodiscard]] QString emojiRun() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subtitleRun() const;
    [[nodiscard]] QString button() const;
    [[nodiscard]] double buttonWidth() const;
    [[nodiscard]] double rowWidth() const;
    [[nodiscard]] double buttonOpacity() const { return m_pressed ? 0.85 : 1.0; }
    [[nodiscard]] double canvasWidth() const { return m_layout.canvas().width(); }
    [[nodiscard]] double canvasHeight() const;
    [[nodiscard]] double centreX() const { return canvasWidth() / 2; }
    [[nodiscard]] double centreY() const { return m_layout.notch.height() + NotchLayout::chinHeight / 2; }
    [[nodiscard]] double opacity() const;

    [[nodiscard]] static QFont headingFont();
    [[nodiscard]] static QFont emojiFont();
    [[nodiscard]] static QFont badgeTitleFont();
    [[nodiscard]] static QFont badgeSubtitleFont();
    [[nodiscard]] static QFont offerFont();

    // Where the heading's shine is brightest, as a fraction of its width
    // (from −0.2 to 1.2 as the glint runs 0…1); none at 0, at 1 and outside.
    [[nodiscard]] static std::optional<double> shineCentre(double glint);

signals:
    void changed();

private:
    [[nodiscard]] QVariant layoutValue() const { return QVariant::fromValue(m_layout); }
    void setLayoutValue(const QVariant& value);
    [[nodiscard]] QVariant offerContentValue() const;
    void setOfferContentValue(const QVariant& value);

    NotchLayout m_layout;
    std::optional<NotchOfferContent> m_offer;
    bool m_pressed = false;
    double m_chin = 0;
};

} // namespace veltrin
