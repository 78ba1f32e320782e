/*
 * Builds the key source for the session and, under Wayland, puts one source in front of several
 * back ends. Their events arrive at one filter, which passes those of the serving back end and,
 * while the portal serves, Escape from a second one. A status change in a back end runs
 * SessionKeySource::choose() again, which resets the two pointers that the filter and the grabs go
 * by. Back ends stay alive while idle, so another can take over.
 */
#include "platform/input/KeySources.hpp"

#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/core/Log.hpp"
#include "platform/input/EvdevKeySource.hpp"
#include "platform/input/EvdevSystem.hpp"
#include "platform/input/KeyCodes.hpp"
#include "platform/input/PortalKeySource.hpp"
#include "platform/input/XInputKeySource.hpp"

#include <QStringList>

#include <chrono>

namespace veltrin::platform {
namespace {

const Log log(QStringLiteral("input"));

// Serves nothing: no display of any kind.
class NoKeySource final : public KeySource {
public:
    explicit NoKeySource(QString failure)
        : m_failure(std::move(failure))
    {
    }
    std::unique_ptr<EscapeGrab> grabEscape(std::function<void()>) override { return nullptr; }
    QString failure() const override { return m_failure; }

private:
    QString m_failure;
};

bool serves(const KeySource& source)
{
    // An unbound portal does not serve even when it reports no failure; other sources serve when
    // failure() is empty.
    if (const auto* portal = qobject_cast<const PortalKeySource*>(&source))
        return portal->state() == PortalKeySource::State::bound;
    return source.failure().isEmpty();
}

bool isEscape(const KeyEvent& event)
{
    return (event.type == KeyEvent::Type::keyDown || event.type == KeyEvent::Type::keyUp)
        && event.keyCode == KeyCodes::escape;
}

} // namespace

KeySources::Makers KeySources::standard()
{
    return {
        [] { return std::make_unique<XInputKeySource>(); },
        [] { return std::make_unique<XInputKeySource>(XInputKeySource::FocusLoss::releasesKeys); },
        [] { return std::make_unique<EvdevKeySource>(EvdevSystem::kernel()); },
        [](const KeySource::Watched& shortcut) { return std::make_unique<PortalKeySource>(shortcut); },
    };
}

std::unique_ptr<KeySource> KeySources::choose(const KeySession& session, const Makers& makers)
{
    log.info(QStringLiteral("the session: ") + session.describe());
    std::unique_ptr<KeySource> chosen;
    if (session.kind == KeySession::Kind::x11) {
        chosen = makers.x11();
    } else if (session.kind == KeySession::Kind::wayland) {
        std::vector<std::unique_ptr<KeySource>> backEnds;
        if (session.portals.contains(KeySession::globalShortcuts))
            backEnds.push_back(makers.portal(KeySource::Watched {}));
        backEnds.push_back(makers.keyboards());
        // Decided once, right after the keyboards source is made: if that fails only later, no
        // XWayland source is added. The maker must not return null, as its result is read here.
        if (!backEnds.back()->failure().isEmpty() && !session.display.isEmpty())
            backEnds.push_back(makers.xwayland());
        // Returns before the log line below because SessionKeySource logs its choice itself.
        return std::make_unique<SessionKeySource>(std::move(backEnds));
    } else {
        chosen = std::make_unique<NoKeySource>(
            QStringLiteral("There is no display (neither WAYLAND_DISPLAY nor DISPLAY is set), so the dictation "
                           "shortcut is not watched."));
    }
    log.info(QStringLiteral("the dictation shortcut is watched through: ") + chosen->name()
        + (chosen->failure().isEmpty() ? QString() : QStringLiteral(" (") + chosen->failure() + u')'));
    return chosen;
}

SessionKeySource::SessionKeySource(std::vector<std::unique_ptr<KeySource>> backEnds, QObject* parent)
    : KeySource(parent)
{
    for (std::unique_ptr<KeySource>& backEnd : backEnds) {
        if (!backEnd)
            continue;
        KeySource* source = backEnd.get();
        // The unique_ptr owns the back end; a QObject parent would delete it a second time.
        source->setParent(nullptr);
        connect(source, &KeySource::received, this, [this, source](const KeyEvent& event) {
            if (source == m_serving || (source == m_escapes && isEscape(event)))
                emit received(event);
        });
        connect(source, &KeySource::statusChanged, this, &SessionKeySource::choose);
        m_backEnds.push_back(std::move(backEnd));
    }
    choose();
}

SessionKeySource::~SessionKeySource() = default;

void SessionKeySource::choose()
{
    // The first that serves and sees releases; else the first that serves
    // at all (a portal giving presses only yields to the keyboards).
    KeySource* serving = nullptr;
    // Two passes over the same order. With a bound portal that gives no releases and readable
    // keyboards that do, the first pass skips the portal and takes the keyboards; if nothing that
    // serves sees releases, the second pass takes the portal.
    for (const bool needsReleases : { true, false }) {
        for (const std::unique_ptr<KeySource>& backEnd : m_backEnds) {
            if (serves(*backEnd) && (backEnd->releases() || !needsReleases)) {
                serving = backEnd.get();
                break;
            }
        }
        if (serving)
            break;
    }
    const bool changed = serving != m_serving;
    if (changed && m_serving)
        releaseWatched(); // the old back end's release would be dropped now
    m_serving = serving;
    // The portal hands over its bound shortcut alone: Escape comes from the
    // next back end that serves, when one does.
    m_escapes = nullptr;
    // The serving portal itself is skipped in the search. With another kind of back end serving,
    // m_escapes stays null and grabEscape() falls back to m_serving.
    if (qobject_cast<const PortalKeySource*>(m_serving)) {
        for (const std::unique_ptr<KeySource>& backEnd : m_backEnds) {
            if (backEnd.get() != m_serving && serves(*backEnd)) {
                m_escapes = backEnd.get();
                break;
            }
        }
    }
    // m_logged starts empty, so the first choice is logged even when it is "none".
    if (name() != m_logged) {
        m_logged = name();
        log.info(QStringLiteral("the dictation shortcut is watched through: ") + m_logged
            + (failure().isEmpty() ? QString() : QStringLiteral(" (") + failure() + u')'));
    }
    // Without a serving back end the signal goes out each time, since failure() may then have a
    // different text.
    if (changed || !m_serving)
        emit statusChanged();
}

void SessionKeySource::releaseWatched()
{
    const double now = std::chrono::duration<double>(ContinuousClock::shared().now()).count();
    // Key up first, then the empty modifier set: a shortcut with key code 2 gives a key up of 2
    // and a flags change to 0, one of modifiers alone just the flags change. Both are emitted
    // directly, past the filter.
    if (const std::optional<quint16> key = watched().keyCode)
        emit received({ KeyEvent::Type::keyUp, key, 0, false, now, {} });
    emit received({ KeyEvent::Type::flagsChanged, std::nullopt, 0, false, now, {} });
}

std::unique_ptr<EscapeGrab> SessionKeySource::grabEscape(std::function<void()> swallowed)
{
    KeySource* escapes = m_escapes ? m_escapes : m_serving;
    return escapes ? escapes->grabEscape(std::move(swallowed)) : nullptr;
}

std::shared_ptr<void> SessionKeySource::watchEveryKey()
{
    // Idle back ends get a token too, so a switch during a recording keeps the codes coming.
    // Dropping the last reference to the returned vector releases them together.
    auto tokens = std::make_shared<std::vector<std::shared_ptr<void>>>();
    for (const std::unique_ptr<KeySource>& backEnd : m_backEnds)
        tokens->push_back(backEnd->watchEveryKey());
    return tokens;
}

QString SessionKeySource::name() const
{
    return m_serving ? m_serving->name() : QStringLiteral("none");
}

QString SessionKeySource::failure() const
{
    if (m_serving)
        return {};
    QStringList reasons;
    for (const std::unique_ptr<KeySource>& backEnd : m_backEnds) {
        const QString reason = backEnd->failure();
        if (reason.isEmpty() || reasons.contains(reason))
            continue;
        // The keyboards' reason first: it says what the user can do.
        if (qobject_cast<const EvdevKeySource*>(backEnd.get()))
            reasons.prepend(reason);
        else
            reasons.append(reason);
    }
    return reasons.join(u' ');
}

bool SessionKeySource::releases() const
{
    return m_serving ? m_serving->releases() : true;
}

void SessionKeySource::watchedChanged()
{
    // Idle ones are told as well, so the one that takes over already has the current shortcut.
    for (const std::unique_ptr<KeySource>& backEnd : m_backEnds)
        backEnd->watch(watched());
}

} // namespace veltrin::platform
