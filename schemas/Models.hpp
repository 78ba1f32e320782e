#pragma once
// The answer of modelsCurrent: the current models, catalogue and personal-model
// state (not the application's model registry). coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"
#include "schemas/Catalog.hpp"
#include "schemas/Model.hpp"
#include "schemas/Personal.hpp"
#include "schemas/Recognizer.hpp"

#include <QString>

#include <optional>

namespace veltrin::Components::Schemas {

struct Models {
    Recognizer audio;
    Recognizer video;
    Model format;
    std::optional<Model> diarize {};
    std::optional<Model> nemotron {};
    std::optional<Catalog> catalog {};
    std::optional<Personal> personal {};

    bool operator==(const Models&) const = default;

    [[nodiscard]] static Models decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
