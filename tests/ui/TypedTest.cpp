/*
 * Checks the typed readers that take a value out of a QVariantMap only if it has the requested
 * class, and the filters that do the same for lists and widgets. A missing key, a null and a value
 * of another class give the same empty result: an invalid QVariant, an empty optional or a null
 * pointer, depending on the reader. No reader converts between texts and numbers. Several tests
 * share the map from sample(), which is parsed from JSON so that its values have the types real
 * answers have.
 */
#include "TestSupport.h"

#include "base/FreeFunctions.h"
#include "base/Typed.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QRectF>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace inkora;

namespace {

// A parsed server answer with one value of every kind, nulls included.
QVariantMap sample()
{
    return JsonObject(R"({"s": "text", "one": "1", "n": 3, "f": 0.0, "t": true, "z": 0,
                          "null": null, "d": {"k": 1}, "a": [1, "x", [2], {"m": null}]})")
        .toMap();
}

} // namespace

TEST(Typed, MissingNullAndOtherClassesReadAsNothing)
{
    const QVariantMap m = sample();
    ASSERT_FALSE(m.isEmpty());
    // The key must be present with a null value; otherwise the checks below would merely repeat
    // the case of a missing key.
    ASSERT_TRUE(m.contains(QStringLiteral("null")));

    // The JSON null reads as nothing from every reader, the untyped one too.
    EXPECT_FALSE(objectForKeyNil(m, QStringLiteral("null")).isValid());
    EXPECT_FALSE(stringForKeyNil(m, QStringLiteral("null")));
    EXPECT_FALSE(numberForKeyNil(m, QStringLiteral("null")).isValid());
    EXPECT_FALSE(dictionaryForKeyNil(m, QStringLiteral("null")));
    EXPECT_FALSE(arrayForKeyNil(m, QStringLiteral("null")));
    EXPECT_FALSE(objectForKeyNil(m, QStringLiteral("missing")).isValid());

    // Class tests: a number is not a text and a numeric text is not a number.
    EXPECT_FALSE(stringForKeyNil(m, QStringLiteral("n")));
    // "one" holds the text "1", which QVariant could convert to a number; the reader tests the
    // stored type instead.
    EXPECT_FALSE(numberForKeyNil(m, QStringLiteral("one")).isValid());
    EXPECT_FALSE(dictionaryForKeyNil(m, QStringLiteral("a")));
    EXPECT_FALSE(arrayForKeyNil(m, QStringLiteral("d")));

    // value_or() keeps a failed read from being dereferenced: the test then fails on the
    // comparison.
    EXPECT_EQ(stringForKeyNil(m, QStringLiteral("s")).value_or(QString()), QStringLiteral("text"));
    EXPECT_EQ(numberForKeyNil(m, QStringLiteral("n")).toInt(), 3);
    EXPECT_TRUE(numberForKeyNil(m, QStringLiteral("t")).isValid()); // a boolean is a number
    EXPECT_EQ(dictionaryForKeyNil(m, QStringLiteral("d"))->value(QStringLiteral("k")).toInt(), 1);
    EXPECT_EQ(arrayForKeyNil(m, QStringLiteral("a"))->size(), 4);
    EXPECT_EQ(objectForKeyNil(m, QStringLiteral("n")).toInt(), 3);

    // An empty text is still a text, not nothing.
    const QVariantMap empty{{QStringLiteral("e"), QString()}};
    // A null QString is still stored as a string, so the optional is filled and holds an empty
    // text.
    ASSERT_TRUE(stringForKeyNil(empty, QStringLiteral("e")));
    EXPECT_TRUE(stringForKeyNil(empty, QStringLiteral("e"))->isEmpty());
}

