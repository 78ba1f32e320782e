#pragma once
// One kept take on the history page: its time labels, the application it
// went to, its text folded to a two-line preview that unfolds into its
// paragraphs, the copy button and its checkmark, the hover wash, the
// timeline rail through the icons of a group and the accessibility of the
// row. The owner decides which take is open and deletes takes; the row asks
// through toggleRequested() and deleteRequested().
//
// States: `hovering` follows the pointer; `menu` turns on when a menu begins
// tracking while hovered and off when any menu ends; `copied` turns on at a
// copy and off 1.2 s (on the continuous clock) after the last copy; `shown`
// and `whole` are the text heights the view measures (0 until measured, so a
// new row does not fold).
// Main thread only.

#include "insights/Announcer.hpp"
#include "insights/AppIcons.hpp"
#include "insights/MenuTracking.hpp"
#include "insights/Said.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/KeyedTask.hpp"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace veltrin {

class TimelineRowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the history page")
    Q_PROPERTY(QString time READ time NOTIFY takeChanged)
    Q_PROPERTY(QString day READ day NOTIFY takeChanged)
    Q_PROPERTY(bool hasDay READ hasDay NOTIFY takeChanged)
    Q_PROPERTY(QString appId READ appId NOTIFY takeChanged)
    Q_PROPERTY(QString app READ app NOTIFY appChanged)
    Q_PROPERTY(bool hasText READ hasText NOTIFY takeChanged)
    Q_PROPERTY(QString flowing READ flowing NOTIFY takeChanged)
    Q_PROPERTY(QStringList paragraphs READ paragraphs NOTIFY takeChanged)
    Q_PROPERTY(bool expanded READ isExpanded NOTIFY takeChanged)
    Q_PROPERTY(bool animated READ isAnimated NOTIFY takeChanged)
    Q_PROPERTY(bool hovering READ isHovering WRITE setHovering NOTIFY stateChanged)
    Q_PROPERTY(bool menu READ isMenu NOTIFY stateChanged)
    Q_PROPERTY(bool copied READ isCopied NOTIFY stateChanged)
    Q_PROPERTY(double shown READ shown WRITE setShown NOTIFY stateChanged)
    Q_PROPERTY(double whole READ whole WRITE setWhole NOTIFY stateChanged)
    Q_PROPERTY(bool foldable READ isFoldable NOTIFY stateChanged)
    Q_PROPERTY(bool clickable READ isClickable NOTIFY stateChanged)
    Q_PROPERTY(bool washed READ isWashed NOTIFY stateChanged)
    Q_PROPERTY(bool buttonShown READ isButtonShown NOTIFY stateChanged)
    Q_PROPERTY(double unfoldDuration READ unfoldDuration NOTIFY stateChanged)
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY takeChanged)
    Q_PROPERTY(QString accessibleValue READ accessibleValue NOTIFY appChanged)
    Q_PROPERTY(QStringList actions READ actions NOTIFY stateChanged)
    Q_PROPERTY(QString toggleAction READ toggleAction NOTIFY takeChanged)
    Q_PROPERTY(bool railAbove READ railAbove NOTIFY takeChanged)
    Q_PROPERTY(bool railBelow READ railBelow NOTIFY takeChanged)
