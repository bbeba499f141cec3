#pragma once
// Reading the parsed JSON replies of the online services: a member of the
// wrong kind reads as missing, so a reply of the wrong shape can never be
// taken for data.
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace inkora::reply {

inline QVariantMap mapAt(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

inline QVariantList listAt(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

// A member that is text; anything else is empty.
inline QString stringAt(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// A text member; identifiers and times may come as numbers. Anything else is empty.
inline QString textAt(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
        return v.toString();
    case QMetaType::Double:
        return QString::number(v.toDouble(), 'f', 0);
    default:
        return {};
    }
}

inline bool isWebAddress(const QUrl& url)
{
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
           && !url.host().isEmpty();
}

} // namespace inkora::reply
