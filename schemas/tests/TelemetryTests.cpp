/*
 * Pins down the JSON form of telemetry events, logs and persons, of the ingest request that
 * carries lists of them, and of the response. Small helpers take text through parsing and
 * decoding, or a value through encoding and writing, and turn a DecodingError into its
 * description, which names the path of the faulty value unless that is the root. Fixture functions
 * build complete values afresh on each call, and both the single-type tests and the round trip of
 * a whole request use them. Tables cover time values, log levels and unknown keys. Expected texts
 * are exact, with sorted keys and without absent optionals.
 */
#include "schemas/DecodingError.hpp"
#include "schemas/TelemetryEvent.hpp"
#include "schemas/TelemetryIngestRequest.hpp"
#include "schemas/TelemetryIngestResponse.hpp"
#include "schemas/TelemetryLog.hpp"
#include "schemas/TelemetryPerson.hpp"

#include "platform/json/Reader.hpp"
#include "platform/json/Writer.hpp"
#include "platform/json/tests/ValuePrinter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

using namespace veltrin::Components::Schemas;
namespace json = veltrin::platform::json;

namespace {

// T appears only in the return type, so callers have to name it, as in
// decode<TelemetryEvent>(text). A DecodingError passes through to the caller.
template <typename T> T decode(const char* text)
{
    return T::decode(json::parse(text));
}

template <typename T> QByteArray encode(const T& schema)
{
    return json::write(schema.encode());
}

// The description of the failure to read `text`, empty when it was read.
template <typename T> QString failure(const char* text)
{
    try {
        (void)decode<T>(text);
        // A null QString equals an empty one, so input that is read by mistake fails the
        // comparison with the expected message.
        return {};
    } catch (const DecodingError& error) {
        return error.description();
    }
}

// Free-form content with an integer, a null and an array of mixed types. A default-constructed
// json::Value is null, and that member must survive coding.
json::Object attributes()
{
    return {
        { QStringLiteral("count"), json::Value(3) },
        { QStringLiteral("gone"), json::Value() },
        { QStringLiteral("nested"), json::Value(json::Array { 1.5, QStringLiteral("x") }) },
    };
}

// Sets every field, so a key lost or misnamed in either direction shows up. The time needs more
// than 32 bits, which would reveal a narrowing to int.
TelemetryEvent fullEvent()
{
    // Designated initialisers must follow the declaration order of the members, so reordering the
    // struct or its envelope stops this from compiling.
    return {
        .envelope = {
            .time = 1'765'000'000'123,
            .serviceVersion = QStringLiteral("1.2"),
            .osVersion = QStringLiteral("Debian 12"),
            .userId = QStringLiteral("u1"),
            .deviceId = QStringLiteral("d1"),
            .sessionId = QStringLiteral("s1"),
            .traceId = QStringLiteral("t1"),
            .locale = QStringLiteral("de_DE"),
            .tz = QStringLiteral("Europe/Berlin"),
            .attributes = FreeFormObject { attributes() },
        },
        .event = QStringLiteral("dictation.finished"),
        .userProperties = FreeFormObject { { { QStringLiteral("plan"), json::Value(QStringLiteral("pro")) } } },
    };
}

// Complements fullEvent with edge values: a negative time, attributes that are present but empty,
// and a message whose quotes must be escaped.
TelemetryLog fullLog()
{
    return {
        .envelope = {
            .time = -1,
            .serviceVersion = QStringLiteral("1.2"),
            .osVersion = QStringLiteral("Debian 12"),
            .userId = QStringLiteral("u1"),
            .deviceId = QStringLiteral("d1"),
            .sessionId = QStringLiteral("s1"),
            .traceId = QStringLiteral("t1"),
            .locale = QStringLiteral("en"),
            .tz = QStringLiteral("UTC"),
            .attributes = FreeFormObject {},
        },
        .level = TelemetryLog::LevelPayload::warning,
        .message = QStringLiteral("disk \"full\""),
    };
}

TEST(TelemetryEventCoding, everyFieldUnderItsKey)
{
    // The envelope exists only in C++. Its fields stand beside "event" in one flat object, sorted
    // together with it, and no "envelope" key is written. The adjacent literals join into a single
    // text.
    EXPECT_EQ(encode(fullEvent()),
        R"({"attributes":{"count":3,"gone":null,"nested":[1.5,"x"]},"deviceId":"d1","event":"dictation.finished",)"
        R"("locale":"de_DE","osVersion":"Debian 12","serviceVersion":"1.2","sessionId":"s1","time":1765000000123,)"
        R"("traceId":"t1","tz":"Europe\/Berlin","userId":"u1","userProperties":{"plan":"pro"}})");
}

TEST(TelemetryEventCoding, absentOptionalsAreLeftOut)
{
    // Fields not named here stay absent, so two keys remain. Reading the same text must give an
    // equal value, with no optional filled by a default.
    const TelemetryEvent event { .envelope = { .time = 5 }, .event = QStringLiteral("launch") };
    EXPECT_EQ(encode(event), R"({"event":"launch","time":5})");
    EXPECT_EQ(decode<TelemetryEvent>(R"({"event":"launch","time":5})"), event);
}

TEST(TelemetryEventCoding, nullOptionalReadsAsAbsentAndIsNotWrittenBack)
{
    // For an optional schema key null means the same as a missing key, so the null is lost on
    // writing.
    const auto event = decode<TelemetryEvent>(R"({"time":5,"event":"e","userId":null,"attributes":null})");
    EXPECT_EQ(event.envelope.userId, std::nullopt);
    EXPECT_EQ(event.envelope.attributes, std::nullopt);
    EXPECT_EQ(encode(event), R"({"event":"e","time":5})");
}

TEST(TelemetryEventCoding, emptyAttributesStayPresent)
{
    // An empty object is not an absent one: "attributes":{} is written and has to be present again
    // after reading.
    const TelemetryEvent event { .envelope = { .time = 1, .attributes = FreeFormObject {} },
        .event = QStringLiteral("e") };
    EXPECT_EQ(encode(event), R"({"attributes":{},"event":"e","time":1})");
    const auto read = decode<TelemetryEvent>(R"({"attributes":{},"event":"e","time":1})");
    // ASSERT ends the test at this point when the optional is empty, so the next line never
    // dereferences nothing.
    ASSERT_TRUE(read.envelope.attributes.has_value());
    EXPECT_TRUE(read.envelope.attributes->additionalProperties.empty());
}

TEST(TelemetryEventCoding, nullMembersOfFreeFormObjectsAreKept)
{
    // Null is dropped only for keys the schema itself declares; inside free-form objects it is
    // data, also when nested. The text is already compact and sorted, so it can serve as both
    // input and expected output.
    const char* text = R"({"attributes":{"a":null,"b":{"c":null}},"event":"e","time":1,"userProperties":{"p":null}})";
    const auto event = decode<TelemetryEvent>(text);
    ASSERT_TRUE(event.envelope.attributes && event.userProperties);
    EXPECT_EQ(event.envelope.attributes->additionalProperties.at(QStringLiteral("a")), json::Value());
    EXPECT_EQ(event.userProperties->additionalProperties.at(QStringLiteral("p")), json::Value());
    EXPECT_EQ(encode(event), text);
}

TEST(TelemetryEventCoding, freeFormObjectMustBeAnObject)
{
    EXPECT_EQ(failure<TelemetryEvent>(R"({"time":1,"event":"e","attributes":[]})"),
        QStringLiteral("attributes: expected an object, found an array"));
    EXPECT_EQ(failure<TelemetryEvent>(R"({"time":1,"event":"e","userProperties":"x"})"),
        QStringLiteral("userProperties: expected an object, found a string"));
}

// An input that must fail and the full description expected for it.
struct TimeCase {
    const char* name;
    const char* json;
    const char* failure;
};

void PrintTo(const TimeCase& c, std::ostream* os)
{
    *os << c.name;
}

class TelemetryEventTime : public ::testing::TestWithParam<TimeCase> { };

// Despite the name, two rows go beyond time: one has a null "event", the other an array at the
// root.
TEST_P(TelemetryEventTime, mustBeA64BitInteger)
{
    const TimeCase& c = GetParam();
    EXPECT_EQ(failure<TelemetryEvent>(c.json), QString::fromUtf8(c.failure));
}

// 9223372036854775808 is 2^63, one above the largest signed 64-bit integer, and is reported as a
// floating-point number just like 1.5. The last row fails at the root, where there is no key to
// name, so its message has no path in front.
INSTANTIATE_TEST_SUITE_P(Values, TelemetryEventTime,
    ::testing::Values(TimeCase { "notWhole", R"({"time":1.5,"event":"e"})",
                          "time: expected a 64-bit integer, found a floating-point number" },
        TimeCase { "string", R"({"time":"1","event":"e"})", "time: expected a 64-bit integer, found a string" },
        TimeCase { "beyond64Bits", R"({"time":9223372036854775808,"event":"e"})",
            "time: expected a 64-bit integer, found a floating-point number" },
        TimeCase { "null", R"({"time":null,"event":"e"})", "time: required value is null" },
        TimeCase { "missing", R"({"event":"e"})", "time: required value is missing" },
        TimeCase { "requiredStringNull", R"({"time":1,"event":null})", "event: required value is null" },
        TimeCase { "notAnObject", R"([{"time":1,"event":"e"}])", "expected an object, found an array" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelemetryLogCoding, everyFieldUnderItsKey)
{
    EXPECT_EQ(encode(fullLog()),
        R"({"attributes":{},"deviceId":"d1","level":"warning","locale":"en","message":"disk \"full\"",)"
        R"("osVersion":"Debian 12","serviceVersion":"1.2","sessionId":"s1","time":-1,"traceId":"t1","tz":"UTC",)"
        R"("userId":"u1"})");
    // Compares values without a text step; the designated fields and the escaped message must all
    // come back equal.
    EXPECT_EQ(TelemetryLog::decode(fullLog().encode()), fullLog());
}

struct LevelCase {
    const char* raw;
    // Absent means that the level must be refused.
    std::optional<TelemetryLog::LevelPayload> expected;
};

void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << c.raw;
}

class TelemetryLogLevel : public ::testing::TestWithParam<LevelCase> { };

// Accepted levels are checked in both directions, from the text to the case and from the case back
// to its raw value.
TEST_P(TelemetryLogLevel, readsOnlyItsRawValuesLetterForLetter)
{
    const LevelCase& c = GetParam();
    // The raw value is placed between the quotes without escaping, so a row containing a quote or
    // a backslash would make different or broken JSON.
    const QByteArray text = R"({"time":1,"message":"m","level":")" + QByteArray(c.raw) + "\"}";
    if (c.expected) {
        const auto log = TelemetryLog::decode(json::parse(text));
        EXPECT_EQ(log.level, *c.expected);
        EXPECT_EQ(log.level.rawValue(), QString::fromUtf8(c.raw));
    } else {
        try {
            (void)TelemetryLog::decode(json::parse(text));
            // Reached only when decode did not throw. The message names the level that was wrongly
            // accepted.
            ADD_FAILURE() << "read the level " << c.raw;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.description(), QStringLiteral("level: not one of the known values"));
        }
    }
}

