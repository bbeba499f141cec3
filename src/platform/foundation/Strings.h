#pragma once
#include <QString>

namespace inkora::platform {

// The strings tables: resources/strings/<table>.json and resources/strings/<table>.d/*.json
// (flat objects of key -> English text, one file per subsystem). A key without a
// text answers the key itself.
QString localized(const QString& key, const QString& table = QStringLiteral("Localizable"));

// For tests and for tables shipped in other folders: read `path` as table `table`.
void loadStringsTable(const QString& table, const QString& path);

} // namespace inkora::platform
