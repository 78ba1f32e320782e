#pragma once
// The models of one recogniser: its public model (key "public"), the material
// counted and the personal release. coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"
#include "schemas/Dataset.hpp"
#include "schemas/Model.hpp"
#include "schemas/PersonalModel.hpp"

#include <QString>

#include <optional>

namespace veltrin::Components::Schemas {

struct Recognizer {
    Model _public;
    std::optional<Dataset> dataset {};
    std::optional<PersonalModel> personalized {};

    bool operator==(const Recognizer&) const = default;

    [[nodiscard]] static Recognizer decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
