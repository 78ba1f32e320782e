#pragma once
// The few read-once values that describe the installed build: its bundle
// identifier, whether it is a preview build, the service and website
// addresses, the URL scheme it answers to and the folder that holds its data.
// They come from the running bundle's Info.plist.
//
// Each value is worked out once, on first use, and never changes during the
// run. Any thread may read them. A build without a usable website address (or
// with a service address that is not a URL) is faulty: the program stops with a
// fatal configuration error the first time that value is read.

#include "platform/core/Bundle.hpp"

#include <QString>
#include <QUrl>

#include <optional>

namespace veltrin {

class AppEnvironment {
public:
    AppEnvironment() = delete;

    [[nodiscard]] static QString bundleID();
    [[nodiscard]] static bool isPreview();
    [[nodiscard]] static QUrl apiURL();
    [[nodiscard]] static QUrl websiteURL();
    [[nodiscard]] static QString urlScheme();
    [[nodiscard]] static QString supportDirectory();

    // The rules behind the values, for any bundle.
    // An Info value counts only when it is a non-empty text that does not start
    // with "$(" (an unexpanded build setting); otherwise it is absent.
    [[nodiscard]] static std::optional<QString> value(const platform::Bundle& bundle, const QString& key);
    [[nodiscard]] static QString bundleID(const platform::Bundle& bundle);
    [[nodiscard]] static bool isPreview(const QString& bundleID);
    // Absent when a counting value is not a URL (a faulty build).
    [[nodiscard]] static std::optional<QUrl> apiURL(const platform::Bundle& bundle);
    // Absent when the build has no counting website value or it is not a URL.
    [[nodiscard]] static std::optional<QUrl> websiteURL(const platform::Bundle& bundle);
    [[nodiscard]] static QString urlScheme(const platform::Bundle& bundle);
    [[nodiscard]] static QString supportDirectory(const QString& bundleID, const QString& applicationSupport);

    // The service address used when "VeltrinAPIURL" does not count.
    [[nodiscard]] static QString builtInAPIAddress();
};

} // namespace veltrin
