#pragma once
// What the history page's header shows and does: the greeting of the hour
// (redrawn at each change, the timer re-armed when the window comes back),
// the key hint with the dictation shortcut as a key cap, and, with
// statistics, the time dictated, the top applications and the day streak
// with its seven day bars. Holds the hover (an application or a day; one at
// a time; Escape and a new day clear it) and the tap that opens Insights
// while it is unlocked. Main thread only.

#include "insights/AppIcons.hpp"
#include "insights/Statistics.hpp"
#include "platform/core/WallClock.hpp"

#include <QColor>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <variant>

namespace veltrin {

class HistoryHeaderModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the history page")
    Q_PROPERTY(QString greeting READ greeting NOTIFY greetingChanged)
    Q_PROPERTY(QString hintBefore READ hintBefore CONSTANT)
    Q_PROPERTY(QString hintAfter READ hintAfter CONSTANT)
    Q_PROPERTY(QString key READ key NOTIFY keyChanged)
    Q_PROPERTY(QString hintLabel READ hintLabel NOTIFY keyChanged)
    Q_PROPERTY(bool keyDown READ isKeyDown NOTIFY keyChanged)
    Q_PROPERTY(bool hoveringKey READ isHoveringKey WRITE setHoveringKey NOTIFY keyChanged)
    Q_PROPERTY(bool hasStatistics READ hasStatistics NOTIFY statisticsChanged)
    Q_PROPERTY(bool openable READ isOpenable NOTIFY openableChanged)
    Q_PROPERTY(double trailingPadding READ trailingPadding NOTIFY openableChanged)
    Q_PROPERTY(QString time READ time NOTIFY statisticsChanged)
    Q_PROPERTY(double seconds READ seconds NOTIFY statisticsChanged)
    Q_PROPERTY(QString streak READ streakText NOTIFY statisticsChanged)
    Q_PROPERTY(bool lit READ isLit NOTIFY statisticsChanged)
    Q_PROPERTY(QColor flame READ flame NOTIFY colorsChanged)
    Q_PROPERTY(QString numbersLabel READ numbersLabel NOTIFY labelsChanged)
    Q_PROPERTY(QString appsLabel READ appsLabel NOTIFY statisticsChanged)
    Q_PROPERTY(QVariantList apps READ apps NOTIFY hoverChanged)
    Q_PROPERTY(QVariantList days READ days NOTIFY hoverChanged)
    Q_PROPERTY(bool escapable READ isEscapable NOTIFY hoverChanged)
public:
    using Hover = std::variant<QString, QDate>; // an application id, or a day

    static inline const QString instruction = QStringLiteral("Hold {key} and speak. Double-tap for hands-free.");

    // `locale` is an ICU locale name for numbers and dates; empty means the application's.
    HistoryHeaderModel(
        const AppIcons& icons, const platform::WallClock& clock, QString locale = {}, QObject* parent = nullptr);

    void setStatistics(const std::optional<Statistics>& statistics);
    void setName(const std::optional<QString>& name);
    // The shortcut as Shortcut::display() names it.
    void setShortcut(const QString& display);
    void setOpenable(bool openable);
    void setDictation(bool recording, bool locked);
    void setAccent(const QColor& accent);
    void setDark(bool dark);

    [[nodiscard]] QString greeting() const { return m_greeting; }
    [[nodiscard]] QString hintBefore() const { return instruction.section(QStringLiteral("{key}"), 0, 0); }
    [[nodiscard]] QString hintAfter() const { return instruction.section(QStringLiteral("{key}"), 1); }
    [[nodiscard]] QString key() const { return m_key; }
    [[nodiscard]] QString hintLabel() const;
    [[nodiscard]] bool isKeyDown() const { return (m_recording && !m_locked) || m_hoveringKey; }
    [[nodiscard]] bool isHoveringKey() const { return m_hoveringKey; }
    void setHoveringKey(bool hovering);
    [[nodiscard]] bool hasStatistics() const { return m_statistics.has_value(); }
    [[nodiscard]] bool isOpenable() const { return m_openable; }
    [[nodiscard]] double trailingPadding() const { return m_openable ? 6 : 10; }
    [[nodiscard]] QString time() const;
    [[nodiscard]] double seconds() const;
    [[nodiscard]] QString streakText() const;
    // A streak that ends yesterday: it breaks unless the user dictates today.
    [[nodiscard]] bool atRisk() const;
    [[nodiscard]] bool isLit() const;
    [[nodiscard]] QColor flame() const;
    [[nodiscard]] QString numbersLabel() const;
    [[nodiscard]] QString appsLabel() const;
    // {id, active, dimmed, z} for each of the top applications, most dictated first.
    [[nodiscard]] QVariantList apps() const;
    // {date, shade, today, active, dimmed, label} for the seven days ending today, oldest first.
    [[nodiscard]] QVariantList days() const;
    [[nodiscard]] bool isEscapable() const { return m_hovered.has_value(); }
    [[nodiscard]] const std::optional<Hover>& hovered() const { return m_hovered; }

    // The pointer entered or left a target; leaving clears only the target it left.
    void enter(const Hover& hover);
    void leave(const Hover& hover);
    Q_INVOKABLE void enterApp(const QString& id) { enter(id); }
    Q_INVOKABLE void leaveApp(const QString& id) { leave(id); }
    Q_INVOKABLE void enterDay(const QDate& day) { enter(day); }
    Q_INVOKABLE void leaveDay(const QDate& day) { leave(day); }
    Q_INVOKABLE void dismiss();
    // The numbers block, an icon or a bar was clicked.
    Q_INVOKABLE void tap();
    // The window became active: the greeting is read again and its timer re-armed.
    Q_INVOKABLE void rearm();

Q_SIGNALS:
    void greetingChanged();
    void keyChanged();
    void statisticsChanged();
    void openableChanged();
    void colorsChanged();
    void labelsChanged();
    void hoverChanged();
    void openInsights();

private:
    void setHovered(const std::optional<Hover>& hover);
    [[nodiscard]] QList<AppUsage> topApps() const;

    const AppIcons& m_icons;
    const platform::WallClock& m_clock;
    QString m_locale;
    QTimer m_schedule;
    QString m_greeting;
    std::optional<QString> m_name;
    QString m_key;
    bool m_recording = false;
    bool m_locked = false;
    bool m_hoveringKey = false;
    bool m_openable = false;
    bool m_dark = false;
    QColor m_accent = QColor(255, 45, 85);
    std::optional<Statistics> m_statistics;
    std::optional<Hover> m_hovered;
};

} // namespace veltrin
