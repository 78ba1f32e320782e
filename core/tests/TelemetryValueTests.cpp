/*
 * Pins down how telemetry values become JSON and how levels become stored strings. Static
 * assertions settle at compile time which types build a value directly, one test compares values
 * with their JSON forms, and another takes level strings through the parser and the ingest
 * schema's own payload type.
 */
#include "core/Telemetry.hpp"
#include "schemas/TelemetryLog.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

namespace veltrin {
namespace {

namespace json = platform::json;
using Value = Telemetry::Value;

// Numbers must name their case; text and flags may be written as literals.
static_assert(std::is_constructible_v<Value, const char*>);
static_assert(std::is_constructible_v<Value, bool>);
static_assert(!std::is_constructible_v<Value, int>);
static_assert(!std::is_constructible_v<Value, double>);
static_assert(!std::is_constructible_v<Value, qint64>);
// A pointer converts implicitly to bool, so an unconstrained bool constructor would accept this
// one.
static_assert(!std::is_constructible_v<Value, const int*>);

TEST(TelemetryValue, everyCaseHasItsJSONForm)
{
    EXPECT_EQ(Value("text").json(), json::Value(QStringLiteral("text")));
    EXPECT_EQ(Value(false).json(), json::Value(false));
    // 2^63 - 1 has no exact double, so a detour through double would change it.
    EXPECT_EQ(
        Value::integer(std::numeric_limits<qint64>::max()).json(), json::Value(std::numeric_limits<qint64>::max()));
    EXPECT_EQ(Value::real(2.0).json(), json::Value(2.0));
    // JSON has no infinity or NaN, so a non-finite real becomes the default JSON value; inside an
    // array it still keeps its place.
    EXPECT_EQ(Value::real(-std::numeric_limits<double>::infinity()).json(), json::Value());
    EXPECT_EQ(Value::array({ Value::array({ "x" }), Value::real(std::numeric_limits<double>::quiet_NaN()) }).json(),
        json::Value(json::Array { json::Value(json::Array { json::Value(QStringLiteral("x")) }), json::Value() }));
}

TEST(TelemetryLevel, rawValuesAreStoredOnesOfTheIngestAndRoundTrip)
{
    const std::pair<Telemetry::Level, const char*> stored[] = { { Telemetry::Level::info, "info" },
        { Telemetry::Level::warning, "warning" }, { Telemetry::Level::error, "error" } };
    for (const auto& [level, raw] : stored) {
        EXPECT_EQ(Telemetry::rawValue(level), QLatin1StringView(raw));
        EXPECT_EQ(Telemetry::levelFrom(Telemetry::rawValue(level)), level);
        EXPECT_TRUE(Components::Schemas::TelemetryLog::LevelPayload::from(Telemetry::rawValue(level))) << raw;
    }
    // Matching is exact: an unknown name and a known one in another case both give no level.
    EXPECT_EQ(Telemetry::levelFrom(QStringLiteral("debug")), std::nullopt);
    EXPECT_EQ(Telemetry::levelFrom(QStringLiteral("Info")), std::nullopt);
}

} // namespace
} // namespace veltrin