// "Info" and "info " differ from a real level by one letter's case and by a trailing space:
// nothing is folded or trimmed before matching. The empty string is refused too.
INSTANTIATE_TEST_SUITE_P(Levels, TelemetryLogLevel,
    ::testing::Values(LevelCase { "debug", TelemetryLog::LevelPayload::debug },
        LevelCase { "info", TelemetryLog::LevelPayload::info },
        LevelCase { "warning", TelemetryLog::LevelPayload::warning },
        LevelCase { "error", TelemetryLog::LevelPayload::error }, LevelCase { "verbose", std::nullopt },
        LevelCase { "Info", std::nullopt }, LevelCase { "info ", std::nullopt }, LevelCase { "", std::nullopt }),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in names, so other characters
        // become "_". The index keeps names apart: "info " at index 6 becomes info__6, while
        // "info" at index 1 becomes info_1.
        std::string name;
        // The cast matters because std::isalnum is undefined for negative values, which a plain
        // char can hold.
        for (const char c : std::string(info.param.raw))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name.empty() ? std::string("empty") : name + "_" + std::to_string(info.index);
    });

TEST(TelemetryLogCoding, levelMustBeAString)
{
    // A value of the wrong type is reported by its type, not with the message for unknown strings.
    EXPECT_EQ(failure<TelemetryLog>(R"({"time":1,"message":"m","level":1})"),
        QStringLiteral("level: expected a string, found an integer"));
}

