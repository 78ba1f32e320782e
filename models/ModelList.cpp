/*
 * Fetches the service's model list and turns its catalogue into the app's own entries.
 * refreshCatalog() chains the steps: fetch(), then lists(), then the catalogue's store(), with
 * routing settled last, so that it works from the new lists.
 */
#include "models/ModelList.hpp"

#include "models/Routing.hpp"
#include "service/APIError.hpp"

namespace veltrin::ModelList {
namespace {

namespace Schemas = Components::Schemas;

std::optional<QUrl> address(const QString& text)
{
    // Strict parsing turns a malformed address into none; the entry itself is still listed,
    // without an address.
    const QUrl parsed(text, QUrl::StrictMode);
    return parsed.isValid() && !parsed.isEmpty() ? std::optional(parsed) : std::nullopt;
}

QStringList codes(const std::vector<QString>& languages)
{
    return QStringList(languages.begin(), languages.end());
}

} // namespace

QCoro::Task<Schemas::Models> fetch(Client client, std::stop_token token)
{
    std::optional<Operations::ModelsCurrent::Output> output;
    std::exception_ptr failure;
    try {
        Operations::ModelsCurrent::Input input; // named: see RunOn.hpp on temporaries in co_await
        output.emplace(co_await client.modelsCurrent(std::move(input), token));
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever the call threw is converted here, so callers handle one error type.
    if (failure)
        throw APIError::from(failure);
    co_return output->ok().body.json;
}

std::optional<Catalog::Lists> lists(const Schemas::Models& answer)
{
    if (!answer.catalog)
        return std::nullopt;
    Catalog::Lists lists;
    for (const Schemas::CatalogSpeechModel& entry : answer.catalog->speech) {
        // An entry without a known engine is left out, while the rest of the list is still used.
        if (!entry.engine.value1)
            continue;
        lists.speech.append(
            CatalogModel { entry.id, address(entry.url), *entry.engine.value1, codes(entry.languages), false });
    }
    for (const Schemas::CatalogVideoModel& entry : answer.catalog->video)
        lists.video.append(CatalogModel { entry.id, address(entry.url), std::nullopt, codes(entry.languages), false });
    // Video entries alone don't count: with no usable speech entry and three video ones the result
    // is none, and refreshCatalog() leaves the stored catalogue as it is.
    if (lists.speech.isEmpty())
        return std::nullopt;
    return lists;
}

QCoro::Task<> refreshCatalog(Client client, Catalog& catalog, std::stop_token token)
{
    const Schemas::Models answer = co_await fetch(std::move(client), token);
    if (const auto refreshed = lists(answer); refreshed && catalog.store(*refreshed))
        Routing::settle();
}

} // namespace veltrin::ModelList
