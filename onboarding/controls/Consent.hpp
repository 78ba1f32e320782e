#pragma once
// The consent sentence of the features page, with its three documents linked
// on the website, and the version of those documents that consent is given
// to. The sentence is styled text for a Text item (its links open in the
// browser); every piece of it is our own text, escaped all the same.
// Pure, any thread.

#include <QLatin1StringView>
#include <QString>
#include <QUrl>

namespace veltrin {

struct Consent {
    static constexpr QLatin1StringView documents { "2026-10-13" };
    // What the check box reads to assistive technologies.
    static constexpr QLatin1StringView accessibleLabel {
        "I\u2019m 18 or older and agree to the Terms of Use, Privacy Policy and Research Agreement"
    };

    // `website` with `path` added as one more path component, whether or not
    // the website address ends with a slash.
    [[nodiscard]] static QUrl address(const QUrl& website, const QString& path);
    // A link to address(website, path) showing `text`.
    [[nodiscard]] static QString link(const QString& text, const QString& path, const QUrl& website);
    [[nodiscard]] static QString sentence(const QUrl& website);
};

} // namespace veltrin