// Unlike in an event, userProperties is required here. An empty object satisfies that, while a
// missing key and a null each fail with their own message.
TEST(TelemetryPersonCoding, allFieldsAreRequired)
{
    const TelemetryPerson person {
        .userId = QStringLiteral("u"),
        .firstSeen = 10,
        .version = 2,
        .userProperties = FreeFormObject {},
    };
    EXPECT_EQ(encode(person), R"({"firstSeen":10,"userId":"u","userProperties":{},"version":2})");
    EXPECT_EQ(decode<TelemetryPerson>(R"({"firstSeen":10,"userId":"u","userProperties":{},"version":2})"), person);
    EXPECT_EQ(failure<TelemetryPerson>(R"({"firstSeen":10,"userId":"u","version":2})"),
        QStringLiteral("userProperties: required value is missing"));
    EXPECT_EQ(failure<TelemetryPerson>(R"({"firstSeen":10,"userId":"u","userProperties":null,"version":2})"),
        QStringLiteral("userProperties: required value is null"));
}

// A missing list and an empty one are different states, and each must be written back as it was
// read.
TEST(TelemetryIngestRequestCoding, personsAbsentOrEmpty)
{
    const auto without = decode<TelemetryIngestRequest>(R"({"events":[],"logs":[]})");
    EXPECT_EQ(without.persons, std::nullopt);
    EXPECT_EQ(encode(without), R"({"events":[],"logs":[]})");

    const auto empty = decode<TelemetryIngestRequest>(R"({"events":[],"logs":[],"persons":[]})");
    ASSERT_TRUE(empty.persons.has_value());
    EXPECT_TRUE(empty.persons->empty());
    EXPECT_EQ(encode(empty), R"({"events":[],"logs":[],"persons":[]})");
}

