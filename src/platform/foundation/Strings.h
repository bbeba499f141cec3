#pragma once
#include <QString>

namespace inkora::platform {

// The strings tables under resources/strings/<table>.json (a flat object of key ->
// English text). A key without a text answers the key itself.
QString localized(const QString& key, const QString& table = QStringLiteral("Localizable"));

// For tests and for tables shipped in other folders: read `path` as table `table`.
void loadStringsTable(const QString& table, const QString& path);

} // namespace inkora::platform
