#pragma once
// One take as the dictation engine hands it to the store (Dataset::keep): its
// media, the fields its Sample is stored with (each TAKE row of
// SampleFields.hpp is a member of the same name and type, empty until set),
// and what its language is settled among.
//
// A plain value. Fill a named Take and move it into keep(): g++ 12 destroys
// an aggregate temporary made inside a co_await expression
// (`co_await keep(Take { … })`) twice.

#include "catalog/Engine.hpp"
#include "core/SpokenLanguage.hpp"
#include "store/SampleFields.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace veltrin {

struct Take {
    QByteArray audio; // 16-bit PCM at Dataset::rate, mono; may be empty
    std::optional<QString> video; // the movie file, moved into the take folder

#define VELTRIN_TAKE_MEMBER(name, Type, setter, column) Type name {};
#define VELTRIN_STORE_FIELD(name, Type, setter, column)
    VELTRIN_SAMPLE_FIELDS(VELTRIN_TAKE_MEMBER, VELTRIN_STORE_FIELD)
#undef VELTRIN_TAKE_MEMBER
#undef VELTRIN_STORE_FIELD

    // What Language::of settles the take's language among: the picked spoken
    // languages and the engine of `model` when the take was made.
    QList<SpokenLanguage> languages;
    std::optional<Engine> engine;
};

} // namespace veltrin
