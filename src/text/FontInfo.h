#pragma once
#include <QHash>
#include <QString>

namespace inkora {

// One font the text feature offers: its PostScript name (the key everywhere a font
// is stored or looked up) and, for a font from the fonts folder, its file's name.
struct FontInfo {
    QString fontName;
    QString fileName; // empty for installed and built-in fonts

    static FontInfo fontInfoWithName(const QString& name, const QString& file = QString())
    {
        return FontInfo{name, file};
    }
    bool hasFile() const { return !fileName.isEmpty(); }
    // Equal names are one font; the file plays no part.
    bool operator==(const FontInfo& other) const { return fontName == other.fontName; }
};

inline size_t qHash(const FontInfo& info, size_t seed = 0) { return qHash(info.fontName, seed); }

} // namespace inkora
