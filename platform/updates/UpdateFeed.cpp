/*
 * Turns the feed's XML into update items, compares versions and decides which addresses may be
 * fetched from, keeping no state between calls. Parsing hands each item element to readItem, which
 * can reject one item without losing the others. Items and comparisons read versions through the
 * same components function, so a version that parsing lets through can always be compared, and
 * FeedUpdater relies on that.
 */
#include "platform/updates/UpdateFeed.hpp"

#include <QHostAddress>
#include <QXmlStreamReader>

namespace veltrin::platform {

namespace {

// Reads "1.4.2" as 1, 4, 2. One bad part makes the whole version unreadable: "1..2" has an empty
// part and "1.4b" a letter.
std::optional<QList<quint64>> components(const QString& version)
{
    const auto parts = version.trimmed().split(QLatin1Char('.'));
    QList<quint64> numbers;
    for (const auto& part : parts) {
        bool ok = false;
        // toULongLong would accept a sign or spaces; a component is digits only.
        const bool digits = !part.isEmpty() && std::all_of(part.begin(), part.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        const quint64 number = part.toULongLong(&ok);
        // Digits alone are not enough: a number too large for 64 bits leaves ok false.
        if (!digits || !ok)
            return std::nullopt;
        numbers.append(number);
    }
    return numbers;
}

std::optional<UpdateItem> readItem(QXmlStreamReader& reader)
{
    UpdateItem item;
    bool hasEnclosure = false;
    QString length;
    QString signature;
    // Expects the reader on the item's start and leaves it on its end. Each branch must consume
    // its whole element, or the loop would stop early or descend into nested elements.
    while (reader.readNextStartElement()) {
        const auto name = reader.name();
        if (name == QLatin1StringView("version")) {
            item.version = reader.readElementText().trimmed();
        } else if (name == QLatin1StringView("shortVersionString")) {
            item.displayVersion = reader.readElementText().trimmed();
        } else if (name == QLatin1StringView("link")) {
            item.infoURL = QUrl(reader.readElementText().trimmed());
        } else if (name == QLatin1StringView("enclosure")) {
            hasEnclosure = true;
            const auto attributes = reader.attributes();
            item.downloadURL = QUrl(attributes.value(QLatin1StringView("url")).toString());
            length = attributes.value(QLatin1StringView("length")).toString();
            signature = attributes.value(QLatin1StringView("signature")).toString();
            reader.skipCurrentElement();
        } else {
            reader.skipCurrentElement();
        }
    }
    // Also drops an item with no version element at all.
    if (!components(item.version))
        return std::nullopt;
    if (item.displayVersion.isEmpty())
        item.displayVersion = item.version;
    if (!hasEnclosure) {
        item.informationOnly = true;
        return item;
    }
    bool ok = false;
    item.length = length.toULongLong(&ok);
    if (!ok || item.length == 0 || !UpdateFeed::isAcceptedAddress(item.downloadURL))
        return std::nullopt;
    // A missing signature gives an empty array here, which download later refuses.
    item.signature
        = QByteArray::fromBase64Encoding(signature.toLatin1(), QByteArray::AbortOnBase64DecodingErrors).decoded;
    return item;
}

} // namespace

std::optional<QList<UpdateItem>> UpdateFeed::parse(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    QList<UpdateItem> items;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1StringView("item")) {
            if (auto item = readItem(reader))
                items.append(std::move(*item));
        }
    }
    // An error discards the items already read too, so a feed cut off halfway is not taken for a
    // complete list.
    if (reader.hasError())
        return std::nullopt;
    return items;
}

std::optional<int> UpdateFeed::compare(const QString& a, const QString& b)
{
    const auto left = components(a);
    const auto right = components(b);
    if (!left || !right)
        return std::nullopt;
    // The first difference decides: "1.10" against "1.9" gives 1, since 10 > 9 as numbers. "1.4"
    // against "1.4.0" runs to the end and gives 0.
    for (qsizetype i = 0; i < std::max(left->size(), right->size()); ++i) {
        const quint64 x = i < left->size() ? left->at(i) : 0;
        const quint64 y = i < right->size() ? right->at(i) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

bool UpdateFeed::isAcceptedAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1StringView("https"))
        return true;
    if (url.scheme() != QLatin1StringView("http"))
        return false;
    const QString host = url.host();
    // Names are not looked up: apart from localhost, only a numeric loopback address passes,
    // because other text gives a null address.
    return host == QLatin1StringView("localhost") || QHostAddress(host).isLoopback();
}

} // namespace veltrin::platform