// Covers nesting: full and minimal events, a log and a person in one request, with nulls and
// arrays inside the free-form parts.
TEST(TelemetryIngestRequestCoding, roundTripsThroughText)
{
    const TelemetryIngestRequest request {
        .events = { fullEvent(), TelemetryEvent { .envelope = { .time = 2 }, .event = QStringLiteral("second") } },
        .logs = { fullLog() },
        .persons = std::vector<TelemetryPerson> { TelemetryPerson { .userId = QStringLiteral("u"),
            .firstSeen = 1,
            .version = 3,
            .userProperties = FreeFormObject { attributes() } } },
    };
    // The layout must not affect the content, so compact and pretty text both have to read back as
    // an equal request.
    for (const json::Style style : { json::Style::compact, json::Style::pretty })
        EXPECT_EQ(TelemetryIngestRequest::decode(json::parse(json::write(request.encode(), style))), request);
}

TEST(TelemetryIngestRequestCoding, failurePathNamesTheElement)
{
    // Indexes in the path count from zero. The first event is valid, so the fault in the second is
    // reported as events[1].time.
    EXPECT_EQ(
        failure<TelemetryIngestRequest>(R"({"events":[{"time":1,"event":"a"},{"time":"2","event":"b"}],"logs":[]})"),
        QStringLiteral("events[1].time: expected a 64-bit integer, found a string"));
    EXPECT_EQ(failure<TelemetryIngestRequest>(R"({"events":[],"logs":[{"time":1,"message":"m","level":"Info"}]})"),
        QStringLiteral("logs[0].level: not one of the known values"));
    EXPECT_EQ(failure<TelemetryIngestRequest>(R"({"events":[],"logs":[],"persons":[{}]})"),
        QStringLiteral("persons[0].userId: required value is missing"));
    // A list key holding an object fails as a whole, so the path stops at "events" without an
    // index.
    EXPECT_EQ(failure<TelemetryIngestRequest>(R"({"events":{},"logs":[]})"),
        QStringLiteral("events: expected an array, found an object"));
    EXPECT_EQ(failure<TelemetryIngestRequest>(R"({"events":[]})"), QStringLiteral("logs: required value is missing"));
}

