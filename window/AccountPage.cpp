/*
 * Holds the account page's state for QML and the invite row within it. The page takes the person
 * and the status from outside and announces them only when they change; a new person passes the
 * invitation code on to the row, which builds its link from the code and the website on each read.
 * Copying goes out through the functions in World and then starts a timed task that takes the
 * "copied" mark back.
 */
#include "window/AccountPage.hpp"

#include "insights/Announcer.hpp"
#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "ui/Portrait.hpp"

#include <algorithm>

namespace veltrin {

InviteRow::InviteRow(World world, QObject* parent)
    : QObject(parent)
    , m_world(std::move(world))
{
}

void InviteRow::setCode(const QString& code)
{
    if (code == m_code)
        return;
    m_code = code;
    Q_EMIT linkChanged();
}

QUrl InviteRow::link(const QUrl& website, const QString& code)
{
    // Taken in encoded form, so escapes already in the website's path are kept as they are;
    // setPath() below gets the matching mode.
    QString path = website.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    // One segment: "/", "?", "#" and "%" are encoded. Browsers read an
    // encoded "." as a dot, so a code of dots alone (".", "..") would still
    // climb: it gives the bare "join/".
    const bool dots = !code.isEmpty() && std::all_of(code.begin(), code.end(), [](QChar c) { return c == u'.'; });
    // A code "a/b" becomes "a%2Fb" and stays one segment.
    const QByteArray segment = dots ? QByteArray() : QUrl::toPercentEncoding(code);
    QUrl url = website.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    // Tolerant mode reads the percent signs as escapes. The default mode would encode them again,
    // "%2F" to "%252F".
    url.setPath(path + QStringLiteral("join/") + QString::fromLatin1(segment), QUrl::TolerantMode);
    return url;
}

QString InviteRow::shown() const
{
    QString text = linkText();
    for (const QLatin1StringView scheme : { QLatin1StringView("https://"), QLatin1StringView("http://") }) {
        if (text.startsWith(scheme))
            return text.mid(scheme.size());
    }
    return text;
}

void InviteRow::copy()
{
    m_world.copyText(linkText());
    m_world.sendCopied();
    m_copied = true;
    // Counted before the signal, because copiedChanged announces both `copied` and `copies`.
    ++m_copies;
    Q_EMIT copiedChanged();
    if (!m_world.reduceMotion()) {
        ++m_shines;
        Q_EMIT shinesChanged();
    }
    m_world.announcer.announce(QStringLiteral("Copied"));
    // Each copy has a new key, so a second click starts the 1.4 s again. The task gets a guarded
    // pointer, as the row can be destroyed while it sleeps.
    m_revert.run(m_copies, [self = QPointer(this)](std::stop_token token) { return reverting(self, token); });
}

QCoro::Task<> InviteRow::reverting(QPointer<InviteRow> self, std::stop_token token)
{
    if (!self)
        co_return;
    platform::ContinuousClock& clock = self->m_world.clock;
    try {
        co_await clock.sleep(revert, token);
    } catch (const platform::CancellationError&) {
        co_return;
    }
    // Checked again after the sleep: the row may be gone, or a newer copy may have taken over the
    // mark.
    if (!self || token.stop_requested() || !self->m_copied)
        co_return;
    self->m_copied = false;
    Q_EMIT self->copiedChanged();
}

AccountPage::AccountPage(World world, QObject* parent)
    : QObject(parent)
    , m_world(std::move(world))
    , m_invite(m_world.invite)
{
}

void AccountPage::setStatus(const QString& status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void AccountPage::setPerson(std::optional<Components::Schemas::Account> person)
{
    if (person == m_person)
        return;
    m_person = std::move(person);
    // The row gets its code before personChanged goes out, so a listener that reads the invite
    // finds the new link. No person and no code both give an empty string.
    m_invite.setCode(m_person ? m_person->inviteCode.value_or(QString()) : QString());
    Q_EMIT personChanged();
}

QString AccountPage::nameLine() const
{
    if (!m_person)
        return {};
    // Only presence counts: a name that is present but empty is shown as empty and does not fall
    // through to the e-mail.
    if (m_person->name)
        return *m_person->name;
    if (m_person->email)
        return *m_person->email;
    return QStringLiteral("Signed in");
}

QString AccountPage::email() const
{
    return m_person && m_person->email ? *m_person->email : QStringLiteral("—");
}

QUrl AccountPage::picture() const
{
    if (!m_person || !m_person->imageUrl)
        return {};
    const QUrl url(*m_person->imageUrl, QUrl::StrictMode);
    return url.isValid() && Portrait::reads(url) ? url : QUrl();
}

void AccountPage::signOut()
{
    m_world.tap();
    m_world.signOut();
}

} // namespace veltrin
