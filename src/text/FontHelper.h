#pragma once
// FontHelper: the one font registry of the text feature. It lists the installed
// fonts standing in for the fifteen system families (an alias table maps the
// families and names the stored settings use onto installed fonts), the built-in
// font files and the font files of the shared "fonts" folder, which it registers
// with the font database at run time and can drop again. Fonts are known by their
// PostScript names. Main thread only.
#include "text/FontInfo.h"

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace inkora {

class FontHelper {
public:
    static constexpr int kMaxRecentFonts = 20;
    static constexpr double kRegisteredFontSize = 12;

    // The shared registry (fonts folder in the app group, else Documents), created
    // on first use with a first refresh.
    static FontHelper& sharedInstance();
    // A registry over given folders (the fonts folder is created when missing).
    FontHelper(const QString& fontsDirectory, const QString& builtInDirectory);
    ~FontHelper();
    FontHelper(const FontHelper&) = delete;
    FontHelper& operator=(const FontHelper&) = delete;

    // The fifteen system families, in listing order.
    static const QStringList& systemFamilies();
    // The installed family that stands for a system family or alias ("" when none).
    static QString installedFamilyForAlias(const QString& name);

    const QList<FontInfo>& fontInfo() const { return m_fontInfo; }
    const QString& fontsDirectory() const { return m_fontsDirectory; }
    const std::optional<QStringList>& recentFonts() const { return m_recentFonts; }
    // Stores the recent names (most recent first) and refreshes the list.
    void setRecentFonts(const QStringList& names);
    void refreshFonts();

    struct RegisteredFont {
        QFont font;             // at kRegisteredFontSize
        QString postScriptName;
        QString family;
    };
    // The font of the data, registered unless a font of its PostScript name is
    // known already; nullopt for data that holds no usable font.
    std::optional<RegisteredFont> registerFont(const QByteArray& data, const QString& fileName);
    // Drops the registration of the data's font (nothing when it was not registered).
    void unregisterFontData(const QByteArray& data);
    // Deletes a folder font's file, drops its registration and refreshes; nothing
    // for a record without file.
    void unregisterFont(const FontInfo& info);
    QString fullPathForFileName(const QString& fileName) const;
    // The font name of a folder file ("" when the file holds no listed font).
    QString fontNameForFileName(const QString& fileName) const;

    // The font a stored name stands for (PostScript name, alias or family) at a
    // size in points; nullopt for a name no font answers to.
    std::optional<QFont> fontWithName(const QString& name, double points) const;
    // As fontWithName, falling back to the default label font.
    QFont fontWithNameOrDefault(const QString& name, double points) const;

    // The recent-font rule: the name goes to the front of "RecentFontNames" (no
    // duplicates, at most 20), the registry takes the list and refreshes.
    void recordFontAsUsed(const QString& name);

    // A name that may become a file in the fonts folder: one plain path component
    // (not "", ".", "..", no leading dot, no separator, no NUL or control
    // character, at most 255 UTF-8 bytes).
    static bool isSafeFileName(const QString& name);
    // The prefix and suffix of the temporary files downloads write before renaming.
    static QString temporaryFilePrefix() { return QStringLiteral(".download-"); }
    static QString temporaryFileSuffix() { return QStringLiteral(".part"); }
    // The PostScript name of the first face in font data ("" when none).
    static QString postScriptNameOfData(const QByteArray& data);

private:
    struct Face {
        QString family;
        QString style;
        bool bold = false;
        bool italic = false;
    };
    struct Registration {
        int id = -1;
        QString postScriptName;
        QString family;
    };
    QStringList namesOfInstalledFamily(const QString& family);
    void addRecord(const FontInfo& info);
    void removeLeftovers();

    QString m_fontsDirectory;
    QString m_builtInDirectory;
    QList<FontInfo> m_fontInfo;
    QSet<QString> m_listed;
    std::optional<QStringList> m_recentFonts;
    QHash<QString, QString> m_fileNameToFontName;
    QHash<QString, Face> m_faces;                  // PostScript name → face
    QHash<QString, QStringList> m_familyNames;     // installed family → its names
    QHash<QString, Registration> m_registered;     // PostScript name → registration
    QSet<QString> m_builtInRegistered;
};

} // namespace inkora
