#pragma once
// Nil-safe, class-tested reading of values out of parsed JSON, property
// dictionaries and lists of views. A missing key, a JSON null or a value of
// another class reads as "nothing" (an invalid QVariant, an empty optional or a
// null pointer), never as a wrong object.
//
// Value classes and their members ("subclasses count"):
//   String      QString
//   Number      bool and every integer and floating-point type (a boolean is a number)
//   Dictionary  QVariantMap, QVariantHash
//   Array       QVariantList, QStringList
//   Data        QByteArray
//   Date        QDateTime
// The null object is QVariant::fromValue(nullptr) (what Json reads for null);
// an invalid QVariant is an absent value. Neither belongs to any class.
//
// Mutable and immutable containers are one type each in C++ (a QVariantMap is
// both), so the mutable-class tests collapse into the plain ones; there are no
// set readers, since QVariant has no set type.
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <type_traits>
#include <vector>

class QObject;

namespace inkora {

enum class ValueClass { String, Number, Dictionary, Array, Data, Date };

// True for an invalid QVariant and for the null object.
bool isNil(const QVariant& value);
// True when the value is of the class (subclasses count); never for nil.
bool isKindOf(const QVariant& value, ValueClass cls);

// --- dictionaries ---------------------------------------------------------

// The value for the key; invalid when absent or the null object. No class test.
QVariant objectForKeyNil(const QVariantMap& map, const QString& key);
// The value when present, not null and of the class; otherwise invalid.
QVariant objectForKeyNil(const QVariantMap& map, const QString& key, ValueClass cls);
std::optional<QString> stringForKeyNil(const QVariantMap& map, const QString& key);
// A number (booleans included), or an invalid QVariant.
QVariant numberForKeyNil(const QVariantMap& map, const QString& key);
std::optional<QVariantMap> dictionaryForKeyNil(const QVariantMap& map, const QString& key);
std::optional<QVariantList> arrayForKeyNil(const QVariantMap& map, const QString& key);
// The boolean value of the number under the key (non-zero is true); the default
// when numberForKeyNil gives nothing (missing, null, text such as "YES").
bool boolForKey(const QVariantMap& map, const QString& key, bool defaultValue);

// A value of exactly the registered type T (QRectF, QPointF, QColor, ...), or nothing.
template <class T>
std::optional<T> valueForKeyNil(const QVariantMap& map, const QString& key)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd() || it->typeId() != QMetaType::fromType<T>().id())
        return std::nullopt;
    return it->template value<T>();
}

// A QObject-derived pointer stored in the map (QVariant::fromValue(widget)) when
// it points to a T or a subclass of T; otherwise nullptr.
template <class T>
T* objectForKeyNil(const QVariantMap& map, const QString& key)
{
    static_assert(std::is_base_of_v<QObject, T>, "objectForKeyNil<T> reads QObject-derived pointers");
    const auto it = map.constFind(key);
    if (it == map.constEnd() || !(it->metaType().flags() & QMetaType::PointerToQObject))
        return nullptr;
    return dynamic_cast<T*>(it->template value<QObject*>());
}

// --- lists ---------------------------------------------------------------

// A new list (reserved to the input's size) of the elements of the class, in order.
QVariantList objectsWithClass(const QVariantList& list, ValueClass cls);
inline QVariantList as(const QVariantList& list, ValueClass cls) { return objectsWithClass(list, cls); }

// Elements that are a T or a subclass of T, in order (views filtered by class).
template <class T, class U>
QList<T*> objectsWithClass(const QList<U*>& list)
{
    QList<T*> out;
    out.reserve(list.size());
    for (U* e : list)
        if (T* t = dynamic_cast<T*>(e))
            out.append(t);
    return out;
}
template <class T, class U>
QList<T*> as(const QList<U*>& list)
{
    return objectsWithClass<T>(list);
}
template <class T, class U>
std::vector<T*> objectsWithClass(const std::vector<U*>& list)
{
    std::vector<T*> out;
    out.reserve(list.size());
    for (U* e : list)
        if (T* t = dynamic_cast<T*>(e))
            out.push_back(t);
    return out;
}
template <class T, class U>
std::vector<T*> as(const std::vector<U*>& list)
{
    return objectsWithClass<T>(list);
}

// --- single objects ------------------------------------------------------

// The object when it is a T or a subclass of T, else nullptr (nullptr for nullptr).
template <class T, class U>
T* as(U* object)
{
    return dynamic_cast<T*>(object);
}
// The value when it is of the class, else invalid. A value holding a list is
// filtered like a list: its elements of the class, never the list itself.
QVariant as(const QVariant& value, ValueClass cls);

} // namespace inkora
