/*
 * Works out the values that describe the build from a bundle's Info entries. The functions that
 * take a bundle or an identifier hold the rules and can be called with any input. Those without
 * parameters apply these rules to the running bundle and keep the result in a static, and the two
 * address functions end the process when the rule gives no URL.
 */
#include "core/AppEnvironment.hpp"

#include "platform/core/Paths.hpp"

#include <cstdio>
#include <cstdlib>

namespace veltrin {
namespace {

// Stored Info keys.
const QString apiKey = QStringLiteral("VeltrinAPIURL");
const QString websiteKey = QStringLiteral("VeltrinWebsiteURL");
const QString schemeKey = QStringLiteral("VeltrinURLScheme");

std::optional<QUrl> urlOf(const QString& text)
{
    // Empty text is turned away as well as malformed text, so a caller never gets an empty URL.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}

[[noreturn]] void faultyBuild(const char* what)
{
    std::fprintf(stderr, "Veltrin: faulty build configuration: %s\n", what);
    std::abort();
}

} // namespace

std::optional<QString> AppEnvironment::value(const platform::Bundle& bundle, const QString& key)
{
    const auto text = bundle.string(key);
    // An unexpanded setting such as "$(API_URL)" counts as absent, so the caller's fallback
    // applies instead of the raw placeholder.
    if (!text || text->isEmpty() || text->startsWith(QStringLiteral("$(")))
        return std::nullopt;
    return text;
}

QString AppEnvironment::bundleID(const platform::Bundle& bundle)
{
    const QString identifier = bundle.identifier();
    return identifier.isEmpty() ? QStringLiteral("app.veltrin") : identifier;
}

bool AppEnvironment::isPreview(const QString& bundleID)
{
    // The closing dot matters: "app.veltrin.preview.7" is a preview, but "app.veltrin.preview" and
    // "app.veltrin" are not.
    return bundleID.startsWith(QStringLiteral("app.veltrin.preview."));
}

std::optional<QUrl> AppEnvironment::apiURL(const platform::Bundle& bundle)
{
    // The built-in address replaces only an absent value. One that is present but malformed gives
    // no URL, which apiURL() without parameters treats as fatal.
    return urlOf(value(bundle, apiKey).value_or(builtInAPIAddress()));
}

std::optional<QUrl> AppEnvironment::websiteURL(const platform::Bundle& bundle)
{
    // There is no built-in address to fall back on here, unlike for the service.
    const auto text = value(bundle, websiteKey);
    return text ? urlOf(*text) : std::nullopt;
}

QString AppEnvironment::urlScheme(const platform::Bundle& bundle)
{
    return value(bundle, schemeKey).value_or(QStringLiteral("veltrin"));
}

QString AppEnvironment::supportDirectory(const QString& bundleID, const QString& applicationSupport)
{
    // "app.veltrin" gets the folder "Veltrin", while "app.veltrin.preview.7" gets a folder of that
    // very name, so the two builds keep their data apart.
    const QString folder = bundleID == u"app.veltrin" ? QStringLiteral("Veltrin") : bundleID;
    return applicationSupport + QLatin1Char('/') + folder;
}

QString AppEnvironment::builtInAPIAddress()
{
    // The macro must expand to a string literal, because QStringLiteral builds the text at compile
    // time.
    return QStringLiteral(VELTRIN_BUILTIN_API_URL);
}

// Function-local statics give the one-time, thread-safe initialisation.

QString AppEnvironment::bundleID()
{
    static const QString value = bundleID(platform::Bundle::main());
    return value;
}

bool AppEnvironment::isPreview()
{
    static const bool value = isPreview(bundleID());
    return value;
}

QUrl AppEnvironment::apiURL()
{
    static const QUrl value = [] {
        const auto url = apiURL(platform::Bundle::main());
        if (!url)
            faultyBuild("the Info value VeltrinAPIURL is not a URL");
        return *url;
    }();
    return value;
}

QUrl AppEnvironment::websiteURL()
{
    static const QUrl value = [] {
        const auto url = websiteURL(platform::Bundle::main());
        if (!url)
            faultyBuild("the Info value VeltrinWebsiteURL is missing or not a URL");
        return *url;
    }();
    return value;
}

QString AppEnvironment::urlScheme()
{
    static const QString value = urlScheme(platform::Bundle::main());
    return value;
}

QString AppEnvironment::supportDirectory()
{
    static const QString value = supportDirectory(bundleID(), platform::Paths::applicationSupport());
    return value;
}

} // namespace veltrin
