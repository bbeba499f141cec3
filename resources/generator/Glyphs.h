#pragma once
#include <QString>
#include <QStringList>

namespace gen {
// The drawing of a glyph (SVG elements), nullptr for an unknown name.
const char* glyph(const QString& name);
QStringList glyphNames();
} // namespace gen
