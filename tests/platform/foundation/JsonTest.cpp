/*
 * Pins down which texts the JSON reader accepts, which QVariant type each JSON kind becomes, and
 * which QVariants the writer takes. An invalid QVariant is the reader's sign of failure, and a
 * result that tests false is the writer's. Where the value matters more than its spelling, written
 * text goes back through the reader. The last test runs both directions while a ScopedCommaLocale
 * object is alive.
 */
#include "TestSupport.h"

#include "platform/foundation/Json.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace inkora::platform;

TEST(Json, ReadsObjectsAndArraysOnly)
{
    struct Case {
        QByteArray text;
        bool ok;
    };
    // The case with a NUL passes its length of 9 explicitly: a bare literal would end at the \0
    // and leave the valid 7-byte {"a":1}. 1e400 is valid JSON grammar but exceeds the range of a
    // double.
    const Case cases[] = {
        {"{}", true},
        {"[]", true},
        {"\xEF\xBB\xBF{\"a\":1}", true}, // a byte-order mark is accepted
        {"{\"a\":\"\\/\"}", true},
        {"", false},
        {"3", false},
        {"\"text\"", false},
        {"null", false},
        {"true", false},
        {"{not json", false},
        {"{} trailing", false},
        {"{\"a\": NaN}", false},
        {"{\"a\": 1e400}", false},
        {"{\"a\": \"\xff\"}", false}, // not UTF-8
        {QByteArray("{\"a\":1}\0{", 9), false},
        {QByteArray(100000, '['), false}, // nesting far too deep: an error, not a crash
    };
    for (const Case& c : cases) {
        // Cut to 40 bytes so that a failure on the 100000-byte case stays readable.
        SCOPED_TRACE(c.text.left(40).toStdString());
        EXPECT_EQ(Json::read(c.text).isValid(), c.ok);
    }
}

TEST(Json, ValuesKeepTheirKinds)
{
    const QVariantMap m = Json::read(R"({"s":"a\/b","i":9007199254740993,"d":0.5,"t":true,"f":false,"n":null,
                                         "big":123456789012345678901234,"a":[1,[2]],"o":{"k":{}}})")
                              .toMap();
    EXPECT_EQ(m.value(QStringLiteral("s")).toString(), QStringLiteral("a/b"));
    EXPECT_EQ(m.value(QStringLiteral("i")).typeId(), QMetaType::LongLong);
    // A detour through double would give 9007199254740992.
    EXPECT_EQ(m.value(QStringLiteral("i")).toLongLong(), 9007199254740993LL); // exact beyond 2^53
    EXPECT_EQ(m.value(QStringLiteral("d")).typeId(), QMetaType::Double);
    EXPECT_EQ(m.value(QStringLiteral("t")).typeId(), QMetaType::Bool);
    EXPECT_EQ(m.value(QStringLiteral("f")).typeId(), QMetaType::Bool);
    // value() also gives a null QVariant for a missing key, so presence is checked apart from the
    // type.
    EXPECT_TRUE(m.contains(QStringLiteral("n")));
    EXPECT_EQ(m.value(QStringLiteral("n")).typeId(), QMetaType::Nullptr);
    // Too large for a 64-bit integer, so it falls back to double and loses digits.
    EXPECT_EQ(m.value(QStringLiteral("big")).typeId(), QMetaType::Double);
    EXPECT_EQ(m.value(QStringLiteral("a")).toList().value(1).toList().value(0).toInt(), 2);
    EXPECT_EQ(m.value(QStringLiteral("o")).toMap().value(QStringLiteral("k")).typeId(), QMetaType::QVariantMap);
}

TEST(Json, WritesOnlyWhatJsonCanHold)
{
    const QVariantMap good{{QStringLiteral("s"), QStringLiteral("é\"\n")},
                           {QStringLiteral("n"), QVariant::fromValue(nullptr)},
                           {QStringLiteral("h"), QVariantHash{{QStringLiteral("k"), 1}}},
                           {QStringLiteral("l"), QStringList{QStringLiteral("x")}},
                           {QStringLiteral("f"), 0.1f}};
    const auto text = Json::write(good);
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->contains('\n')); // compact
    // Widened to double, 0.1f would print as 0.10000000149011612. The comma in the search text
    // rules that out; one follows because "f" sorts first among the map's keys.
    EXPECT_TRUE(text->contains("\"f\":0.1,")) << text->toStdString(); // a float by its shortest text
    EXPECT_EQ(Json::read(*text).toMap().value(QStringLiteral("h")).toMap().value(QStringLiteral("k")).toInt(), 1);
    EXPECT_EQ(Json::read(*text).toMap().value(QStringLiteral("s")).toString(), QStringLiteral("é\"\n"));
    EXPECT_TRUE(Json::write(QVariantList{1, 2})); // a list at the top

    // JSON null has to be asked for with nullptr, as in the map above; an invalid QVariant is
    // refused both at the top and inside a map. The infinity sits two lists deep, so the check has
    // to reach nested values.
    const QVariant bad[] = {
        QVariant(QStringLiteral("bare text")),
        QVariant(3),
        QVariant(),
        QVariant(QVariantMap{{QStringLiteral("date"), QDateTime::currentDateTimeUtc()}}),
        QVariant(QVariantMap{{QStringLiteral("bytes"), QByteArray("x")}}),
        QVariant(QVariantList{std::numeric_limits<double>::quiet_NaN()}),
        QVariant(QVariantList{QVariantList{std::numeric_limits<double>::infinity()}}),
        QVariant(QVariantMap{{QStringLiteral("nothing"), QVariant()}}),
    };
    for (const QVariant& v : bad)
        EXPECT_FALSE(Json::write(v)) << v.typeName();
}

TEST(Json, NumbersIgnoreTheProcessLocale)
{
    // Must be alive for both the write and the read. The numbers used are exact in binary, so a
    // mismatch points to formatting or parsing and not to rounding.
    inkora::test::ScopedCommaLocale comma;
    const auto text = Json::write(QVariantList{0.5, 1.25f, -3});
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, QByteArray("[0.5,1.25,-3]"));
    EXPECT_DOUBLE_EQ(Json::read("[2.75]").toList().value(0).toDouble(), 2.75);
}
