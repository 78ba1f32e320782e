#pragma once
// One sidebar entry as its row draws it: the page it opens, its title, the
// symbol (the lock while locked), whether it is selected or locked, the
// badges and the help text of its note. Set only by the MainWindow; each
// setter emits `changed` only on a real change. Main thread only.

#include "window/Page.hpp"
#include "window/SidebarNote.hpp"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace veltrin {

class SidebarEntry final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the main window")
    Q_PROPERTY(QString page READ key CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(QString pageSymbol READ pageSymbol CONSTANT)
    Q_PROPERTY(bool selected READ isSelected NOTIFY changed)
    Q_PROPERTY(bool locked READ isLocked NOTIFY changed)
    Q_PROPERTY(QString badge READ badge NOTIFY changed)
    Q_PROPERTY(QString shortBadge READ shortBadge NOTIFY changed)
    Q_PROPERTY(QString help READ help NOTIFY changed)
public:
    explicit SidebarEntry(Page page, QObject* parent = nullptr);

    [[nodiscard]] Page opens() const { return m_page; }
    [[nodiscard]] QString key() const { return page::keys.rawValue(m_page); }
    [[nodiscard]] QString title() const { return page::title(m_page); }
    // The lock while locked, else the page's own.
    [[nodiscard]] QString symbol() const;
    [[nodiscard]] QString pageSymbol() const { return page::symbol(m_page); }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] bool isLocked() const { return m_note && m_note->isLocked(); }
    [[nodiscard]] QString badge() const { return m_note ? m_note->badge() : QString(); }
    [[nodiscard]] QString shortBadge() const { return m_note ? m_note->shortBadge() : QString(); }
    [[nodiscard]] QString help() const { return m_note ? m_note->help(title()) : QString(); }
    [[nodiscard]] const std::optional<SidebarNote>& note() const { return m_note; }

    void setSelected(bool selected);
    void setNote(const std::optional<SidebarNote>& note);

Q_SIGNALS:
    void changed();

private:
    Page m_page;
    bool m_selected = false;
    std::optional<SidebarNote> m_note;
};

} // namespace veltrin