TEST(Typed, RelatedContainerTypesCountAsTheirClass)
{
    // Holds types that JSON parsing does not give in sample() but code may put in a map. A hash
    // must read as a dictionary, a string list as an array, and both int and float as numbers.
    const QVariantMap m{{QStringLiteral("hash"), QVariantHash{{QStringLiteral("k"), 2}}},
                        {QStringLiteral("strings"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
                        {QStringLiteral("int"), 5},
                        {QStringLiteral("float"), 1.5f},
                        {QStringLiteral("bytes"), QByteArray("x")},
                        {QStringLiteral("date"), QDateTime::currentDateTimeUtc()}};
    EXPECT_EQ(dictionaryForKeyNil(m, QStringLiteral("hash"))->value(QStringLiteral("k")).toInt(), 2);
    EXPECT_EQ(arrayForKeyNil(m, QStringLiteral("strings"))->size(), 2);
    EXPECT_TRUE(numberForKeyNil(m, QStringLiteral("int")).isValid());
    EXPECT_TRUE(numberForKeyNil(m, QStringLiteral("float")).isValid());
    EXPECT_FALSE(stringForKeyNil(m, QStringLiteral("bytes"))); // data is not text
    // Data and dates have no reader of their own here; the class is passed to objectForKeyNil()
    // instead.
    EXPECT_TRUE(objectForKeyNil(m, QStringLiteral("bytes"), ValueClass::Data).isValid());
    EXPECT_TRUE(objectForKeyNil(m, QStringLiteral("date"), ValueClass::Date).isValid());
    EXPECT_FALSE(objectForKeyNil(m, QStringLiteral("date"), ValueClass::Number).isValid());
}

TEST(Typed, BoolForKeyUsesOnlyNumbers)
{
    const QVariantMap m = sample();
    const QVariantMap yes{{QStringLiteral("y"), QStringLiteral("YES")}, {QStringLiteral("half"), 0.5}};
    EXPECT_TRUE(boolForKey(m, QStringLiteral("missing"), true));
    EXPECT_FALSE(boolForKey(m, QStringLiteral("missing"), false));
    // The key exists, but a null counts as absent, so the default is returned.
    EXPECT_TRUE(boolForKey(m, QStringLiteral("null"), true));
    EXPECT_TRUE(boolForKey(yes, QStringLiteral("y"), true));   // a text is not a number: the default
    EXPECT_FALSE(boolForKey(yes, QStringLiteral("y"), false));
    EXPECT_FALSE(boolForKey(m, QStringLiteral("z"), true));    // the number 0 whatever the default
    EXPECT_FALSE(boolForKey(m, QStringLiteral("f"), true));
    EXPECT_TRUE(boolForKey(m, QStringLiteral("n"), false));
    EXPECT_TRUE(boolForKey(m, QStringLiteral("t"), false));
    // 0.5 is true: the number is compared with zero and not first cut to an integer, which would
    // make it false.
    EXPECT_TRUE(boolForKey(yes, QStringLiteral("half"), false));
}

TEST(Typed, ListsAreFilteredByClassInOrder)
{
    // The elements are 1, "x", [2] and {"m": null}, one of each class, so every filter below must
    // find exactly one. The list is copied out, since the map it comes from is a temporary.
    const QVariantList a = *arrayForKeyNil(sample(), QStringLiteral("a"));
    const QVariantList numbers = objectsWithClass(a, ValueClass::Number);
    ASSERT_EQ(numbers.size(), 1);
    EXPECT_EQ(numbers[0].toInt(), 1);
    // Asking a list for lists gives its elements that are lists, never the list itself.
    const QVariantList lists = as(a, ValueClass::Array);
    ASSERT_EQ(lists.size(), 1);
    // The nested list comes back whole as one element; its content is not merged into the result.
    EXPECT_EQ(lists[0].toList().value(0).toInt(), 2);
    // A list wrapped in a QVariant is filtered in the same way, and the result is again a list
    // inside a QVariant.
    EXPECT_EQ(as(QVariant(a), ValueClass::Dictionary).toList().size(), 1);
    EXPECT_TRUE(objectsWithClass(QVariantList(), ValueClass::String).isEmpty());

    // Single values.
    EXPECT_FALSE(as(QVariant(), ValueClass::String).isValid());
    // A QVariant made from nullptr is itself valid, so checking isValid() on the input would not
    // be enough to catch it.
    EXPECT_FALSE(as(QVariant::fromValue(nullptr), ValueClass::String).isValid());
    EXPECT_EQ(as(QVariant(QStringLiteral("x")), ValueClass::String).toString(), QStringLiteral("x"));
    EXPECT_FALSE(as(QVariant(QStringLiteral("x")), ValueClass::Number).isValid());
}

TEST(Typed, ViewsAreFilteredByClassWithSubclassesCounting)
{
    // Owns the three widgets below, which are deleted along with it at the end of the test.
    QWidget parent;
    auto* label = new QLabel(&parent);
    auto* button = new QPushButton(&parent);
    auto* plain = new QWidget(&parent);
    // The null entry checks that the filters skip it instead of testing its class.
    const QList<QWidget*> views{plain, label, button, nullptr};

    const QList<QLabel*> labels = as<QLabel>(views);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0], label);
    EXPECT_EQ(objectsWithClass<QWidget>(views).size(), 3); // subclasses count; nullptr does not
    // The filter takes a std::vector as well as a QList; the push button matches through its base
    // class.
    EXPECT_EQ(objectsWithClass<QAbstractButton>(std::vector<QWidget*>{label, button}).size(), 1u);

    // For a single pointer the result is the same object under the requested type, or null if the
    // class does not match or the input is null.
    EXPECT_EQ(as<QLabel>(static_cast<QWidget*>(label)), label);
    EXPECT_EQ(as<QLabel>(static_cast<QWidget*>(button)), nullptr);
    EXPECT_EQ(as<QLabel>(static_cast<QWidget*>(nullptr)), nullptr);

    // An anchor dictionary: the view and the boxed rectangle, each class-tested.
    const QVariantMap anchor{{QStringLiteral("View"), QVariant::fromValue<QWidget*>(button)},
                             {QStringLiteral("Rect"), QRectF(1, 2, 3, 4)},
                             {QStringLiteral("Text"), QStringLiteral("not a view")}};
    EXPECT_EQ(objectForKeyNil<QWidget>(anchor, QStringLiteral("View")), button);
    EXPECT_EQ(objectForKeyNil<QAbstractButton>(anchor, QStringLiteral("View")), button);
    EXPECT_EQ(objectForKeyNil<QLabel>(anchor, QStringLiteral("View")), nullptr);
    EXPECT_EQ(objectForKeyNil<QWidget>(anchor, QStringLiteral("Text")), nullptr);
    // The reader returns an optional, and an empty one would not equal the rectangle, so this
    // checks both presence and value.
    EXPECT_EQ(valueForKeyNil<QRectF>(anchor, QStringLiteral("Rect")), QRectF(1, 2, 3, 4));
    EXPECT_FALSE(valueForKeyNil<QRectF>(anchor, QStringLiteral("View")));
}
