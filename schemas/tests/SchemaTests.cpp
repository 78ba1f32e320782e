/*
 * Checks how the schema types turn JSON into C++ values and back, and how the two token requests
 * become form bodies. Text goes through json::parse into a schema's decode, which throws
 * DecodingError on a mismatch, and a value goes back through encode and json::write, so
 * expectations compare exact compact text with its keys in ascending order. Cases that differ only
 * in their data are tables run by parameterised tests; the rest are plain tests grouped by schema.
 * The helpers keep no state, so the tests do not depend on their order.
 */
#include "schemas/AttributionRequest.hpp"
#include "schemas/FreeFormObject.hpp"
#include "schemas/Inviter.hpp"
#include "schemas/ModelReport.hpp"
#include "schemas/Models.hpp"
#include "schemas/PersonalModel.hpp"
#include "schemas/RevokeRequest.hpp"
#include "schemas/Sample.hpp"
#include "schemas/SampleStatus.hpp"
#include "schemas/TokenRequest.hpp"
#include "schemas/Tokens.hpp"
#include "schemas/URIEscaping.hpp"

#include "platform/json/Reader.hpp"
#include "platform/json/Writer.hpp"
#include "platform/json/tests/ValuePrinter.hpp"

#include <gtest/gtest.h>

#include <ostream>

using namespace veltrin::Components::Schemas;
namespace json = veltrin::platform::json;

namespace {

// Reads the text as a T and gives the description of the failure, or a null string, which counts
// as empty, when reading succeeds. Only DecodingError is caught, so an exception of another type
// leaves the helper and fails the calling test.
template <typename T> QString failureOf(const char* text)
{
    try {
        (void)T::decode(json::parse(text));
    } catch (const DecodingError& error) {
        return error.description();
    }
    return QString();
}

QByteArray written(const json::Value& value)
{
    return json::write(value);
}

// Open enumerations --------------------------------------------------------

using Engine = CatalogSpeechModel::EnginePayload;

// One input for an open enumeration: value1 is the expected known case and value2 the expected raw
// string. Rows with fails set leave both absent, and the test does not look at them.
struct OpenCase {
    const char* name;
    const char* json;
    std::optional<Engine::Value1Payload> value1;
    std::optional<QString> value2;
    bool fails;
};

class OpenEnumerationReading : public ::testing::TestWithParam<OpenCase> { };

// A known string fills both members, while an unknown one fills value2 alone. Anything but a
// string matches neither alternative and must throw.
TEST_P(OpenEnumerationReading, triesTheKnownCaseAndTheRawString)
{
    const OpenCase& c = GetParam();
    if (c.fails) {
        // Caught here rather than through failureOf because reason and kind are compared
        // separately, not the combined description.
        try {
            (void)Engine::decode(json::parse(c.json));
            FAIL() << "read " << c.json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.reason(), QStringLiteral("The anyOf structure did not decode into any child schema."));
            EXPECT_EQ(error.kind(), DecodingError::Kind::valueNotFound);
        }
        return;
    }
    const Engine engine = Engine::decode(json::parse(c.json));
    EXPECT_EQ(engine.value1, c.value1);
    EXPECT_EQ(engine.value2, c.value2);
}

