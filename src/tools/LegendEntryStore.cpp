/*
 * Turns the stored JSON text of legends into a list of objects and back, and one object into a
 * typed entry and back. Text goes through parse to raw objects, read makes an entry of one of
 * them, write makes a new object from an entry, replace puts that at the front of the list and
 * toJSON gives the text to keep. The functions share no changing state: the list belongs to the
 * caller. Entries that are only listed or moved stay raw objects, so keys unknown to this code
 * survive in them, while write leaves such keys out.
 */
#include "tools/LegendEntryStore.h"

#include "base/ColorValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace inkora::LegendEntryStore {

namespace {

const QString kName = QStringLiteral("Name");
const QString kColumnCount = QStringLiteral("ColumnCount");
const QString kBackgroundColor = QStringLiteral("BackgroundColor");
const QString kBorderColor = QStringLiteral("BorderColor");
const QString kTextColor = QStringLiteral("TextColor");
const QString kTableMode = QStringLiteral("TableMode");
const QString kKeyItems = QStringLiteral("KeyItems");
const QString kCaption = QStringLiteral("Caption");

// Takes a number as an int without the undefined cast of a double outside the int range: 1e12
// gives the largest int, 2.9 gives 2 and -2.9 gives -2. A value that is no number, or not finite,
// gives 0.
int integerOf(const QJsonValue& v)
{
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return 0;
    if (d >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (d <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(d);
}

} // namespace

QList<QJsonObject> parse(const QString& text)
{
    QList<QJsonObject> out;
    if (text.isEmpty())
        return out;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return out;
    if (doc.isObject()) {
        out.append(doc.object());
        return out;
    }
    if (!doc.isArray())
        return out;
    const QJsonArray array = doc.array();
    out.reserve(array.size());
    for (const QJsonValue& v : array)
        if (v.isObject())
            out.append(v.toObject());
    return out;
}

QString toJSON(const QList<QJsonObject>& entries)
{
    QJsonArray array;
    for (const QJsonObject& o : entries)
        array.append(o);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString colorText(const std::optional<platform::Color>& color)
{
    return color ? ColorValues::hexStringFromColor(*color) : QString();
}

std::optional<platform::Color> colorFromValue(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return ColorValues::colorWithHexString(value.toString());
}

LegendEntry read(const QJsonObject& o)
{
    LegendEntry e;
    e.name = o.value(kName).toString();
    e.columnCount = integerOf(o.value(kColumnCount));
    e.backgroundColor = colorFromValue(o.value(kBackgroundColor));
    e.borderColor = colorFromValue(o.value(kBorderColor));
    // The text colour cannot be unset, so a missing or unreadable one becomes black; the two
    // colours above stay unset.
    e.textColor = colorFromValue(o.value(kTextColor)).value_or(platform::Color::blackColor());
    // Only a JSON true or false counts; a number such as 1 reads as false.
    e.tableMode = o.value(kTableMode).toBool(false);
    const QJsonArray keys = o.value(kKeyItems).toArray();
    e.keys.reserve(keys.size());
    for (const QJsonValue& v : keys) {
        if (!v.isObject())
            continue;
        const QJsonObject k = v.toObject();
        e.keys.append(LegendKey{colorFromValue(k.value(kBackgroundColor)), k.value(kCaption).toString()});
    }
    return e;
}

QJsonObject write(const LegendEntry& e)
{
    QJsonObject o;
    o.insert(kName, e.name);
    o.insert(kColumnCount, e.columnCount);
    o.insert(kBackgroundColor, colorText(e.backgroundColor));
    o.insert(kBorderColor, colorText(e.borderColor));
    o.insert(kTextColor, colorText(e.textColor));
    o.insert(kTableMode, e.tableMode);
    QJsonArray keys;
    for (const LegendKey& k : e.keys) {
        QJsonObject item;
        item.insert(kBackgroundColor, colorText(k.color));
        item.insert(kCaption, k.caption);
        keys.append(item);
    }
    o.insert(kKeyItems, keys);
    return o;
}

void replace(QList<QJsonObject>& entries, const QJsonObject& entry, const QString& name)
{
    // The name sought may differ from the new entry's own, which lets a renamed legend take the
    // place of its old entry. The loop stops at the first match, so later entries of the same name
    // remain; with no match the list grows by one.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString other = entries[i].value(kName).toString();
        if (other.compare(name, Qt::CaseInsensitive) == 0) {
            entries.removeAt(i);
            break;
        }
    }
    entries.prepend(entry);
}

} // namespace inkora::LegendEntryStore
