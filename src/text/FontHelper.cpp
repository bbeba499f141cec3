/*
 * Builds and keeps the list of fonts on offer, keyed by PostScript name. A refresh walks installed
 * families, built-in files and folder files in that order, and each source makes its faces known
 * in m_faces before listing them, which lets fontWithName turn a listed name into a QFont. Font
 * bytes are parsed by FreeType for names and usability before Qt's font database gets them. The
 * list and the file map are rebuilt by each refresh, while m_faces and m_registered outlive it, so
 * dropping a font has to clear those two first and refresh afterwards.
 */
#include "text/FontHelper.h"

#include "platform/foundation/Paths.h"
#include "settings/AppConstants.h"
#include "settings/UserSettings.h"
#include "ui/OutlineTextLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRawFont>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace inkora {

namespace {

// Installed families that stand for the system families and the names stored
// settings use, in order of preference (fonts-liberation and fonts-dejavu).
struct Alias {
    const char* name;
    // Tried from left to right; a null slot is skipped, so an entry may name fewer than three
    // families.
    const char* families[3];
};
// systemFamilies returns this order and refreshFonts walks it. Several entries can end at one
// installed family; the first of them lists its faces and the later ones add nothing.
const Alias kAliases[] = {
    {"AppleGothic", {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"Arial", {"Liberation Sans", "DejaVu Sans", nullptr}},
    {"Chalkboard SE", {"DejaVu Sans Condensed", "DejaVu Sans", nullptr}},
    {"Chalkduster", {"DejaVu Sans Mono", "DejaVu Sans", nullptr}},
    {"Futura", {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"Georgia", {"DejaVu Serif", "Liberation Serif", nullptr}},
    {"Helvetica", {"Liberation Sans", "DejaVu Sans", nullptr}},
    {"Marker Felt", {"DejaVu Sans Condensed", "DejaVu Sans", nullptr}},
    {"Noteworthy", {"DejaVu Sans Condensed", "DejaVu Sans", nullptr}},
    {"Papyrus", {"DejaVu Serif Condensed", "DejaVu Serif", nullptr}},
    {"Heiti SC", {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"Heiti TC", {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"Thonburi", {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"Times New Roman", {"Liberation Serif", "DejaVu Serif", nullptr}},
    {"Zapfino", {"DejaVu Serif", "Liberation Serif", nullptr}},
};

// PostScript name stems of the system families ("ArialMT", "ChalkboardSE-Regular",
// "TimesNewRomanPS-BoldMT" …) → the family.
struct Stem {
    // Compared as a case-sensitive prefix, so "Arial" also catches "Arial-BoldItalicMT".
    const char* stem;
    const char* family;
};
// The first matching stem wins. No stem here begins another; a new one that does must stand after
// the longer one.
const Stem kStems[] = {
    {"AppleGothic", "AppleGothic"}, {"Arial", "Arial"},           {"ChalkboardSE", "Chalkboard SE"},
    {"Chalkduster", "Chalkduster"}, {"Futura", "Futura"},         {"Georgia", "Georgia"},
    {"Helvetica", "Helvetica"},     {"MarkerFelt", "Marker Felt"}, {"Noteworthy", "Noteworthy"},
    {"Papyrus", "Papyrus"},         {"STHeitiSC", "Heiti SC"},     {"STHeitiTC", "Heiti TC"},
    {"Thonburi", "Thonburi"},       {"TimesNewRoman", "Times New Roman"}, {"Zapfino", "Zapfino"},
};

// Reads two bytes in big-endian order, as font tables store them: 0x01 0x02 gives 258. The casts
// to quint8 keep a char of 0x80 or more from being sign-extended.
quint16 be16(const char* p)
{
    return quint16((quint8(p[0]) << 8) | quint8(p[1]));
}

// The PostScript name (name ID 6) of a font's "name" table.
QString postScriptNameFromNameTable(const QByteArray& table)
{
    if (table.size() < 6)
        return QString();
    const char* d = table.constData();
    const int count = be16(d + 2);
    const int strings = be16(d + 4);
    // A fallback only: a platform 3 or 0 record returns from inside the loop, so it wins even when
    // it comes after a platform 1 record.
    QString mac;
    for (int i = 0; i < count; ++i) {
        // Records of twelve bytes follow the six-byte header, so record 2 starts at 6 + 2 * 12 =
        // 30. A table that is cut short ends the loop.
        const int at = 6 + i * 12;
        if (at + 12 > table.size())
            break;
        const int platform = be16(d + at), nameId = be16(d + at + 6), length = be16(d + at + 8),
                  offset = be16(d + at + 10);
        // Each of the three numbers is at most 65535, so their sum cannot overflow an int. A
        // record that points outside the table is passed over and the next one is tried.
        if (nameId != 6 || strings + offset + length > table.size())
            continue;
        const char* s = d + strings + offset;
        if (platform == 3 || platform == 0) {
            QString out;
            // The text is UTF-16 with the high byte first; an odd last byte is dropped, so a
            // length of 5 gives two characters.
            for (int k = 0; k + 1 < length; k += 2)
                out.append(QChar(be16(s + k)));
            if (!out.isEmpty())
                return out;
        } else if (platform == 1 && mac.isEmpty()) {
            mac = QString::fromLatin1(s, length);
        }
    }
    return mac;
}

// PostScript names hold no spaces, so names made up from a family and a style lose theirs: "DejaVu
// Sans" becomes "DejaVuSans".
QString compact(QString s)
{
    s.remove(QLatin1Char(' '));
    return s;
}

struct FtLibrary {
    FT_Library lib = nullptr;
    FtLibrary() { FT_Init_FreeType(&lib); }
    ~FtLibrary()
    {
        if (lib)
            FT_Done_FreeType(lib);
    }
};

// Copies of what FreeType reports, because the strings of a face die with FT_Done_Face.
struct FaceNames {
    QString postScriptName, family, style;
    bool bold = false, italic = false;
};

// Reads face 0 only, so a font collection counts as its first font. Data that FreeType rejects, or
// a face without a family name, gives nullopt.
std::optional<FaceNames> faceNamesOfData(const QByteArray& data)
{
    // One library serves all calls. FreeType does not allow faces to be opened and closed on one
    // library from several threads at once, so calls must not overlap.
    static FtLibrary ft;
    if (!ft.lib || data.size() < 12)
        return std::nullopt;
    FT_Face face = nullptr;
    // FreeType reads from this buffer without copying it, so data has to stay alive until
    // FT_Done_Face.
    if (FT_New_Memory_Face(ft.lib, reinterpret_cast<const FT_Byte*>(data.constData()), FT_Long(data.size()), 0,
                           &face) != 0 ||
        !face)
        return std::nullopt;
    FaceNames out;
    // A face with no glyphs or no outlines cannot draw text.
    const bool usable = face->num_glyphs > 0 && (face->face_flags & FT_FACE_FLAG_SCALABLE);
    if (const char* ps = FT_Get_Postscript_Name(face))
        out.postScriptName = QString::fromLatin1(ps);
    if (face->family_name)
        out.family = QString::fromUtf8(face->family_name);
    if (face->style_name)
        out.style = QString::fromUtf8(face->style_name);
    out.bold = face->style_flags & FT_STYLE_FLAG_BOLD;
    out.italic = face->style_flags & FT_STYLE_FLAG_ITALIC;
    // Everything needed has been copied by now; closing the face before the tests below frees it
    // on both ways out.
    FT_Done_Face(face);
    if (!usable || out.family.isEmpty())
        return std::nullopt;
    // Family "My Font" with style "Bold Italic" becomes "MyFont-BoldItalic", and without a style
    // just "MyFont".
    if (out.postScriptName.isEmpty())
        out.postScriptName = compact(out.family) + (out.style.isEmpty() ? QString() : QLatin1Char('-') + compact(out.style));
    return out;
}

// Case matters and only the part after the last dot counts: "a.ttf" passes, "a.TTF" and
// "a.ttf.part" do not.
bool exactFontExtension(const QString& fileName)
{
    const QString suffix = QFileInfo(fileName).suffix();
    return suffix == QLatin1String("ttf") || suffix == QLatin1String("otf");
}

QStringList fontFilesIn(const QString& dir)
{
    QStringList out;
    // QDir takes an empty path for the current directory, so an empty folder name must stop here.
    if (dir.isEmpty())
        return out;
    // Sorting by name makes the result repeatable: of two files holding the same font, the first
    // by name is the one that gets listed.
    const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& n : names)
        if (exactFontExtension(n))
            out << n;
    return out;
}

QString defaultFontsDirectory()
{
    const QString group = platform::Paths::appGroupContainer(AppConstants::appGroupIdentifier());
    if (!group.isEmpty() && platform::Paths::ensureDir(group))
        return platform::Paths::join(group, QStringLiteral("fonts"));
    return platform::Paths::join(platform::Paths::documents(), QStringLiteral("fonts"));
}

} // namespace

FontHelper& FontHelper::sharedInstance()
{
    static FontHelper helper(defaultFontsDirectory(),
                             platform::Paths::join(platform::Paths::resources(), QStringLiteral("fonts")));
    return helper;
}

FontHelper::FontHelper(const QString& fontsDirectory, const QString& builtInDirectory)
    : m_fontsDirectory(fontsDirectory), m_builtInDirectory(builtInDirectory)
{
    platform::Paths::ensureDir(m_fontsDirectory);
    refreshFonts();
}

// The shared registry is a function static and can outlive the application object, after which the
// font database must not be called.
FontHelper::~FontHelper()
{
    // Registrations go with the registry (a test registry must not leave fonts behind).
    if (QGuiApplication::instance())
        for (const Registration& r : std::as_const(m_registered))
            QFontDatabase::removeApplicationFont(r.id);
}

const QStringList& FontHelper::systemFamilies()
{
    static const QStringList families = [] {
        QStringList f;
        for (const Alias& a : kAliases)
            f << QString::fromLatin1(a.name);
        return f;
    }();
    return families;
}

// Works in two steps: a PostScript name is cut to its family by the stems, then the family is
// looked up without regard to case. "TimesNewRomanPS-BoldMT" becomes "Times New Roman" and then
// Liberation Serif, or DejaVu Serif if only that is installed. A name outside the table gives an
// empty string, which fontWithName takes as a sign to look further.
QString FontHelper::installedFamilyForAlias(const QString& name)
{
    QString family = name;
    for (const Stem& s : kStems)
        if (name.startsWith(QLatin1String(s.stem))) {
            family = QString::fromLatin1(s.family);
            break;
        }
    for (const Alias& a : kAliases) {
        if (family.compare(QLatin1String(a.name), Qt::CaseInsensitive) != 0)
            continue;
        for (const char* f : a.families)
            if (f && QFontDatabase::hasFamily(QString::fromLatin1(f)))
                return QString::fromLatin1(f);
        // No preferred font installed: the general default family still draws.
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }
    return QString();
}

// Collects the PostScript names of a family's styles and fills m_faces on the way, which is how
// fontWithName knows them later. The answer is cached until a font of that family is registered or
// dropped.
QStringList FontHelper::namesOfInstalledFamily(const QString& family)
{
    auto it = m_familyNames.constFind(family);
    if (it != m_familyNames.constEnd())
        return *it;
    QStringList names;
    for (const QString& style : QFontDatabase::styles(family)) {
        const QFont font = QFontDatabase::font(family, style, int(kRegisteredFontSize));
        // QFont does not tell the PostScript name, so it is read from the font's own "name" table.
        const QRawFont raw = QRawFont::fromFont(font);
        QString ps = raw.isValid() ? postScriptNameFromNameTable(raw.fontTable("name")) : QString();
        if (ps.isEmpty())
            ps = compact(family) + QLatin1Char('-') + compact(style);
        if (names.contains(ps))
            continue;
        names << ps;
        // A face that is known already keeps its entry, so the one made by registerFont is not
        // replaced.
        if (!m_faces.contains(ps))
            m_faces.insert(ps, Face{family, style, QFontDatabase::bold(family, style),
                                    QFontDatabase::italic(family, style)});
    }
    m_familyNames.insert(family, names);
    return names;
}

// The first record of a name wins, so the order of steps in refreshFonts matters: a folder font
// whose name an installed font already has stays listed without a file, and unregisterFont does
// nothing for that record.
void FontHelper::addRecord(const FontInfo& info)
{
    if (info.fontName.isEmpty() || m_listed.contains(info.fontName))
        return;
    m_listed.insert(info.fontName);
    m_fontInfo << info;
}

void FontHelper::removeLeftovers()
{
    QDir dir(m_fontsDirectory);
    // QDir::Hidden is needed because the temporary names begin with a dot.
    const QStringList names =
        dir.entryList({temporaryFilePrefix() + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& n : names)
        if (n.endsWith(temporaryFileSuffix()))
            dir.remove(n);
}

// Reads the font files again but keeps the known faces, so a file registered by an earlier refresh
// is recognised by its name and not added to the font database twice.
void FontHelper::refreshFonts()
{
    m_fontInfo.clear();
    m_listed.clear();
    m_fileNameToFontName.clear();
    // 1. The system families, through the installed fonts standing for them.
    for (const QString& family : systemFamilies()) {
        const QString installed = installedFamilyForAlias(family);
        if (installed.isEmpty())
            continue;
        for (const QString& name : namesOfInstalledFamily(installed))
            addRecord(FontInfo::fontInfoWithName(name));
    }
    // 2. Built-in font files: registered once per process, listed without file.
    for (const QString& file : fontFilesIn(m_builtInDirectory)) {
        QFile f(QDir(m_builtInDirectory).filePath(file));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        if (auto reg = registerFont(f.readAll(), file)) {
            m_builtInRegistered.insert(reg->postScriptName);
            addRecord(FontInfo::fontInfoWithName(reg->postScriptName));
        }
    }
    // 3. Folder fonts; unfinished downloads left by an earlier run go first.
    removeLeftovers();
    for (const QString& file : fontFilesIn(m_fontsDirectory)) {
        QFile f(fullPathForFileName(file));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const auto reg = registerFont(f.readAll(), file);
        if (!reg)
            continue;
        addRecord(FontInfo::fontInfoWithName(reg->postScriptName, file));
        // Filled even when addRecord turned the record down, so fontNameForFileName still answers
        // for a file whose font is listed from another source.
        m_fileNameToFontName.insert(file, reg->postScriptName);
    }
    // 4. Recent fonts first in recent order, then the others without regard to case.
    QHash<QString, int> rank;
    // Without a recent list there are no ranks and the order is by name alone. A name that occurs
    // twice keeps its first, most recent place.
    if (m_recentFonts)
        for (int i = 0; i < m_recentFonts->size(); ++i)
            if (!rank.contains(m_recentFonts->at(i)))
                rank.insert(m_recentFonts->at(i), i);
    std::stable_sort(m_fontInfo.begin(), m_fontInfo.end(), [&rank](const FontInfo& a, const FontInfo& b) {
        // A font without a rank gets INT_MAX and falls behind the recent ones: with recent fonts
        // B, A the fonts A, C, B come out as B, A, C.
        const int ia = rank.value(a.fontName, INT_MAX), ib = rank.value(b.fontName, INT_MAX);
        if (ia != ib)
            return ia < ib;
        return a.fontName.compare(b.fontName, Qt::CaseInsensitive) < 0;
    });
}

// The new order comes from a full refresh, which also picks up files that were added to the folder
// since the last one.
void FontHelper::setRecentFonts(const QStringList& names)
{
    m_recentFonts = names;
    refreshFonts();
}

std::optional<FontHelper::RegisteredFont> FontHelper::registerFont(const QByteArray& data, const QString&)
{
    if (data.isEmpty())
        return std::nullopt;
    const auto names = faceNamesOfData(data);
    if (!names)
        return std::nullopt;
    const QString ps = names->postScriptName;
    // Known already (registered before, or an installed font of that name).
    if (auto it = m_faces.constFind(ps); it != m_faces.constEnd()) {
        RegisteredFont out{QFont(), ps, it->family};
        // The name is a key of m_faces, so fontWithName answers from its first branch.
        out.font = *fontWithName(ps, kRegisteredFontSize);
        return out;
    }
    const int id = QFontDatabase::addApplicationFontFromData(data);
    if (id < 0)
        return std::nullopt;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    // A font without a family could not be asked for later, so its registration is taken back.
    if (families.isEmpty()) {
        QFontDatabase::removeApplicationFont(id);
        return std::nullopt;
    }
    // Later lookups go through QFontDatabase, so the family is stored as Qt names it, which can
    // differ from FreeType's spelling.
    const QString family = families.first();
    m_registered.insert(ps, Registration{id, ps, family});
    m_faces.insert(ps, Face{family, names->style, names->bold, names->italic});
    // The cached names of this family lack the new face; the next lookup collects them again.
    m_familyNames.remove(family);
    RegisteredFont out{QFont(), ps, family};
    out.font = *fontWithName(ps, kRegisteredFontSize);
    return out;
}

void FontHelper::unregisterFontData(const QByteArray& data)
{
    const auto names = faceNamesOfData(data);
    if (!names)
        return;
    auto it = m_registered.find(names->postScriptName);
    // A font that was installed anyway has an entry in m_faces only. It ends here and stays
    // usable.
    if (it == m_registered.end())
        return;
    QFontDatabase::removeApplicationFont(it->id);
    m_familyNames.remove(it->family);
    m_faces.remove(it->postScriptName);
    // Erased last, because the lines above still read through the iterator.
    m_registered.erase(it);
}

void FontHelper::unregisterFont(const FontInfo& info)
{
    // The name becomes part of a path that is deleted, so only a plain file name gets through.
    if (info.fileName.isEmpty() || !isSafeFileName(info.fileName))
        return;
    const QString path = fullPathForFileName(info.fileName);
    // The bytes are read before the file goes, since only parsing them tells which font to drop.
    // If the file cannot be opened, data stays empty and no registration is dropped.
    QByteArray data;
    {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            data = f.readAll();
    }
    QFile::remove(path);
    unregisterFontData(data);
    // Should another folder file hold the same font, this refresh registers it again from there.
    refreshFonts();
}

QString FontHelper::fullPathForFileName(const QString& fileName) const
{
    return platform::Paths::join(m_fontsDirectory, fileName);
}

QString FontHelper::fontNameForFileName(const QString& fileName) const
{
    return m_fileNameToFontName.value(fileName);
}

// Asks the known faces first, then the aliases, then plain family names. A known face brings its
// exact style, while an alias has to derive one from words in the name.
std::optional<QFont> FontHelper::fontWithName(const QString& name, double points) const
{
    if (name.isEmpty())
        return std::nullopt;
    auto make = [points](const QString& family, const QString& style, bool bold, bool italic) {
        QFont f = QFontDatabase::font(family, style, int(kRegisteredFontSize));
        // The database answers with some other family when it has no match; the font is then
        // requested by family, with the stored bold and italic flags.
        if (f.family() != family) {
            f = QFont(family);
            f.setBold(bold);
            f.setItalic(italic);
        }
        return OutlineTextLayout::fontWithPointSize(f, points);
    };
    if (auto it = m_faces.constFind(name); it != m_faces.constEnd())
        return make(it->family, it->style, it->bold, it->italic);
    // A system family or one of its PostScript names: the installed stand-in.
    const QString alias = installedFamilyForAlias(name);
    if (!alias.isEmpty()) {
        // "Arial-BoldItalicMT" asks for "Bold Italic", "Helvetica-Oblique" for "Italic", and a
        // name with none of these words for "Regular".
        const bool bold = name.contains(QLatin1String("Bold"));
        const bool italic = name.contains(QLatin1String("Italic")) || name.contains(QLatin1String("Oblique"));
        QString style = bold ? (italic ? QStringLiteral("Bold Italic") : QStringLiteral("Bold"))
                             : (italic ? QStringLiteral("Italic") : QStringLiteral("Regular"));
        // A family may lack that style, for example when its upright face is called "Book"; its
        // first style is used then.
        if (!QFontDatabase::styles(alias).contains(style))
            style = QFontDatabase::styles(alias).value(0);
        return make(alias, style, bold, italic);
    }
    if (QFontDatabase::hasFamily(name))
        return OutlineTextLayout::fontWithPointSize(QFont(name), points);
    return std::nullopt;
}

QFont FontHelper::fontWithNameOrDefault(const QString& name, double points) const
{
    if (auto f = fontWithName(name, points))
        return *f;
    return OutlineTextLayout::fontWithPointSize(QFontDatabase::systemFont(QFontDatabase::GeneralFont), points);
}

void FontHelper::recordFontAsUsed(const QString& name)
{
    UserSettings& settings = UserSettings::sharedInstance();
    QStringList recent = settings.recentFontNames();
    // Taking the name out before putting it in front keeps it unique.
    recent.removeAll(name);
    recent.prepend(name);
    // A new name on a full list makes 21 entries; the one at index 20, the oldest, goes.
    while (recent.size() > kMaxRecentFonts)
        recent.removeAt(kMaxRecentFonts);
    setRecentFonts(recent);
    settings.setRecentFontNames(recent);
}

bool FontHelper::isSafeFileName(const QString& name)
{
    // A leading colon names one of Qt's resource files, not a file of the folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.startsWith(QLatin1Char('.')) ||
        name.startsWith(QLatin1Char(':')))
        return false;
    // The limit counts bytes, not characters: 130 letters of two bytes each make 260 and are
    // refused.
    if (name.toUtf8().size() > 255)
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f ||
            c == QChar::ReplacementCharacter)
            return false;
    }
    return true;
}

QString FontHelper::postScriptNameOfData(const QByteArray& data)
{
    const auto names = faceNamesOfData(data);
    return names ? names->postScriptName : QString();
}

} // namespace inkora
