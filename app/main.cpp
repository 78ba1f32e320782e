// The Veltrin program. It runs in the desktop session until it is quit.

#include "app/core/AppEnvironment.hpp"
#include "app/core/SpokenLanguage.hpp"
#include "app/core/Telemetry.hpp"
#include "models/catalog/Catalog.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Log.hpp"

#include <QGuiApplication>

namespace {

using namespace veltrin;

// An onboarded user without a stored language list gets the desktop's
// languages that the European speech model knows, or English alone.
void fillInSpokenLanguages()
{
    platform::Defaults& defaults = platform::Defaults::standard();
    if (!defaults.boolean(QStringLiteral("onboarded")).value_or(false) || defaults.string(SpokenLanguage::key()))
        return;
    QList<SpokenLanguage> languages;
    for (const SpokenLanguage& language : SpokenLanguage::mac()) {
        if (Catalog::european().contains(language.code()))
            languages.append(language);
    }
    if (languages.isEmpty())
        languages.append(SpokenLanguage::english());
    defaults.set(SpokenLanguage::key(), SpokenLanguage::stored(languages));
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Veltrin"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(AppEnvironment::bundleID());

    const bool onboarded = platform::Defaults::standard().boolean(QStringLiteral("onboarded")).value_or(false);
    Telemetry::event(QStringLiteral("app_launched"), { { QStringLiteral("first_launch"), !onboarded } });
    fillInSpokenLanguages();

    platform::Log(QStringLiteral("app.veltrin"), QStringLiteral("app"))
        .notice(QStringLiteral("started; support folder ") + AppEnvironment::supportDirectory());
    return app.exec();
}
