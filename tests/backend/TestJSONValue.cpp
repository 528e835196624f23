#include "core/JSONValue.h"
#include "core/TextLimit.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Parses `{"v": <json>}` the way a server reply is parsed and returns v.
QJsonValue parsed(const char* json)
{
    // The literal carries its own quotes: the text 42 is passed as "\"42\"", the number as "42". A
    // malformed literal makes the whole document null, so v comes back undefined, and a row
    // expecting nullopt would still pass.
    const QByteArray doc = QByteArray("{\"v\":") + json + "}";
    return QJsonDocument::fromJson(doc).object().value(QStringLiteral("v"));
}

// Looking up a missing key gives an undefined QJsonValue, which is a different type from JSON
// null, so both are tested.
const QJsonValue absent = QJsonObject().value(QStringLiteral("missing"));

struct IntCase {
    const char* json;
    // nullopt means the value must be refused, which is not the same as reading 0.
    std::optional<std::int64_t> expected;
};

TEST(JSONValueTest, IntReadsNumbersAndStrictNumericText)
{
    // Numbers lose their fraction toward zero, so -42.9 gives -42, not -43. Text is stricter: an
    // optional sign and ASCII digits, nothing else, so "42.0" is refused although 42.9 is accepted
    // as a number. The largest value must not pass through a double, which would round
    // 9223372036854775807 up to 2^63, one past the maximum.
    const IntCase cases[] = {
        {"42", 42},
        {"\"42\"", 42},
        {"\"+42\"", 42},
        {"\"0042\"", 42},
        {"\"-42\"", -42},
        {"42.9", 42},
        {"-42.9", -42},
        {"true", 1},
        {"false", 0},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"\"9223372036854775807\"", std::numeric_limits<std::int64_t>::max()},
        {"\"-9223372036854775808\"", std::numeric_limits<std::int64_t>::min()},
        {"\" 42\"", std::nullopt},
        {"\"42 \"", std::nullopt},
        {"\"42.0\"", std::nullopt},
        {"\"4e2\"", std::nullopt},
        {"\"\"", std::nullopt},
        {"\"-\"", std::nullopt},
        {"\"+\"", std::nullopt},
        {"\"9223372036854775808\"", std::nullopt},
        {"\"\\u0664\\u0662\"", std::nullopt}, // Arabic-Indic digits
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {"{\"a\":1}", std::nullopt},
        {"1e300", std::nullopt},
    };
    for (const auto& c : cases) {
        // Every row fails at the same source line, so the trace is what tells which literal was
        // wrong.
        SCOPED_TRACE(c.json);
        EXPECT_EQ(JSONValue::toInt(parsed(c.json)), c.expected);
    }
    EXPECT_EQ(JSONValue::toInt(absent), std::nullopt);
    EXPECT_EQ(JSONValue::toInt(QJsonValue(qint64(7))), 7); // stored by the program itself
}

TEST(JSONValueTest, DoubleReadsLikeStrtodInTheCLocale)
{
    // Text must be consumed whole: "12,50" gives 0.0, not 12. A refused value and a real zero look
    // the same here; toAmount is the converter that tells them apart.
    const std::pair<const char*, double> cases[] = {
        {"\"12.50\"", 12.5},
        {"\"1e3\"", 1000.0},
        {"\"-3.25\"", -3.25},
        {"\"+2\"", 2.0},
        {"12.75", 12.75},
        {"7", 7.0},
        {"true", 1.0},
        {"false", 0.0},
        {"\"12,50\"", 0.0},
        {"\" 12.5\"", 0.0},
        {"\"12.5 \"", 0.0},
        {"\"\\t12.5\"", 0.0},
        {"\"\"", 0.0},
        {"\"abc\"", 0.0},
        {"null", 0.0},
        {"[1]", 0.0},
        // strtod reads these, but none is a finite decimal amount.
        {"\"nan\"", 0.0},
        {"\"NaN\"", 0.0},
        {"\"inf\"", 0.0},
        {"\"-Infinity\"", 0.0},
        {"\"1e400\"", 0.0},
        {"\"-1e400\"", 0.0},
        {"\"0x10\"", 0.0},
        {"\"0X1p3\"", 0.0},
        {"1e400", 0.0},
    };
    for (const auto& [json, expected] : cases) {
        SCOPED_TRACE(json);
        EXPECT_DOUBLE_EQ(JSONValue::toDouble(parsed(json)), expected);
    }
    EXPECT_DOUBLE_EQ(JSONValue::toDouble(absent), 0.0);
}

// An amount the server did not give, or gave beyond what money can be, is
// absent: never 0, never a made-up figure.
TEST(JSONValueTest, AmountIsAbsentWhenNotGivenOrBeyondMoney)
{
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"\"12.50\"", 12.5},      {"12.75", 12.75},           {"-3", -3.0},           {"\"0\"", 0.0},
        {"0", 0.0},               {"1e15", 1e15},             {"null", std::nullopt}, {"\"\"", std::nullopt},
        {"\"NaN\"", std::nullopt}, {"\"Infinity\"", std::nullopt}, {"\"1e308\"", std::nullopt},
        {"-1e300", std::nullopt}, {"\"-1e20\"", std::nullopt}, {"\"doce\"", std::nullopt},
        {"true", std::nullopt},   {"[1]", std::nullopt},
    };
    for (const auto& [json, expected] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(JSONValue::toAmount(parsed(json)), expected);
    }
    EXPECT_EQ(JSONValue::toAmount(absent), std::nullopt);
}