public:
    static constexpr double inset = 10; // points: the row's content inset
    static constexpr double copyFeedback = 1.2; // seconds the checkmark shows
    using Pasteboard = std::function<void(const QString&)>; // clears, then writes plain text

    struct Take {
        QString text; // the take's text as stored
        QString appId; // may be empty
        QString time;
        std::optional<QString> day;
        bool railAbove = false;
        bool railBelow = false;
        bool expanded = false;
        bool animated = true; // false: the next fold or unfold happens at once

        friend bool operator==(const Take&, const Take&) = default;
    };

    // `clock` times the copied confirmation; all four outlive the row.
    TimelineRowModel(AppIcons& icons, MenuTracking& menus, Announcer& announcer, Pasteboard pasteboard,
        platform::ContinuousClock& clock, QObject* parent = nullptr);

    // The owner shows a take (again): it asks the icon store for its
    // application whenever the id changes.
    void setTake(const Take& take);

    [[nodiscard]] QString time() const { return m_take.time; }
    [[nodiscard]] QString day() const { return m_take.day.value_or(QString()); }
    [[nodiscard]] bool hasDay() const { return m_take.day.has_value(); }
    [[nodiscard]] QString appId() const { return m_take.appId; }
    // "Unknown app" for an empty id, else the store's name.
    [[nodiscard]] QString app() const;
    [[nodiscard]] bool hasText() const { return !m_said.isEmpty(); }
    [[nodiscard]] QString flowing() const { return m_said.flowing(); }
    [[nodiscard]] QStringList paragraphs() const { return m_said.paragraphs; }
    [[nodiscard]] bool isExpanded() const { return m_take.expanded; }
    [[nodiscard]] bool isAnimated() const { return m_take.animated; }
    [[nodiscard]] bool railAbove() const { return m_take.railAbove; }
    [[nodiscard]] bool railBelow() const { return m_take.railBelow; }

    [[nodiscard]] bool isHovering() const { return m_hovering; }
    void setHovering(bool hovering);
    [[nodiscard]] bool isMenu() const { return m_menu; }
    [[nodiscard]] bool isCopied() const { return m_copied; }
    [[nodiscard]] int copies() const { return m_copies; }
    [[nodiscard]] double shown() const { return m_shown; }
    void setShown(double height);
    [[nodiscard]] double whole() const { return m_whole; }
    void setWhole(double height);

    [[nodiscard]] bool isFoldable() const { return folding::foldable(m_shown, m_whole, m_take.expanded); }
    // A click folds or unfolds: only a take with text that folds, or is open.
    [[nodiscard]] bool isClickable() const { return hasText() && isFoldable(); }
    [[nodiscard]] bool isWashed() const { return m_hovering || m_menu; }
    [[nodiscard]] bool isButtonShown() const { return m_hovering || m_take.expanded || m_copied || m_menu; }
    [[nodiscard]] double unfoldDuration() const { return folding::duration(m_shown, m_whole); }

    [[nodiscard]] QString accessibleLabel() const;
    // The application, the time and the day, joined with ", ".
    [[nodiscard]] QString accessibleValue() const;
    // "Expand" or "Collapse" (when it folds), "Copy" (with text), "Delete".
    [[nodiscard]] QStringList actions() const;
    [[nodiscard]] QString toggleAction() const;

    Q_INVOKABLE void click();
    Q_INVOKABLE void toggle() { Q_EMIT toggleRequested(); }
    Q_INVOKABLE void remove() { Q_EMIT deleteRequested(); }
    // Writes the take's whole text to the clipboard, shows the checkmark and
    // announces "Copied"; nothing without text.
    Q_INVOKABLE void copy();
    // The accessibility action of that name.
    Q_INVOKABLE void perform(const QString& action);

    // The rail segments in a row of `size`: above the icon down to 3 points
    // over it, below from 3 points under it to the row's bottom.
    [[nodiscard]] static QList<QRectF> rail(const QSizeF& size, bool above, bool below);
    Q_INVOKABLE [[nodiscard]] QVariantList railRects(double width, double height) const;
    // The text column's height and its two parts' opacity while it unfolds.
    Q_INVOKABLE [[nodiscard]] static double foldedHeight(double preview, double paragraphs, double progress);
    Q_INVOKABLE [[nodiscard]] static double foldOpacity(bool whole, bool folds, double progress)
    {
        return folding::opacity(whole, folds, progress);
    }

Q_SIGNALS:
    void takeChanged();
    void appChanged();
    void stateChanged();
    void toggleRequested();
    void deleteRequested();

private:
    void setMenu(bool menu);
    void setCopied(bool copied);

    AppIcons& m_icons;
    Announcer& m_announcer;
    Pasteboard m_pasteboard;
    platform::ContinuousClock& m_clock;
    Take m_take;
    Said m_said;
    bool m_hovering = false;
    bool m_menu = false;
    bool m_copied = false;
    int m_copies = 0;
    double m_shown = 0;
    double m_whole = 0;
    platform::KeyedTask m_reset;
    platform::KeyedTask m_prepare;
};

} // namespace veltrin
