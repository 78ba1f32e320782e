#pragma once
// The Account page and the account row at the foot of the sidebar: the
// signed-in person's picture, name line and e-mail, the invite link with its
// copy button, and Sign Out.
//
// Contract
// - setPerson() follows the account; `signedIn` while a person is set.
// - nameLine: the first present of name, e-mail and "Signed in"; email the
//   e-mail or "—"; picture the image address only when the portrait loader
//   reads it (https), else empty: the placeholder shows.
// - hasInvite while the person has an invitation code, an empty one
//   included, and the build names its website; `invite` is the row for
//   that code.
// - signOut(): the tap feedback, then the account's sign-out; no
//   confirmation.
// - status: the account's one line of trouble (its failure sentence, as a
//   keyring that waits for its password), shown under the account card;
//   empty when there is none.
// Main thread.
//
// InviteRow:
// - link(website, code): the website with "join/" and the code appended as
//   one path segment, percent-encoded, so a code holding "/", "?", "#" or
//   ".." cannot make another address (a code of dots alone gives "join/");
//   a code of letters and digits keeps its plain link. `shown` is the link without a leading "http://" or
//   "https://".
// - copy(): the full link on the clipboard as plain text, the event
//   "invite_link_copied", `copied` true, `copies` + 1, `shines` + 1 unless
//   motion is reduced, then the announcement "Copied". The revert is keyed
//   on `copies`: 1.4 s on the continuous clock after the last copy,
//   `copied` turns false.

// moc cannot parse the C++20 library headers these bring in (<concepts>).
#ifndef Q_MOC_RUN
#include "platform/concurrency/KeyedTask.hpp"
#include "schemas/Account.hpp"
#endif

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace veltrin {

class Announcer;

namespace platform {
class ContinuousClock;
}

class InviteRow final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(InviteLink)
    QML_UNCREATABLE("made by the account page")
    Q_PROPERTY(QString shown READ shown NOTIFY linkChanged)
    Q_PROPERTY(QString link READ linkText NOTIFY linkChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    Q_PROPERTY(int copies READ copies NOTIFY copiedChanged)
    Q_PROPERTY(int shines READ shines NOTIFY shinesChanged)

public:
    struct World {
        QUrl website;
        std::function<void(const QString&)> copyText; // to the clipboard, as plain text
        std::function<void()> sendCopied; // the telemetry event
        Announcer& announcer;
        std::function<bool()> reduceMotion;
        platform::ContinuousClock& clock;
    };

    static constexpr std::chrono::milliseconds revert { 1400 };

    explicit InviteRow(World world, QObject* parent = nullptr);

    void setCode(const QString& code);
    [[nodiscard]] static QUrl link(const QUrl& website, const QString& code);
    [[nodiscard]] QString linkText() const { return link(m_world.website, m_code).toString(QUrl::FullyEncoded); }
    [[nodiscard]] QString shown() const;
    [[nodiscard]] bool copied() const { return m_copied; }
    [[nodiscard]] int copies() const { return m_copies; }
    [[nodiscard]] int shines() const { return m_shines; }

    Q_INVOKABLE void copy();

Q_SIGNALS:
    void linkChanged();
    void copiedChanged();
    void shinesChanged();

private:
    static QCoro::Task<> reverting(QPointer<InviteRow> self, std::stop_token token);

    World m_world;
    QString m_code;
    bool m_copied = false;
    int m_copies = 0;
    int m_shines = 0;
    platform::KeyedTask m_revert;
};

class AccountPage final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AccountModel)
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY personChanged)
    Q_PROPERTY(QString nameLine READ nameLine NOTIFY personChanged)
    Q_PROPERTY(QString email READ email NOTIFY personChanged)
    Q_PROPERTY(QUrl picture READ picture NOTIFY personChanged)
    Q_PROPERTY(bool hasInvite READ hasInvite NOTIFY personChanged)
    Q_PROPERTY(veltrin::InviteRow* invite READ invite CONSTANT)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    struct World {
        InviteRow::World invite;
        std::function<void()> tap; // the click feedback
        std::function<void()> signOut; // the account's
    };

    explicit AccountPage(World world, QObject* parent = nullptr);

    void setPerson(std::optional<Components::Schemas::Account> person);
    [[nodiscard]] bool signedIn() const { return m_person.has_value(); }
    [[nodiscard]] QString nameLine() const;
    [[nodiscard]] QString email() const;
    [[nodiscard]] QUrl picture() const;
    [[nodiscard]] bool hasInvite() const
    {
        return m_person && m_person->inviteCode && m_world.invite.website.isValid();
    }
    [[nodiscard]] InviteRow* invite() { return &m_invite; }
    void setStatus(const QString& status);
    [[nodiscard]] const QString& status() const { return m_status; }

    Q_INVOKABLE void signOut();

Q_SIGNALS:
    void personChanged();
    void statusChanged();

private:
    World m_world;
    InviteRow m_invite;
    std::optional<Components::Schemas::Account> m_person;
    QString m_status;
};

} // namespace veltrin
