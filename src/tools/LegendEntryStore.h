#pragma once
// The saved legends and tables: one entry per saved legend or table, kept as the JSON
// text of an array of entries, the most recently stored first.
//
// An entry is an object with "Name", "ColumnCount", "BackgroundColor", "BorderColor",
// "TextColor", "TableMode" and "KeyItems" (objects of "BackgroundColor" and
// "Caption"). Colours are written as eight upper-case hexadecimal digits of red,
// green, blue and alpha; an unset colour is written as "" and reads back as unset.
#include "platform/graphics/Color.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace inkora {

struct LegendKey {
    std::optional<platform::Color> color;
    QString caption;
};

struct LegendEntry {
    QString name;
    int columnCount = 0;
    std::optional<platform::Color> backgroundColor;
    std::optional<platform::Color> borderColor;
    platform::Color textColor = platform::Color::blackColor();
    bool tableMode = false;
    QList<LegendKey> keys;
};

namespace LegendEntryStore {

// The entries of a stored text: an array gives its elements that are objects, a
// single object one entry; anything else (also text that is not JSON) none.
QList<QJsonObject> parse(const QString& text);
// Compact UTF-8 JSON of the entries, in order.
QString toJSON(const QList<QJsonObject>& entries);

// Reading and writing one entry. Values of the wrong type read as missing.
LegendEntry read(const QJsonObject& object);
QJsonObject write(const LegendEntry& entry);

// "%0.8X" of the colour's RGBA; "" for no colour.
QString colorText(const std::optional<platform::Color>& color);
// No colour unless the value is a text that starts with a hexadecimal number.
std::optional<platform::Color> colorFromValue(const QJsonValue& value);

// Removes the first entry whose "Name" equals `name` ignoring case (two empty names
// are equal) and puts `entry` at the front.
void replace(QList<QJsonObject>& entries, const QJsonObject& entry, const QString& name);

} // namespace LegendEntryStore

} // namespace inkora
