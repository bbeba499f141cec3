/*
 * Converts QVariant trees to JSON text and back through Qt's JSON classes. Writing walks the tree
 * twice: isRepresentable refuses the whole value if one nested element has no JSON form, then
 * toJson builds the Qt tree that is serialised. Both switch on the same set of type ids, so a type
 * added to one must be added to the other. Reading returns a list or a map, and an invalid
 * QVariant stands for failure.
 */
#include "platform/foundation/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <charconv>
#include <cmath>
#include <limits>

namespace inkora::platform {

namespace {

// A representable value as JSON. A float is written by its shortest float text
// (0.1f as 0.1, not 0.10000000149011612).
QJsonValue toJson(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Nullptr:
        return QJsonValue(QJsonValue::Null);
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Float: {
        // to_chars finds the fewest digits that identify the float, and from_chars reads them back
        // as the nearest double. Widening 0.3f directly would give 0.30000001192092896; by way of
        // the text "0.3" it becomes the double 0.3.
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, v.toFloat());
        double d = v.toDouble();
        std::from_chars(buf, r.ptr, d);
        return d;
    }
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        // Above 2^63 - 1 a signed 64-bit integer would wrap to a negative number, so the value
        // goes out as a double, exact to 53 bits: 18446744073709551615 becomes
        // 18446744073709551616.
        if (v.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return static_cast<double>(v.toULongLong());
        return QJsonValue(v.toLongLong());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QJsonValue(v.toLongLong());
    case QMetaType::QString:
        return v.toString();
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray a;
        for (const QVariant& e : v.toList())
            a.append(toJson(e));
        return a;
    }
    case QMetaType::QVariantMap: {
        QJsonObject o;
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            o.insert(it.key(), toJson(it.value()));
        return o;
    }
    case QMetaType::QVariantHash: {
        // QJsonObject keeps its keys sorted, so the unordered iteration of the hash does not show
        // in the text.
        QJsonObject o;
        const QVariantHash m = v.toHash();
        for (auto it = m.begin(); it != m.end(); ++it)
            o.insert(it.key(), toJson(it.value()));
        return o;
    }
    default:
        // write does not get here, because isRepresentable has already turned such types down.
        return QJsonValue(QJsonValue::Undefined);
    }
}

} // namespace

bool Json::isRepresentable(const QVariant& v)
{
    switch (v.typeId()) {
    // An unset QVariant is not the same as a null one: it makes the container holding it
    // unwritable, while a nullptr value is written as null.
    case QMetaType::UnknownType:
        return false;
    case QMetaType::Nullptr:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::QString:
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        // JSON has no number for NaN or infinity, and Qt would write null in their place, silently
        // changing the data.
        return std::isfinite(v.toDouble());
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        for (const QVariant& e : v.toList())
            if (!isRepresentable(e))
                return false;
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            if (!isRepresentable(it.value()))
                return false;
        return true;
    }
    case QMetaType::QVariantHash: {
        const QVariantHash m = v.toHash();
        for (auto it = m.begin(); it != m.end(); ++it)
            if (!isRepresentable(it.value()))
                return false;
        return true;
    }
    default:
        return false;
    }
}

std::optional<QByteArray> Json::write(const QVariant& value, bool pretty)
{
    const int t = value.typeId();
    // A bare string or number passes isRepresentable but is refused here, since QJsonDocument
    // holds just an array or an object at its top.
    const bool container = t == QMetaType::QVariantMap || t == QMetaType::QVariantHash || t == QMetaType::QVariantList
        || t == QMetaType::QStringList;
    if (!container || !isRepresentable(value))
        return std::nullopt;
    const QJsonValue json = toJson(value);
    const QJsonDocument doc = json.isArray() ? QJsonDocument(json.toArray()) : QJsonDocument(json.toObject());
    return doc.toJson(pretty ? QJsonDocument::Indented : QJsonDocument::Compact);
}

QVariant Json::read(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || doc.isNull())
        return {};
    // An empty array gives a valid QVariant with an empty list, so callers can tell "[]" from a
    // parse error with isValid().
    if (doc.isArray())
        return doc.array().toVariantList();
    if (doc.isObject())
        return doc.object().toVariantMap();
    return {};
}

} // namespace inkora::platform
