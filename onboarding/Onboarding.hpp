#pragma once
// The onboarding's steps and the lists the window content builds its step
// list from, and the two rows of the quick test.
//
// - A step's name is also what telemetry reports of it.
// - tutorial(): the steps of a user who has not finished the onboarding.
// - missing(isSettled): the steps a user who finished it must see again:
//   the permissions step while camera, microphone or Accessibility (asked in
//   that order, stopping at the first) is not settled (granted, or refused in
//   a way only the desktop can lift); absent when all three are.
// Main thread.

#include "core/SpokenLanguage.hpp"
#include "platform/permissions/PermissionSystem.hpp"

#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace veltrin {

struct Onboarding {
    enum class Step { welcome, features, languages, permissions, packing, speaking };

    static constexpr std::array allSteps { Step::welcome, Step::features, Step::languages, Step::permissions,
        Step::packing, Step::speaking };

    [[nodiscard]] static constexpr QLatin1StringView name(Step step)
    {
        using namespace Qt::Literals::StringLiterals;
        switch (step) {
        case Step::welcome:
            return "welcome"_L1;
        case Step::features:
            return "features"_L1;
        case Step::languages:
            return "languages"_L1;
        case Step::permissions:
            return "permissions"_L1;
        case Step::packing:
            return "packing"_L1;
        case Step::speaking:
            return "speaking"_L1;
        }
        return {};
    }

    [[nodiscard]] static const QList<Step>& tutorial()
    {
        static const QList<Step> steps { Step::features, Step::languages, Step::permissions, Step::packing,
            Step::speaking };
        return steps;
    }

    [[nodiscard]] static std::optional<QList<Step>> missing(const std::function<bool(platform::Permission)>& isSettled)
    {
        for (const auto permission :
            { platform::Permission::camera, platform::Permission::microphone, platform::Permission::accessibility }) {
            if (!isSettled(permission))
                return QList<Step> { Step::permissions };
        }
        return std::nullopt;
    }

    // One row of the quick test.
    struct Trial {
        QString title;
        QString subtitle;
        QString icon;
        QString phrase;
        std::optional<QString> badge;
    };

    // The two rows: aloud in the stored languages' test phrase, then mouthed in
    // English.
    [[nodiscard]] static QList<Trial> trials(const Catalog& catalog, const std::optional<QString>& storedLanguages)
    {
        return {
            { QStringLiteral("Out loud"), QStringLiteral("Say it the way you normally would."),
                QStringLiteral("waveform"), SpokenLanguage::testPhrase(catalog, storedLanguages), std::nullopt },
            { QStringLiteral("In silence"), QStringLiteral("Mouth the words with no sound at all."),
                QStringLiteral("mouth"), SpokenLanguage::english().phrase(), QStringLiteral("English only") },
        };
    }
};

} // namespace veltrin
