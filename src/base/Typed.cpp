/*
 * Reads values out of variant maps and lists by testing their stored type first, so that a
 * mismatch gives nothing instead of a converted value. isKindOf holds the one table of which
 * stored types belong to which class; the dictionary readers and the list filter go through it,
 * and the typed readers convert only after it has agreed.
 */
#include "base/Typed.h"

namespace inkora {

bool isNil(const QVariant& value)
{
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

bool isKindOf(const QVariant& value, ValueClass cls)
{
    const int t = value.typeId();
    switch (cls) {
    case ValueClass::String:
        return t == QMetaType::QString;
    case ValueClass::Number:
        switch (t) {
        case QMetaType::Bool:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Float:
        case QMetaType::Double:
            return true;
        default:
            return false;
        }
    case ValueClass::Dictionary:
        // The hash form counts too, so dictionaryForKeyNil may have to convert: its toMap call
        // turns a hash into a map.
        return t == QMetaType::QVariantMap || t == QMetaType::QVariantHash;
    case ValueClass::Array:
        return t == QMetaType::QVariantList || t == QMetaType::QStringList;
    case ValueClass::Data:
        return t == QMetaType::QByteArray;
    case ValueClass::Date:
        return t == QMetaType::QDateTime;
    }
    return false;
}

QVariant objectForKeyNil(const QVariantMap& map, const QString& key)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd() || isNil(*it))
        return {};
    return *it;
}

QVariant objectForKeyNil(const QVariantMap& map, const QString& key, ValueClass cls)
{
    // No separate isNil test is needed, since neither form of nil matches a type in isKindOf.
    const auto it = map.constFind(key);
    if (it == map.constEnd() || !isKindOf(*it, cls))
        return {};
    return *it;
}

std::optional<QString> stringForKeyNil(const QVariantMap& map, const QString& key)
{
    // An empty text that is present comes back as an engaged optional, which keeps it distinct
    // from a missing key.
    const QVariant v = objectForKeyNil(map, key, ValueClass::String);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

QVariant numberForKeyNil(const QVariantMap& map, const QString& key)
{
    return objectForKeyNil(map, key, ValueClass::Number);
}

std::optional<QVariantMap> dictionaryForKeyNil(const QVariantMap& map, const QString& key)
{
    const QVariant v = objectForKeyNil(map, key, ValueClass::Dictionary);
    if (!v.isValid())
        return std::nullopt;
    return v.toMap();
}

std::optional<QVariantList> arrayForKeyNil(const QVariantMap& map, const QString& key)
{
    const QVariant v = objectForKeyNil(map, key, ValueClass::Array);
    if (!v.isValid())
        return std::nullopt;
    return v.toList();
}

bool boolForKey(const QVariantMap& map, const QString& key, bool defaultValue)
{
    const QVariant n = numberForKeyNil(map, key);
    if (!n.isValid())
        return defaultValue;
    // Compared with zero directly, so 0.5 reads as true, and so does NaN, which differs from every
    // number.
    if (n.typeId() == QMetaType::Float || n.typeId() == QMetaType::Double)
        return n.toDouble() != 0.0;
    return n.toBool();
}

QVariantList objectsWithClass(const QVariantList& list, ValueClass cls)
{
    QVariantList out;
    out.reserve(list.size());
    for (const QVariant& e : list)
        if (isKindOf(e, cls))
            out.append(e);
    return out;
}

QVariant as(const QVariant& value, ValueClass cls)
{
    if (isNil(value))
        return {};
    // Tested before the class itself, so a list is filtered even when arrays are asked for: [[1],
    // 2] read as Array gives [[1]], and ["a", 5] read as Number gives [5].
    if (isKindOf(value, ValueClass::Array))
        return objectsWithClass(value.toList(), cls);
    return isKindOf(value, cls) ? value : QVariant();
}

} // namespace inkora
