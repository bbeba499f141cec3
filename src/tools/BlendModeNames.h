#pragma once
#include <QString>
#include <QStringList>

#include <cstdint>

namespace inkora {

// The sixteen blend-mode names the settings screens use as string-table keys, indexed
// by Core Graphics blend-mode number (0 "kCGBlendModeNormal" … 15 "kCGBlendModeLuminosity").
// Built once on first use.
const QStringList& GetBlendModeStrings();

// The name of a blend mode, or "" for 16 and above (a negative mode read as unsigned is
// above 15). Copy (17) and destination-out (23), which tools use internally, have none.
QString StringFromBlendMode(std::uint32_t blendMode);

} // namespace inkora
