// Every text key the program looks up has an English text.
#include "TestSupport.h"

#include "platform/foundation/Strings.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using inkora::platform::localized;

namespace {

// INKORA_SOURCE_DIR must expand to a string literal, since it is joined to "/src" at compile time.
QString sourceFolder()
{
    return QStringLiteral(INKORA_SOURCE_DIR "/src");
}

// One use of a key; the last field is the file's path below the source folder, for the failure
// message.
struct Lookup {
    QString key;
    QString table;
    QString where;
};

// The keys of localized("…") calls (with their table when one is named) and
// every "Text_…", "Title_…", "Label_…", "Error_…" and "Filter_…" literal, which
// are keys wherever they appear (tables of rows, alert arguments …).
std::vector<Lookup> keysInSources()
{
    // Group 1 is the key, group 2 the table if given, each with or without a Qt string wrapper.
    // Only literals match; a key held in a variable is found by the second pattern or not at all.
    // The raw string needs its "re" delimiter because the pattern itself contains a parenthesis
    // followed by a quote.
    static const QRegularExpression call(
        QStringLiteral(R"re(localized\(\s*(?:QStringLiteral\(|QString::fromLatin1\(|QLatin1String\(|QString\()?u?"([^"]+)"\)?\s*(?:,\s*(?:QStringLiteral\(|QString::fromLatin1\(|QLatin1String\()?"([^"]+)")?)re"));
    // The literal must match from quote to quote: "Text_Version" counts, "Text_Version %1" does
    // not.
    static const QRegularExpression prefixed(QStringLiteral(R"re("((?:Text|Title|Label|Error|Filter)_[A-Za-z0-9_]+)")re"));
    std::vector<Lookup> out;
    QDirIterator it(sourceFolder(), {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.def")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        // The extra 1 drops the slash: "/p/src/ui/A.cpp" becomes "ui/A.cpp".
        const QString where = path.mid(sourceFolder().size() + 1);
        for (auto m = call.globalMatch(text); m.hasNext();) {
            const auto match = m.next();
            out.push_back({match.captured(1), match.captured(2).isEmpty() ? QStringLiteral("Localizable") : match.captured(2), where});
        }
        // This also finds prefixed keys inside calls matched above, so such a key needs a text in
        // Localizable even if its call names another table.
        for (auto m = prefixed.globalMatch(text); m.hasNext();)
            out.push_back({m.next().captured(1), QStringLiteral("Localizable"), where});
    }
    return out;
}

} // namespace

TEST(StringsTable, EveryKeyTheCodeLooksUpHasAText)
{
    QStringList missing;
    QSet<QString> seen;
    for (const Lookup& l : keysInSources()) {
        // Checks a key once per table; a failure names the first file that uses it.
        if (seen.contains(l.table + '/' + l.key))
            continue;
        seen.insert(l.table + '/' + l.key);
        const QString text = localized(l.key, l.table);
        // A lookup without a text returns the key. That counts as missing only for keys with an
        // underscore, because a plain word such as "OK" may rightly be its own text.
        if (text.isEmpty() || (text == l.key && l.key.contains('_')))
            missing << QStringLiteral("%1 (%2, in %3)").arg(l.key, l.table, l.where);
    }
    EXPECT_TRUE(missing.isEmpty()) << "keys without text:\n" << missing.join('\n').toStdString();
}

TEST(StringsTable, KnownKeysReadAsEnglish)
{
    // Texts are compared before formatting, so placeholders such as %@ and %.2f must appear
    // unchanged.
    const struct {
        const char* key;
        const char* table;
        const char* text;
    } cases[] = {
        {"OK", "Localizable", "OK"},
        {"Support", "Localizable", "Support"},
        {"Text_Version", "Localizable", "Version %@"},
        {"Filter_Sepia", "Localizable", "Sepia"},
        {"Colors", "VMColorPickerLocalizable", "Colours"},
        {"Opacity", "VMColorPickerLocalizable", "Opacity: %.2f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(localized(c.key, c.table), QString::fromUtf8(c.text)) << c.key;
    // A key without a text shows itself.
    EXPECT_EQ(localized("Text_NoSuchKey"), "Text_NoSuchKey");
}

TEST(StringsTable, ColourPickerTextsAreComplete)
{
    for (const char* key : {"Colors", "Favorites", "Recent", "LoadTexture", "ColorWheel", "Hue", "CurrentColor", "MoveToFront",
                            "Delete", "Cancel", "Opacity"}) {
        const QString text = localized(key, "VMColorPickerLocalizable");
        EXPECT_FALSE(text.isEmpty()) << key;
    }
}
