#pragma once
// The history page ("Dictation") as a model: the header's model, the rows of
// every kept take in its day group, the group headings' texts, the page-end
// loader, one open take and delete. The takes, `more`, the open take, the
// pending one and the measurements are the main window's (they outlive a
// page that is made anew at each switch); the main window's refresh fills
// and tops up the takes, this page only appends older pages and removes
// deleted takes.
//
// - Groups and labels are built from the window's takes with the present of
//   the wall clock and the process's zone as they are at each build (a new
//   list, a new revision: the day, zone and activation raise it).
// - Opening a take while one above it is open first closes that one and asks
//   the view to scroll up by the height it loses (scrollTo), then opens the
//   new one on the next turn of the event loop, so the rows below keep their
//   place on screen; any newer open cancels that.
// - A delete the store refuses keeps the row, the open take and the heights,
//   and raises no revision.
// - Escape: a hover in the header is cleared first, then the open take closes.
// - Made by the view; attach() (or the two properties, once both are set)
//   joins it to a window and the services, which must outlive it. Main thread.

#include "insights/HistoryGrouping.hpp"
#include "insights/HistoryHeaderModel.hpp"
#include "insights/TooltipHost.hpp"
#include "window/HistoryRows.hpp"
#include "window/HistoryServices.hpp"
#include "window/MainWindow.hpp"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace veltrin {

class HistoryPage : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(HistoryBindings)
    Q_PROPERTY(veltrin::MainWindow* mainWindow READ mainWindow WRITE setMainWindow NOTIFY attachedChanged)
    Q_PROPERTY(veltrin::HistoryServices* services READ services WRITE setServices NOTIFY attachedChanged)
    Q_PROPERTY(bool attached READ isAttached NOTIFY attachedChanged)
    Q_PROPERTY(veltrin::HistoryHeaderModel* header READ header NOTIFY attachedChanged)
    Q_PROPERTY(veltrin::HistoryRows* rows READ rows CONSTANT)
    // The one tooltip host of the page: the header's icons and day bars.
    Q_PROPERTY(veltrin::TooltipHost* tooltips READ tooltips NOTIFY attachedChanged)
    Q_PROPERTY(veltrin::MenuTracking* menus READ menus NOTIFY attachedChanged)
    Q_PROPERTY(QObject* icons READ icons NOTIFY attachedChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY accentChanged)
    // Each group's key → { title, detail } for its heading.
    Q_PROPERTY(QVariantMap groups READ groups NOTIFY groupsChanged)
    Q_PROPERTY(bool read READ isRead NOTIFY listChanged)
    Q_PROPERTY(bool empty READ isEmpty NOTIFY listChanged)
    Q_PROPERTY(bool more READ more NOTIFY listChanged)
    // The statistics card above the list: insights unlocked and the last read failed.
    Q_PROPERTY(bool unavailable READ isUnavailable NOTIFY unavailableChanged)
    Q_PROPERTY(bool escapable READ isEscapable NOTIFY escapableChanged)
    // Points the rows reach into the gutter on both sides.
    Q_PROPERTY(double rowInset READ rowInset CONSTANT)
public:
    explicit HistoryPage(QObject* parent = nullptr);
    ~HistoryPage() override;

    void attach(MainWindow& window, HistoryServices& services);

    [[nodiscard]] MainWindow* mainWindow() const { return m_window; }
    void setMainWindow(MainWindow* window);
    [[nodiscard]] HistoryServices* services() const { return m_services; }
    void setServices(HistoryServices* services);
    [[nodiscard]] bool isAttached() const { return m_header != nullptr; }
    [[nodiscard]] HistoryHeaderModel* header() const { return m_header.get(); }
    [[nodiscard]] HistoryRows* rows() { return &m_rows; }
    [[nodiscard]] TooltipHost* tooltips() const { return m_tooltips.get(); }
    [[nodiscard]] MenuTracking* menus() const { return m_services ? m_services->menus() : nullptr; }
    [[nodiscard]] QObject* icons() const;
    [[nodiscard]] QColor accent() const;
    [[nodiscard]] QVariantMap groups() const { return m_groups; }
    [[nodiscard]] bool isRead() const { return m_window && m_window->isRead(); }
    [[nodiscard]] bool isEmpty() const { return m_window && m_window->samples().isEmpty(); }
    [[nodiscard]] bool more() const { return m_window && m_window->more(); }
    [[nodiscard]] bool isUnavailable() const;
    [[nodiscard]] bool isEscapable() const;
    [[nodiscard]] std::optional<QString> opened() const { return m_window ? m_window->opened() : std::nullopt; }

    // The end of the list came into view: appends the page older than the
    // last take. A second call for the same last take does nothing.
    Q_INVOKABLE void loadMore();
    // The list's end lies `top` below the view's top in a view `height` high:
    // once it is in view, loads the older page.
    Q_INVOKABLE void reached(double top, double height);
    [[nodiscard]] static double rowInset() { return TimelineRowModel::inset; }
    // Opens the take (none closes the open one).
    void openTake(const std::optional<QString>& id);
    // Opens the take, or closes it when it is the open one.
    Q_INVOKABLE void toggle(const QString& id);
    // Discards the take from the store; only when it is gone does it leave
    // the list. Answers whether it went.
    Q_INVOKABLE bool remove(const QString& id);
    Q_INVOKABLE void escape();
    // A row's laid-out height, and the list's offset (content y less origin, plus the top margin).
    Q_INVOKABLE void measured(const QString& id, double height);
    Q_INVOKABLE void scrolled(double offset);
    // The window became active or inactive.
    Q_INVOKABLE void windowActive(bool active);
    // A heading whose frame spans [top, bottom] in the list's coordinates is stuck.
    Q_INVOKABLE [[nodiscard]] static bool stuck(double top, double bottom) { return top <= 0.5 && bottom > 1; }

    void classBegin() override { m_complete = false; }
    void componentComplete() override;

Q_SIGNALS:
    void attachedChanged();
    void accentChanged();
    void groupsChanged();
    void listChanged();
    void unavailableChanged();
    void escapableChanged();
    // Move the list so that its offset (as scrolled() reads it) is `offset`.
    void scrollTo(double offset);

private:
    void tryAttach();
    void rebuild();
    void follow();
    void flags();
    void setOpened(const std::optional<QString>& id);
    [[nodiscard]] qsizetype indexOf(const QString& id) const;
    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] TimelineRowModel* makeRow(const QString& id);
    // The text the row of `sample` (whose identifier is `id`) shows.
    [[nodiscard]] QString shown(const Sample& sample, const QString& id);

    QPointer<MainWindow> m_window;
    QPointer<HistoryServices> m_services;
    bool m_complete = true; // false between classBegin and componentComplete of a view
    std::unique_ptr<HistoryHeaderModel> m_header;
    std::unique_ptr<TooltipHost> m_tooltips;
    HistoryRows m_rows;
    QVariantMap m_groups;
    bool m_unavailable = false;
    bool m_escapable = false;
    QHash<QString, HistoryLabels> m_labels; // by take, for the day and zone below
    QHash<QString, QString> m_shown; // by take: the text its row shows
    QDateTime m_labelsToday;
    QByteArray m_labelsZone;
    std::optional<QString> m_instant; // the take whose fold is not animated, while it closes to compensate
    std::optional<std::optional<QDateTime>> m_loadedBefore; // the `before` of the last page-end load
};

} // namespace veltrin