// "Parakeet" differs from the known "parakeet" only in its first letter and so must stay a raw
// string: matching is case-sensitive. Row names become part of the test names, so they must be
// unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OpenEnumerationReading,
    ::testing::Values(
        OpenCase { "known", R"("nemotron")", Engine::Value1Payload::nemotron, QStringLiteral("nemotron"), false },
        OpenCase { "unknown", R"("whisper")", std::nullopt, QStringLiteral("whisper"), false },
        OpenCase { "otherCase", R"("Parakeet")", std::nullopt, QStringLiteral("Parakeet"), false },
        OpenCase { "number", "5", std::nullopt, std::nullopt, true },
        OpenCase { "null", "null", std::nullopt, std::nullopt, true },
        OpenCase { "object", "{}", std::nullopt, std::nullopt, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenEnumerationWriting, writesTheKnownCaseElseTheRawString)
{
    // The two members disagree on purpose, which shows that value1 wins: "parakeet" is written and
    // "other" is dropped.
    const Engine both { Engine::Value1Payload::parakeet, QStringLiteral("other") };
    EXPECT_EQ(both.encode(), json::Value(QStringLiteral("parakeet")));
    const Engine raw { std::nullopt, QStringLiteral("whisper") };
    EXPECT_EQ(raw.encode(), json::Value(QStringLiteral("whisper")));
    // With neither member set the result is null, which decode refuses, as the "null" row above
    // shows. Such a value therefore does not survive a round trip.
    EXPECT_EQ(Engine {}.encode(), json::Value(json::Null {}));
    // Equality covers both members. This value has no value2, while decoding "parakeet" sets
    // value1 and value2, so a value built by hand equals a decoded one only if both are filled.
    const Engine known { Engine::Value1Payload::parakeet };
    EXPECT_NE(known, Engine::decode(json::parse(R"("parakeet")")));
}

// Free-form objects, optional and required keys, integers -----------------

struct RoundTrip {
    const char* name;
    const char* in;
    const char* out; // written compact after reading; empty: reading fails
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// messages, instead of the bytes of the struct.
void PrintTo(const RoundTrip& c, std::ostream* os)
{
    *os << c.name;
}

class FreeFormRoundTrip : public ::testing::TestWithParam<RoundTrip> { };

TEST_P(FreeFormRoundTrip, keepsEveryMemberAndReadsWholeNumbersAsIntegers)
{
    const RoundTrip& c = GetParam();
    // A first character of 0 means an empty string, the mark for rows that must not be readable.
    // For those only the presence of a failure is checked, not its wording.
    if (*c.out == 0) {
        EXPECT_FALSE(failureOf<FreeFormObject>(c.in).isEmpty());
        return;
    }
    EXPECT_EQ(written(FreeFormObject::decode(json::parse(c.in)).encode()), QByteArray(c.out));
}

// Doubles with a whole value become integers at any depth: 2.0 is written as 2, and 3e2 inside an
// array as 300. 1e19 is whole too, but exceeds the 64-bit maximum of about 9.22e18, so it stays a
// double and is written as 1e+19. A null member is data here and is kept.
INSTANTIATE_TEST_SUITE_P(Cases, FreeFormRoundTrip,
    ::testing::Values(RoundTrip { "wholeDouble", R"({"a":2.0})", R"({"a":2})" },
        RoundTrip { "nested", R"({"a":[1.0,{"b":3e2}]})", R"({"a":[1,{"b":300}]})" },
        RoundTrip { "fraction", R"({"a":2.5})", R"({"a":2.5})" },
        RoundTrip { "beyond64Bits", R"({"a":1e19})", R"({"a":1e+19})" },
        RoundTrip { "nullKept", R"({"a":null,"b":"x"})", R"({"a":null,"b":"x"})" }, RoundTrip { "empty", "{}", "{}" },
        RoundTrip { "notAnObject", "[1]", "" }),
    [](const auto& info) { return std::string(info.param.name); });

// The input holds a null "scope" and an unknown "x"; neither appears in the output. The four
// remaining keys come out sorted, not in the order they were read.
TEST(SchemaKeys, nullAndMissingOptionalsReadAsAbsentAndAreNotWrittenBack)
{
    const Tokens tokens = Tokens::decode(json::parse(
        R"({"access_token":"a","token_type":"Bearer","expires_in":60,"refresh_token":"r","scope":null,"x":1})"));
    EXPECT_FALSE(tokens.scope);
    EXPECT_EQ(written(tokens.encode()),
        QByteArray(R"({"access_token":"a","expires_in":60,"refresh_token":"r","token_type":"Bearer"})"));
}

// The description is the complete expected text: the key, a colon and the fault.
struct FailureCase {
    const char* name;
    const char* json;
    const char* description;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class TokensFailures : public ::testing::TestWithParam<FailureCase> { };

TEST_P(TokensFailures, nameTheKeyAndTheFault)
{
    EXPECT_EQ(failureOf<Tokens>(GetParam().json), QString::fromUtf8(GetParam().description));
}

// Missing and null required values have different messages. 9223372036854775808 is 2^63, one more
// than a signed 64-bit integer can hold; it is read as a floating-point number and so gets the
// same message as 1.5.
INSTANTIATE_TEST_SUITE_P(Cases, TokensFailures,
    ::testing::Values(FailureCase { "missingRefreshToken", R"({"access_token":"a","token_type":"b","expires_in":1})",
                          "refresh_token: required value is missing" },
        FailureCase { "nullRequired", R"({"access_token":null,"token_type":"b","expires_in":1,"refresh_token":"r"})",
            "access_token: required value is null" },
        FailureCase { "fractionalInteger",
            R"({"access_token":"a","token_type":"b","expires_in":1.5,"refresh_token":"r"})",
            "expires_in: expected a 64-bit integer, found a floating-point number" },
        FailureCase { "integerOutOfRange",
            R"({"access_token":"a","token_type":"b","expires_in":9223372036854775808,"refresh_token":"r"})",
            "expires_in: expected a 64-bit integer, found a floating-point number" }),
    [](const auto& info) { return std::string(info.param.name); });

// Forms and URI escaping --------------------------------------------------

TEST(UriEscaping, keepsUnreservedBytesAndEscapesTheRest)
{
    // Without a second argument a space becomes %20; "+" and "/" are escaped as %2B and %2F.
    EXPECT_EQ(uriEscaped(QStringLiteral("a b+c/d")), QByteArray("a%20b%2Bc%2Fd"));
    // Here a space becomes "+", so a literal "+" has to be written as %2B, or the two could not be
    // told apart.
    EXPECT_EQ(uriEscaped(QStringLiteral("a b+c/d"), Space::plus), QByteArray("a+b%2Bc%2Fd"));
    EXPECT_EQ(uriEscaped(QStringLiteral("Az09-._~")), QByteArray("Az09-._~"));
    // Escaping works on UTF-8 bytes, not characters: é is the two bytes C3 A9, and the newline is
    // 0A with its leading zero kept.
    EXPECT_EQ(uriEscaped(QStringLiteral("é\n")), QByteArray("%C3%A9%0A"));
    // A "+" stays a plus when unescaping, so this function does not undo the Space::plus form.
    EXPECT_EQ(uriUnescaped("a%20b%C3%A9+"), QStringLiteral("a bé+"));
    // Three inputs without a result: digits that are not hexadecimal, an escape cut off after one
    // digit, and a byte, FF, that cannot occur in UTF-8.
    EXPECT_EQ(uriUnescaped("%ZZ"), std::nullopt);
    EXPECT_EQ(uriUnescaped("ab%2"), std::nullopt);
    EXPECT_EQ(uriUnescaped("%FF"), std::nullopt);
}

TEST(FormBody, authorizationCodeGrantInKeyOrderWithEscapes)
{
    // The initialisers follow member order (grant type, client id, code, verifier, redirect URI,
    // refresh token), which differs from the sorted order of the body. In the body "c o+d&e=f"
    // turns into c+o%2Bd%26e%3Df, so its "&" and "=" cannot be taken for separators, and the
    // absent refresh token adds no key.
    const TokenRequest request { TokenRequest::GrantTypePayload::authorizationCode, QStringLiteral("hxvuddf-mnwyrpe"),
        QStringLiteral("c o+d&e=f"), QStringLiteral("v"), QStringLiteral("veltrin://auth/return"), std::nullopt };
    EXPECT_EQ(request.formEncoded(),
        QByteArray("client_id=hxvuddf-mnwyrpe&code=c+o%2Bd%26e%3Df&code_verifier=v&grant_type=authorization_code"
                   "&redirect_uri=veltrin%3A%2F%2Fauth%2Freturn"));
    const RevokeRequest revoke { QStringLiteral("rt"), RevokeRequest::TokenTypeHintPayload::refreshToken,
        QStringLiteral("id") };
    EXPECT_EQ(revoke.formEncoded(), QByteArray("client_id=id&token=rt&token_type_hint=refresh_token"));
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ((RevokeRequest { QStringLiteral("rt"), std::nullopt, QStringLiteral("id") }.formEncoded()),
        QByteArray("client_id=id&token=rt"));
}

TEST(FormBody, theJSONFormsUseTheSameKeysAndReadBack)
{
    const TokenRequest refresh { TokenRequest::GrantTypePayload::refreshToken, QStringLiteral("id"), std::nullopt,
        std::nullopt, std::nullopt, QStringLiteral("r t") };
    EXPECT_EQ(written(refresh.encode()),
        QByteArray(R"({"client_id":"id","grant_type":"refresh_token","refresh_token":"r t"})"));
    // Decodes the encoded value directly, without going through text.
    EXPECT_EQ(TokenRequest::decode(refresh.encode()), refresh);
    const TokenRequest code { TokenRequest::GrantTypePayload::authorizationCode, QStringLiteral("id"),
        QStringLiteral("c"), QStringLiteral("v"), QStringLiteral("u"), std::nullopt };
    EXPECT_EQ(written(code.encode()),
        QByteArray(
            R"({"client_id":"id","code":"c","code_verifier":"v","grant_type":"authorization_code","redirect_uri":"u"})"));
    EXPECT_EQ(TokenRequest::decode(code.encode()), code);
    const RevokeRequest revoke { QStringLiteral("rt"), RevokeRequest::TokenTypeHintPayload::accessToken,
        QStringLiteral("id") };
    EXPECT_EQ(
        written(revoke.encode()), QByteArray(R"({"client_id":"id","token":"rt","token_type_hint":"access_token"})"));
    EXPECT_EQ(RevokeRequest::decode(revoke.encode()), revoke);
}

TEST(ClosedEnumerations, listTheirCasesInOrderAndRefuseOtherStrings)
{
    EXPECT_EQ(TokenRequest::GrantTypePayload::allCases()[0], TokenRequest::GrantTypePayload::authorizationCode);
    EXPECT_EQ(RevokeRequest::TokenTypeHintPayload::allCases()[0], RevokeRequest::TokenTypeHintPayload::refreshToken);
    EXPECT_EQ(Sample::SourcePayload::from(QStringLiteral("Audio")), std::nullopt);
    // The first request leaves out the code, the second holds an empty one. An optional with an
    // empty string is still present, so the two must differ.
    const TokenRequest absentCode { TokenRequest::GrantTypePayload::refreshToken, QString() };
    const TokenRequest emptyCode { TokenRequest::GrantTypePayload::refreshToken, QString(), QString() };
    EXPECT_NE(absentCode, emptyCode);
}

// Schemas of the operations ------------------------------------------------

TEST(AccountSchemas, optionalMembersAreLeftOut)
{
    // Every Inviter member may be missing, so an empty object reads as a default-constructed
    // value.
    EXPECT_EQ(Inviter::decode(json::parse("{}")), Inviter {});
    const AttributionRequest onlyToken { QStringLiteral("t") };
    EXPECT_EQ(written(onlyToken.encode()), QByteArray(R"({"token":"t"})"));
    AttributionRequest::DataPayload data;
    data.pageUrl = QStringLiteral("https://veltrin.app/");
    data.fbclid = QStringLiteral("f");
    // The writer escapes "/" as "\/". JSON allows both spellings and they read as the same
    // character.
    EXPECT_EQ(written(data.encode()), QByteArray(R"({"fbclid":"f","pageUrl":"https:\/\/veltrin.app\/"})"));
}

TEST(ModelsSchema, readsTheMinimalAnswerAndWritesBackOnlyItsKeys)
{
    const char* minimal = R"({"audio":{"public":{"id":"audio/v3","url":"u"},"dataset":null},
        "video":{"public":{"id":"video/v4","url":"v"}},"format":{"id":"format/v1","url":"f"},"extra":true})";
    const Models models = Models::decode(json::parse(minimal));
    // public is a C++ keyword, so the member has an underscore that the JSON key lacks.
    EXPECT_EQ(models.audio._public.id, QStringLiteral("audio/v3"));
    EXPECT_FALSE(models.audio.dataset);
    EXPECT_FALSE(models.catalog);
    const json::Value encoded = models.encode();
    // Only audio, video and format remain: the unknown "extra" and the absent catalog are not
    // written.
    EXPECT_EQ(encoded.object()->size(), 3u);
    // The member name "_public" is not accepted as a key, so "public" counts as missing. The path
    // joins nested keys with dots, and only this first fault is reported although video and format
    // are missing too.
    EXPECT_EQ(failureOf<Models>(R"({"audio":{"_public":{"id":"a","url":"u"}}})"),
        QStringLiteral("audio.public: required value is missing"));
    EXPECT_EQ(failureOf<Catalog>(R"({"speech":[]})"), QStringLiteral("video: required value is missing"));
}

TEST(PersonalModelSchema, minimalReleaseAndReportFailures)
{
    const PersonalModel release
        = PersonalModel::decode(json::parse(R"({"id":"p1","status":"completed","progress":100,"url":null})"));
    EXPECT_EQ(release.status.value1, PersonalModel::StatusPayload::Value1Payload::completed);
    EXPECT_FALSE(release.url);
    EXPECT_EQ(written(release.encode()), QByteArray(R"({"id":"p1","progress":100,"status":"completed"})"));
    EXPECT_EQ(
        failureOf<PersonalModel>(R"({"id":"p1","status":"x"})"), QStringLiteral("progress: required value is missing"));
    EXPECT_EQ(failureOf<ModelReport>(
                  R"({"version":1,"baseWer":0.1,"wer":0.05,"trainHours":1,"examples":[],"vocabulary":[]})"),
        QStringLiteral("validHours: required value is missing"));
}

TEST(SampleSchemas, writeTracksWithoutWrappingAndInKeyOrder)
{
    // The three numbers differ so that a mix-up of recordedAt, durationMs and offsetMs would show
    // in the text.
    Sample sample { QStringLiteral("id"), 1, std::nullopt, 2, 3, Sample::SourcePayload::video, std::nullopt,
        std::nullopt, QStringLiteral("o") };
    EXPECT_EQ(written(sample.encode()),
        QByteArray(R"({"durationMs":2,"id":"id","offsetMs":3,"output":"o","recordedAt":1,"source":"video"})"));
    // The inner braces fill a struct held by AudioPayload. That layer exists only in C++: its
    // fields are written directly under "audio", and decode has to rebuild the layer for the
    // comparison below to hold.
    sample.audio = Sample::AudioPayload { { 10, QStringLiteral("h") } };
    const json::Value encoded = sample.encode();
    EXPECT_EQ(encoded.object()->at(QStringLiteral("audio")), json::parse(R"({"bytes":10,"sha256":"h"})"));
    EXPECT_EQ(Sample::decode(sample.encode()), sample);
    EXPECT_EQ(
        failureOf<Sample>(R"({"id":"i","recordedAt":1,"durationMs":1,"offsetMs":1,"source":"Audio","output":""})"),
        QStringLiteral("source: not one of the known values"));
    const SampleStatus status
        = SampleStatus::decode(json::parse(R"({"status":"uploaded","uploads":[{"track":"mouth","url":"u"}]})"));
    EXPECT_EQ(status.status.value1, SampleStatus::StatusPayload::Value1Payload::uploaded);
    // The track is an open enumeration, so the unknown "mouth" is kept as a raw string, whereas
    // the closed source enumeration above refuses "Audio".
    EXPECT_EQ(status.uploads[0].track.value2, QStringLiteral("mouth"));
    EXPECT_FALSE(status.uploads[0].track.value1);
    EXPECT_EQ(failureOf<SampleStatus>(R"({"status":"pending"})"), QStringLiteral("uploads: required value is missing"));
}

} // namespace
