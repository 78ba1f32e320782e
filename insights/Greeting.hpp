#pragma once
// The history header's greeting by the hour of the day ("Good morning,
// Ada", "Up late?"), the instants at which it changes (05:00, 12:00, 17:00
// and 23:00 local time), and the spoken form of a dictated duration. Pure,
// main thread or any.

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace veltrin {

namespace Greeting {

// The greeting for the hour of `at` in `zone`, with the first word of
// `name` when it has one.
[[nodiscard]] QString text(
    const QDateTime& at, const std::optional<QString>& name, const QTimeZone& zone = QTimeZone::systemTimeZone());
// The next instant strictly after `after` at which the text may change;
// an hour later when the zone gives no such instant.
[[nodiscard]] QDateTime next(const QDateTime& after, const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace Greeting

// The instants at which a view showing the greeting redraws: the start, then
// each following change. An unbounded sequence.
class GreetingSchedule {
public:
    class Iterator {
    public:
        using value_type = QDateTime;
        using difference_type = std::ptrdiff_t;
        const QDateTime& operator*() const { return m_at; }
        Iterator& operator++()
        {
            m_at = Greeting::next(m_at, m_zone);
            return *this;
        }
        void operator++(int) { ++*this; }
        friend bool operator==(const Iterator&, std::default_sentinel_t) { return false; }

    private:
        friend class GreetingSchedule;
        Iterator(QDateTime at, QTimeZone zone)
            : m_at(std::move(at))
            , m_zone(std::move(zone))
        {
        }
        QDateTime m_at;
        QTimeZone m_zone;
    };

    explicit GreetingSchedule(QDateTime from, QTimeZone zone = QTimeZone::systemTimeZone())
        : m_from(std::move(from))
        , m_zone(std::move(zone))
    {
    }
    [[nodiscard]] Iterator begin() const { return { m_from, m_zone }; }
    [[nodiscard]] std::default_sentinel_t end() const { return {}; }

private:
    QDateTime m_from;
    QTimeZone m_zone;
};

struct HistoryHeader {
    // A finite, non-negative number of seconds read aloud: "Less than a
    // minute", else hours and minutes in words without commas ("1 hour 5
    // minutes"), in the application's locale.
    [[nodiscard]] static QString spoken(double seconds);
};

} // namespace veltrin
