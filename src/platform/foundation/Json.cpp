#include "platform/foundation/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

namespace inkora::platform {

bool Json::isRepresentable(const QVariant& v)
{
    switch (v.typeId()) {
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
    const bool container = t == QMetaType::QVariantMap || t == QMetaType::QVariantHash || t == QMetaType::QVariantList
        || t == QMetaType::QStringList;
    if (!container || !isRepresentable(value))
        return std::nullopt;
    QJsonDocument doc = (t == QMetaType::QVariantList || t == QMetaType::QStringList)
        ? QJsonDocument(QJsonArray::fromVariantList(value.toList()))
        : QJsonDocument(QJsonObject::fromVariantMap(value.toMap()));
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
    if (doc.isArray())
        return doc.array().toVariantList();
    if (doc.isObject())
        return doc.object().toVariantMap();
    return {};
}

} // namespace inkora::platform
