/*
 * Holds one process-wide pointer to the recogniser in use, initially the built-in CLD2 one,
 * without owning it.
 */
#include "platform/text/LanguageRecognizer.hpp"

#include "platform/text/Cld2LanguageRecognizer.hpp"

#include <atomic>

namespace veltrin::platform::text {
namespace {

const Cld2LanguageRecognizer cld2Recognizer;
std::atomic<const LanguageRecognizer*> sharedRecognizer { &cld2Recognizer };

} // namespace

LanguageRecognizer::~LanguageRecognizer() = default;

const LanguageRecognizer& LanguageRecognizer::shared()
{
    return *sharedRecognizer.load(std::memory_order_acquire);
}

void LanguageRecognizer::setShared(const LanguageRecognizer* recognizer)
{
    // Pairs with the acquire load in shared(), so a thread that sees the new pointer also sees the
    // object's earlier initialisation.
    sharedRecognizer.store(recognizer ? recognizer : &cld2Recognizer, std::memory_order_release);
}

} // namespace veltrin::platform::text