TEST(JSONValueTest, StringGivesTextAndNumberDigits)
{
    // Whole numbers lose their decimal part, so 12.0 becomes "12", and booleans become "1" and
    // "0", matching what toInt reads from them.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"\"abc\"", QStringLiteral("abc")},
        {"\" padded \"", QStringLiteral(" padded ")},
        {"\"\"", QString()},
        {"12", QStringLiteral("12")},
        {"-12", QStringLiteral("-12")},
        {"12.0", QStringLiteral("12")},
        {"12.5", QStringLiteral("12.5")},
        {"true", QStringLiteral("1")},
        {"false", QStringLiteral("0")},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto& [json, expected] : cases) {
        SCOPED_TRACE(json);
        const auto got = JSONValue::toString(parsed(json));
        // Must stop the test on a mismatch, since the comparison below would otherwise dereference
        // an empty optional.
        ASSERT_EQ(got.has_value(), expected.has_value());
        if (expected) {
            EXPECT_EQ(*got, *expected);
        }
    }
    EXPECT_FALSE(JSONValue::toString(absent).has_value());
    // An empty text stays a present, empty text.
    EXPECT_TRUE(JSONValue::toString(parsed("\"\"")).has_value());
}

TEST(JSONValueTest, BoolReadsFlagsAndWords)
{
    // Case is ignored in words but spaces are not trimmed. The number 2 counts as true while the
    // text "2" is refused, and 0.5 is neither.
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"true", true},
        {"false", false},
        {"\"yes\"", true},
        {"\"YES\"", true},
        {"\"True\"", true},
        {"\"1\"", true},
        {"\"no\"", false},
        {"\"FALSE\"", false},
        {"\"0\"", false},
        {"\"si\"", std::nullopt},
        {"\" true\"", std::nullopt},
        {"\"2\"", std::nullopt},
        {"2", true},
        {"0", false},
        {"1.0", true},
        {"0.5", std::nullopt},
        {"null", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto& [json, expected] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(JSONValue::toBool(parsed(json)), expected);
    }
    EXPECT_EQ(JSONValue::toBool(absent), std::nullopt);
}

TEST(JSONValueTest, ArrayKeepsOnlyDictionariesInOrder)
{
    // Other elements are dropped, not turned into empty objects, so positions shift: the object
    // with id 2 is fourth in the source and second in the result.
    const auto mixed = JSONValue::toArray(parsed(R"([{"id":1}, 3, "x", {"id":2}, null, [4]])"));
    ASSERT_EQ(mixed.size(), 2);
    EXPECT_EQ(mixed[0].value(QStringLiteral("id")).toInt(), 1);
    EXPECT_EQ(mixed[1].value(QStringLiteral("id")).toInt(), 2);

    EXPECT_TRUE(JSONValue::toArray(absent).isEmpty());
    // A lone object is not wrapped into a list of one.
    EXPECT_TRUE(JSONValue::toArray(parsed(R"({"id":1})")).isEmpty());
    EXPECT_TRUE(JSONValue::toArray(parsed("\"text\"")).isEmpty());
    EXPECT_TRUE(JSONValue::toArray(parsed("3")).isEmpty());
    EXPECT_TRUE(JSONValue::toArray(parsed("null")).isEmpty());
}

} // namespace

// What the program keeps of a record: every text within the bound, nested
// ones too, the rest of the record as it came; a record without a longer
// text is the same record.
TEST(JSONValueTest, KeptTextsCutsEveryLongTextOfARecord)
{
    const qsizetype most = TextLimit::kMostKept;
    // Five units over the bound, counted in UTF-16 units as QString does.
    const QString longNote = QStringLiteral("Nota ") + QString(most, QLatin1Char('x'));
    // A surrogate pair across the bound is never split.
    const QString pairAtTheEnd = QString(most - 1, QLatin1Char('y')) + QStringLiteral("\U0001F600z");
    const QJsonObject record{{"id", 7},
                             {"additional_notes", longNote},
                             {"staff_note", pairAtTheEnd},
                             {"invoice_no", "F-7"},
                             {"sell_lines", QJsonArray{QJsonObject{{"product_name", longNote}, {"quantity", 2}}, 3}},
                             {"location", QJsonObject{{"name", "Centro"}}}};
    const QJsonObject kept = JSONValue::keptTexts(record);
    // The ellipsis comes on top of the bound, so a cut text holds most + 1 units.
    EXPECT_EQ(kept.value("additional_notes").toString(), longNote.left(most) + QChar(0x2026));
    // The emoji takes the units at most - 1 and most, so a plain cut would keep half of it. The
    // whole pair goes instead, leaving most - 1 letters and the ellipsis.
    EXPECT_EQ(kept.value("staff_note").toString(), pairAtTheEnd.left(most - 1) + QChar(0x2026));
    const QJsonArray lines = kept.value("sell_lines").toArray();
    // The bare 3 stays in the array, whereas toArray would drop it.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0).toObject().value("product_name").toString().size(), most + 1);
    EXPECT_EQ(lines.at(0).toObject().value("quantity").toInt(), 2);
    EXPECT_EQ(lines.at(1).toInt(), 3);
    for (const char* key : {"id", "invoice_no", "location"})
        EXPECT_EQ(kept.value(QLatin1String(key)), record.value(QLatin1String(key))) << key;

    // Exactly at the bound, so it must come back uncut and without an ellipsis.
    const QJsonObject shortRecord{{"id", 8}, {"additional_notes", QString(most, QLatin1Char('n'))}};
    EXPECT_EQ(JSONValue::keptTexts(shortRecord), shortRecord);
}
