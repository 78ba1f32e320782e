#pragma once
// What an offer card below the notch says and what its button does: a small
// upper-case heading, the sentence, the button's text and its accessibility
// label and help. Two kinds exist: the personal model that became ready and
// an update that waits. Plain value, any thread; a Q_GADGET so views can read
// its texts.

#include <QMetaType>
#include <QObject>
#include <QString>

namespace veltrin {

struct NotchOfferContent {
    Q_GADGET
    Q_PROPERTY(QString heading MEMBER heading CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString button MEMBER button CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QString help MEMBER help CONSTANT)

public:
    enum class Action { tryPersonalModel, update };

    QString heading;
    QString title;
    QString button;
    Action action = Action::tryPersonalModel;
    QString label; // accessibility label of the button
    QString help; // accessibility help of the button

    [[nodiscard]] static NotchOfferContent personalModel();
    // `version` as the update feed names it ("2.4.1").
    [[nodiscard]] static NotchOfferContent update(const QString& version);

    friend bool operator==(const NotchOfferContent&, const NotchOfferContent&) = default;
};

} // namespace veltrin

Q_DECLARE_METATYPE(veltrin::NotchOfferContent)
