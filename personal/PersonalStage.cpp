/*
 * Turns the service's training block into a stage, then merges that stage with the local work into
 * the one shown. The functions are pure and keep no state, so the result depends on the arguments
 * alone and the order of the checks sets which condition wins.
 */
#include "personal/PersonalStage.hpp"

#include <vector>

namespace veltrin::PersonalStage {

QString name(const Stage& stage)
{
    return std::visit([](const auto& value) { return value.name(); }, stage);
}

Stage reported(const Components::Schemas::Personal& block)
{
    using Status = Components::Schemas::Personal::StatusPayloadValue1;
    std::optional<Status::Case> status;
    if (block.status.value1)
        status = block.status.value1->value;
    else if (block.status.value2) {
        // The index becomes the enumerator, so rawValues must list the texts in the order of Case.
        for (std::size_t index = 0; index < Status::rawValues.size(); ++index) {
            if (*block.status.value2 == Status::rawValues[index])
                status = Status::Case(index);
        }
    }
    if (status == Status::collecting)
        return Collecting { double(block.dataset.collected), double(block.dataset.required) };
    if (status == Status::completed)
        return Ready {};
    if (status == Status::failed)
        return Failed {};
    // An absent status also lands here, since an empty optional equals no case; progress 40 gives
    // 0.4, unclamped.
    return Training { double(block.progress) / 100 };
}

std::optional<Stage> composed(bool ownerMatches, bool chosen, const std::optional<Stage>& reported,
    const std::optional<Stage>& audio, const std::optional<Stage>& video)
{
    if (!ownerMatches)
        return std::nullopt;
    if (chosen)
        return Ready {};
    if (!reported || !std::holds_alternative<Ready>(*reported))
        return reported;
    std::vector<Stage> parts;
    for (const std::optional<Stage>& part : { audio, video }) {
        if (part)
            parts.push_back(*part);
    }
    // Stays true without parts, so the division by fractions.size() below never meets zero.
    bool allReady = true;
    for (const Stage& part : parts) {
        if (std::holds_alternative<Stalled>(part))
            return Stalled {};
        allReady = allReady && std::holds_alternative<Ready>(part);
    }
    if (allReady)
        return Ready {};
    std::vector<std::optional<double>> fractions;
    for (const Stage& part : parts) {
        const auto* downloading = std::get_if<Downloading>(&part);
        // A part past its download counts as whole: speech at 0.5 beside ready lip reading gives
        // (0.5 + 1) / 2 = 0.75.
        fractions.push_back(downloading ? downloading->fraction : std::optional<double>(1.0));
    }
    bool allWhole = true;
    bool allUnknown = true;
    double sum = 0;
    for (const std::optional<double>& fraction : fractions) {
        // An unknown fraction never equals 1.0, so it rules out preparing.
        allWhole = allWhole && fraction == 1.0;
        allUnknown = allUnknown && !fraction;
        sum += fraction.value_or(0);
    }
    if (allWhole)
        return Preparing {};
    if (allUnknown)
        return Downloading {};
    return Downloading { sum / double(fractions.size()) };
}

} // namespace veltrin::PersonalStage