TEST(TelemetryIngestResponseCoding, acceptedIsRequired)
{
    // The keys "rejected" and "note" are not part of the schema, so their values do not matter. In
    // the last check "rejected" alone cannot stand in for "accepted".
    EXPECT_EQ(decode<TelemetryIngestResponse>(R"({"accepted":12,"rejected":[1],"note":null})").accepted, 12);
    EXPECT_EQ(encode(TelemetryIngestResponse { .accepted = 12 }), R"({"accepted":12})");
    EXPECT_EQ(
        failure<TelemetryIngestResponse>(R"({"rejected":0})"), QStringLiteral("accepted: required value is missing"));
}

// Every schema ignores keys it does not know, at any depth, and does not write them back.
struct UnknownKeysCase {
    const char* name;
    const char* json;
    // Holds a decodeAndWrite instance for one schema, which hides the type and lets a single table
    // cover different schemas.
    std::function<QByteArray(const json::Value&)> decodeAndWrite;
    const char* written;
};

void PrintTo(const UnknownKeysCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnknownKeys : public ::testing::TestWithParam<UnknownKeysCase> { };

// Comparing the rewritten text proves two things at once: the unknown keys caused no failure, and
// none of them was carried along.
TEST_P(UnknownKeys, areIgnored)
{
    const UnknownKeysCase& c = GetParam();
    EXPECT_EQ(c.decodeAndWrite(json::parse(c.json)), c.written);
}

// Has the signature the table's function member needs. T cannot be deduced from the argument, so
// each row names its schema.
template <typename T> QByteArray decodeAndWrite(const json::Value& value)
{
    return encode(T::decode(value));
}

// "Time" in the first row differs from "time" only by case and holds a string; it would cause a
// type failure if keys were matched loosely. The request row has an unknown key at the top and
// another inside an event, which covers both depths.
INSTANTIATE_TEST_SUITE_P(Schemas, UnknownKeys,
    ::testing::Values(UnknownKeysCase { "event", R"({"time":1,"event":"e","extra":{"x":[]},"Time":"no"})",
                          decodeAndWrite<TelemetryEvent>, R"({"event":"e","time":1})" },
        UnknownKeysCase { "log", R"({"time":1,"level":"info","message":"m","severity":3})",
            decodeAndWrite<TelemetryLog>, R"({"level":"info","message":"m","time":1})" },
        UnknownKeysCase { "person", R"({"userId":"u","firstSeen":1,"version":1,"userProperties":{},"email":"x"})",
            decodeAndWrite<TelemetryPerson>, R"({"firstSeen":1,"userId":"u","userProperties":{},"version":1})" },
        UnknownKeysCase { "request", R"({"events":[{"time":1,"event":"e","x":1}],"logs":[],"batch":7})",
            decodeAndWrite<TelemetryIngestRequest>, R"({"events":[{"event":"e","time":1}],"logs":[]})" },
        UnknownKeysCase { "response", R"({"accepted":0,"warnings":["slow"]})", decodeAndWrite<TelemetryIngestResponse>,
            R"({"accepted":0})" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
