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

namespace AppEnvironment {

[[nodiscard]] QString bundleID();
[[nodiscard]] bool isPreview();
[[nodiscard]] QUrl apiURL();
[[nodiscard]] QUrl websiteURL();
[[nodiscard]] QString urlScheme();
[[nodiscard]] QString supportDirectory();

// The rules behind the values, for any bundle.
// An Info value counts only when it is a non-empty text that does not start
// with "$(" (an unexpanded build setting); otherwise it is absent.
[[nodiscard]] std::optional<QString> value(const platform::Bundle& bundle, const QString& key);
[[nodiscard]] QString bundleID(const platform::Bundle& bundle);
[[nodiscard]] bool isPreview(const QString& bundleID);
// Absent when a counting value is not a URL (a faulty build).
[[nodiscard]] std::optional<QUrl> apiURL(const platform::Bundle& bundle);
// Absent when the build has no counting website value or it is not a URL.
[[nodiscard]] std::optional<QUrl> websiteURL(const platform::Bundle& bundle);
[[nodiscard]] QString urlScheme(const platform::Bundle& bundle);
[[nodiscard]] QString supportDirectory(const QString& bundleID, const QString& applicationSupport);

// The service address used when "VeltrinAPIURL" does not count.
[[nodiscard]] QString builtInAPIAddress();

} // namespace AppEnvironment

} // namespace veltrin
