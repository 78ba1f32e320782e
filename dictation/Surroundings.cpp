/*
 * Collects the text around the focused element of the front application, so that a take can know
 * what its words belong to. Each take() clears the old text and hands a read to the runner; text()
 * returns whatever has arrived so far, and is empty until then. The read starts at the focused
 * element and climbs through its ancestors until it has enough words, then keeps the end of what
 * it gathered. A mutex guards the state the two sides share.
 */
#include "dictation/Surroundings.hpp"

#include "platform/accessibility/FocusedApplication.hpp"
#include "platform/text/Scalars.hpp"

#include <QCoreApplication>
#include <QStringList>

#include <mutex>
#include <thread>

namespace veltrin {

using platform::AccessibleElement;

// Held through a shared pointer by the object and by each running read, so a read that ends late
// still has somewhere valid to lock.
struct Surroundings::State {
    mutable std::mutex mutex;
    quint64 take = 0; // guarded by mutex
    QString text; // guarded by mutex
};

namespace {

namespace text = platform::text;

// Text gathered from part of the tree, in tree order.
struct Said {
    QStringList pieces;
    int words = 0;

    void append(const Said& other)
    {
        pieces += other.pieces;
        words += other.words;
    }
};

bool isWordCharacter(char32_t scalar)
{
    const auto category = text::generalCategory(scalar);
    return text::isLetter(category) || text::isMark(category) || text::isNumber(category) || scalar == U'\''
        || scalar == U'\u2019' || scalar == U'-';
}

struct Reuse {
    const AccessibleElement& child;
    const Said& said;
};

// Depth first, an element's own value before its children's. `budget` counts the elements whose
// children are listed and is shared by the whole climb; once it is spent, an element still gives
// its own value.
Said gather(platform::Accessibility& accessibility, const AccessibleElement& element, const Reuse* reusing, int& budget,
    int depth)
{
    Said said;
    if (const auto value = accessibility.value(element);
        value && value->size() >= Surroundings::shortest && !accessibility.secure(element)) {
        said.pieces.append(*value);
        said.words = Surroundings::count(*value);
    }
    if (budget < 1 || depth >= Surroundings::depth)
        return said;
    --budget;
    for (const auto& child : accessibility.children(element)) {
        // The subtree just climbed out of is not walked again: its text goes in at its place in
        // tree order and costs no budget.
        if (reusing && reusing->child == child)
            said.append(reusing->said);
        else
            said.append(gather(accessibility, child, nullptr, budget, depth + 1));
    }
    return said;
}

} // namespace

Surroundings::Surroundings(platform::Accessibility& accessibility)
    : Surroundings(accessibility, []() -> std::optional<qint64> {
        // As the take names it: in a Wayland session, the compositor's or the
        // bus's, not the XWayland window that was last active.
        const auto front = platform::frontApplication();
        return front ? front->pid : std::nullopt;
    })
{
}

Surroundings::Surroundings(platform::Accessibility& accessibility, FrontProcess front)
    : Surroundings(
        accessibility, std::move(front), [](std::function<void()> work) { std::thread(std::move(work)).detach(); })
{
}

Surroundings::Surroundings(platform::Accessibility& accessibility, FrontProcess front, Runner run)
    : m_accessibility(accessibility)
    , m_front(std::move(front))
    , m_run(std::move(run))
    , m_state(std::make_shared<State>())
{
}

void Surroundings::take()
{
    quint64 number = 0;
    {
        std::lock_guard lock(m_state->mutex);
        number = ++m_state->take;
        m_state->text.clear();
    }
    const qint64 itself = QCoreApplication::applicationPid();
    // Runs after the lock is released, so a runner that does the work at once does not deadlock on
    // the mutex.
    m_run([state = m_state, &accessibility = m_accessibility, front = m_front, itself, number] {
        const auto pid = front();
        if (!pid || *pid == itself)
            return;
        QString text = read(accessibility, *pid);
        std::lock_guard lock(state->mutex);
        // A newer take() has raised the number, so a slow read for an older take is dropped.
        if (state->take == number)
            state->text = std::move(text);
    });
}

QString Surroundings::text() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->text;
}

int Surroundings::count(const QString& text)
{
    int words = 0;
    int length = 0;
    for (const auto scalar : text::Scalars(text)) {
        if (isWordCharacter(scalar.value)) {
            ++length;
            continue;
        }
        words += length > 1;
        length = 0;
    }
    return words + (length > 1);
}

QString Surroundings::read(platform::Accessibility& accessibility, qint64 pid)
{
    const platform::Accessibility::Background background;
    auto current = accessibility.focused(pid);
    if (!current)
        return {};
    int left = budget;
    const QString application = current->bus;
    Said said = gather(accessibility, *current, nullptr, left, 0);
    for (int climbed = 0; said.words <= words && climbed < ancestors; ++climbed) {
        // The climb ends at the focused element's window: above it stand the
        // application's other windows and then the desktop with every other
        // application, whose text is none of this take's.
        const auto parent = accessibility.parent(*current);
        if (!parent || parent->bus != application || accessibility.role(*parent) == u"application")
            break;
        const Reuse reuse { *current, said };
        said = gather(accessibility, *parent, &reuse, left, 0);
        current = parent;
    }
    // Whole pieces are kept from the end until their sum passes the limit: with a limit of 10,
    // pieces of 5, 8 and 4 words leave the last two.
    qsizetype first = said.pieces.size();
    int sum = 0;
    while (first > 0 && sum <= words) {
        --first;
        sum += count(said.pieces[first]);
    }
    return said.pieces.mid(first).join(QLatin1Char(' '));
}

} // namespace veltrin
