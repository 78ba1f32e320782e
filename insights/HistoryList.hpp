#pragma once
// The takes of the history page and what the page does with them: the
// newest page from the refresh, older pages at the list's end, one open take
// and delete. Takes, the open one and the measured heights are keyed by the
// take's identifier.
//
// - Opening a take while one above it is open first closes that one and
//   moves the scroll position up by the height it loses (scrollTo), then
//   opens the new one on the next turn of the event loop, so the rows below
//   keep their place on screen.
// - A delete the store refuses keeps the row, the open take and the heights.
// - Main thread only; the store is read synchronously.

#include "store/Dataset.hpp"

#include <QHash>
#include <QObject>

#include <memory>
#include <optional>

namespace veltrin {

class HistoryList : public QObject {
    Q_OBJECT
public:
    using Takes = QList<std::shared_ptr<Sample>>;
    enum class Escaped { nothing, hover, take };

    explicit HistoryList(Dataset& dataset, QObject* parent = nullptr);

    [[nodiscard]] const Takes& samples() const { return m_samples; }
    [[nodiscard]] bool read() const { return m_read; }
    [[nodiscard]] bool more() const { return m_more; }
    [[nodiscard]] const std::optional<QString>& opened() const { return m_opened; }
    [[nodiscard]] const std::optional<QString>& pending() const { return m_pending; }
    [[nodiscard]] int revision() const { return m_revision; }

    // Reads the newest page and puts every take newer than the first shown
    // on top; the first fill also decides whether older pages may exist.
    void refresh();
    // The end of the list came into view: appends the page older than the
    // last take. A second call for the same last take does nothing.
    void loadMore();

    // Opens the take (none closes the open one).
    void openTake(const std::optional<QString>& id);
    // Opens the take, or closes it when it is the open one.
    void toggle(const QString& id);
    // Discards the take from the store; only when it is gone does it leave
    // the list. Answers whether it went.
    bool remove(const QString& id);
    // One Escape: a hovered header clears its hover first, then the open take closes.
    [[nodiscard]] Escaped escape(bool headerHovered);

    // A row's laid-out height, and the scroll offset (content y less origin, plus the top margin).
    void measured(const QString& id, double height);
    void scrolledTo(double offset) { m_offset = offset; }
    [[nodiscard]] double offset() const { return m_offset; }

signals:
    void samplesChanged();
    void openedChanged();
    // Raised after a delete: the window refreshes its takes and statistics.
    void revisionChanged();
    // Move the list so its offset (as scrolledTo reads it) is `offset`.
    void scrollTo(double offset);

private:
    [[nodiscard]] qsizetype indexOf(const QString& id) const;
    void setOpened(const std::optional<QString>& id);

    Dataset& m_dataset;
    Takes m_samples;
    bool m_read = false;
    bool m_more = true;
    std::optional<std::optional<QDateTime>> m_loadedBefore; // the `before` of the last page-end load
    std::optional<QString> m_opened;
    std::optional<QString> m_pending;
    QHash<QString, double> m_heights;
    QHash<QString, double> m_folded; // heights measured while not open
    double m_offset = 0;
    int m_revision = 0;
};

} // namespace veltrin
