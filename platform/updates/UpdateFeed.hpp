#pragma once
// The update feed: an XML document listing the published versions.
//
//   <rss><channel>
//     <item>
//       <version>1.4.2</version>
//       <shortVersionString>1.4.2</shortVersionString>   (shown; defaults to version)
//       <enclosure url="https://…/Veltrin-1.4.2.tar.gz" length="123" signature="base64"/>
//       <link>https://…</link>   (an item without enclosure: information only)
//     </item>
//   </channel></rss>
//
// Versions are dotted runs of decimal numbers compared component by component
// (a missing component counts as 0). Items with an unreadable version, a
// download address that is not HTTPS (plain HTTP only on loopback) or a
// length that is not a positive number are left out; an unsigned item is
// kept (it is refused when it is to be installed). Pure functions, any thread.

#include "platform/updates/UpdateItem.hpp"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace veltrin::platform {

namespace UpdateFeed {

// The usable items, absent when the document is not well-formed XML.
[[nodiscard]] std::optional<QList<UpdateItem>> parse(const QByteArray& xml);
// Negative, zero or positive as `a` is older than, equal to or newer than
// `b`; absent when either is not a dotted version.
[[nodiscard]] std::optional<int> compare(const QString& a, const QString& b);
// HTTPS anywhere, HTTP only to a loopback host.
[[nodiscard]] bool isAcceptedAddress(const QUrl& url);

} // namespace UpdateFeed

} // namespace veltrin::platform
