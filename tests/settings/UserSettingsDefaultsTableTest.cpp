// Every stored key of the user settings with its stored type, its store and the
// value an empty start leaves in it. Written out key by key, independently of the
// settings' own key list, so that a wrong key, type, store or default shows here.
#include "TestSupport.h"

#include "platform/foundation/Defaults.h"
#include "base/DeviceHardware.h"
#include "base/FreeFunctions.h"
#include "settings/UserSettings.h"

#include <QSet>
#include <QVariant>

#include <gtest/gtest.h>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace inkora;
using platform::Defaults;

namespace {

// The type a value has inside the store, which can differ from the type of the property that reads
// it. hasStoredType maps each of these to one exact QVariant type.
enum class Stored { Float, Integer, Boolean, Text, TextList };
// Shared is the suite named by the app group, and Private is the program's standard store.
enum class Store { Shared, Private };

// One stored key. The value of a Float row is kept as a double and narrowed when it is compared,
// so the type has to come from the type field and not from the variant.
struct Row {
    QString key;
    Stored type;
    Store store;
    QVariant value;
};

// Colours are stored as text with three decimals. Four numbers are red, green, blue and alpha, and
// two are grey and alpha, so kBlack is grey 0 with alpha 1 and kClear has alpha 0.
const QString kRed = QStringLiteral("{1.000, 0.000, 0.000, 1.000}");
const QString kBlack = QStringLiteral("{0.000, 1.000}");
const QString kWhite = QStringLiteral("{1.000, 1.000}");
const QString kClear = QStringLiteral("{0.000, 0.000}");

QVariant f(double v) { return QVariant(v); }
// Takes qint64 so that a plain literal such as i(3) still becomes the LongLong variant that
// integer keys are stored as.
QVariant i(qint64 v) { return QVariant(v); }
QVariant b(bool v) { return QVariant(v); }
QVariant t(const char* v) { return QVariant(QString::fromUtf8(v)); }

// Builds the table by hand. A new setting needs its rows here as well as new totals in the test
// below.
std::vector<Row> expectedRows()
{
    const Store S = Store::Shared;
    const Store P = Store::Private;
    std::vector<Row> rows;
    // One colour setting takes three keys, so colour("BrushColor", kRed, 3) adds BrushColor with
    // the text, BrushColorIndex with 3 and BrushColorFileName. The store is fixed to Shared,
    // because no colour is private.
    auto colour = [&](const char* key, const QString& text, qint64 index) {
        const QString k = QString::fromLatin1(key);
        rows.push_back({k, Stored::Text, S, QVariant(text)});
        rows.push_back({k + QStringLiteral("Index"), Stored::Integer, S, i(index)});
        rows.push_back({k + QStringLiteral("FileName"), Stored::Text, S, t("")});
    };
    // Adds a single key. The type is passed separately because the variant from f() holds a double
    // while the store holds a float.
    auto add = [&](const char* key, Stored type, Store store, QVariant v) {
        rows.push_back({QString::fromLatin1(key), type, store, v});
    };
    const Stored F = Stored::Float, I = Stored::Integer, B = Stored::Boolean, T = Stored::Text;

    colour("BrushColor", kRed, 3);
    add("BrushWidth", F, S, f(10));
    add("BrushOpacity", F, S, f(1));
    add("BrushBlendMode", I, S, i(0));
    add("BrushGlowAmount", F, S, f(0));
    colour("BrushGlowColor", kClear, 1);
    colour("BrushTintColor", kClear, 1);
    add("BrushSmoothEdge", B, S, b(true));
    colour("CalligraphyColor", kBlack, 2);
    add("CalligraphyWidth", F, S, f(10));
    add("CalligraphyOpacity", F, S, f(1));
    add("CalligraphyBlendMode", I, S, i(0));
    add("CalligraphyGlowAmount", F, S, f(0));
    colour("CalligraphyGlowColor", kClear, 1);
    colour("CalligraphyTintColor", kClear, 1);
    add("CalligraphySmoothEdge", B, S, b(true));
    add("EraserWidth", F, S, f(25));
    add("EraserSoftness", F, S, f(0));
    // The eraser starts at opacity 0, whereas the other opacities in this table start at 1.
    add("EraserOpacity", F, S, f(0));
    // The same red as the brush but index 4 instead of 3. The index is a default of its own and
    // cannot be worked out from the colour.
    colour("FillColor", kRed, 4);
    add("FillTolerance", F, S, f(10));
    add("FillColorReplace", B, S, b(false));
    add("FillOpacity", F, S, f(1));
    add("FillBlendMode", I, S, i(0));
    colour("FillTintColor", kClear, 1);
    add("SmudgeWidth", F, S, f(10));
    add("SmudgeSoftness", F, S, f(0.5));
    add("BlurWidth", F, S, f(10));
    add("BlurIntensity", F, S, f(5));
    colour("SoftColor", kRed, 3);
    add("SoftWidth", F, S, f(10));
    add("SoftSoftness", F, S, f(0.5));
    add("SoftOpacity", F, S, f(1));
    add("CloneStampWidth", F, S, f(32));
    add("CloneStampSoftness", F, S, f(0.5));
    add("CloneStampOpacity", F, S, f(1));
    add("CloneStampMode", I, S, i(0));
    colour("SprayColor", kRed, 3);
    add("SprayWidth", F, S, f(20));
    add("SprayOpacity", F, S, f(1));
    colour("SprayTintColor", kClear, 1);
    colour("ChalkColor", kRed, 3);
    add("ChalkWidth", F, S, f(20));
    add("ChalkOpacity", F, S, f(1));
    colour("ChalkTintColor", kClear, 1);
    colour("RecolorColor", kRed, 3);
    add("RecolorWidth", F, S, f(10));
    add("RecolorTolerance", F, S, f(1));
    colour("SplashColor", kWhite, 1);
    add("SplashWidth", F, S, f(64));
    add("SplashIntensity", F, S, f(1));
    add("LastText", T, S, t(""));
    add("SelectedFontName", T, S, t("Helvetica"));
    add("SelectedFontSize", F, S, f(40));
    colour("SelectedFontFillColor", kBlack, 3);
    add("SelectedFontShine", B, S, b(false));
    colour("SelectedFontOutlineColor", kWhite, 2);
    add("SelectedFontOutlineSize", F, S, f(0));
    colour("SelectedFont3DColor", kClear, 0);
    add("SelectedFont3DSize", F, S, f(0));
    colour("SelectedFontGlowColor", kClear, 1);
    add("SelectedFontGlowSize", F, S, f(0));
    add("SelectedFontGlowOffsetX", F, S, f(0));
    add("SelectedFontGlowOffsetY", F, S, f(0));
    colour("SelectedFontBackgroundColor", kClear, 1);
    colour("SelectedFontBorderColor", kClear, 1);
    add("SelectedFontBorderSize", F, S, f(0));
    add("SelectedFontCornerRadius", F, S, f(0));
    add("SelectedFontOpacity", F, S, f(1));
    add("SelectedFontOpacityBackground", F, S, f(1));
    add("SelectedFontJustifyIndex", I, S, i(1));
    add("SelectedCollageImageIndex", I, S, i(0));
    colour("SelectedCollageColor", kWhite, 2);
    add("CollageHelpShown", B, S, b(false));
    colour("SelectedShapeBorderColor", kBlack, 3);
    colour("SelectedShapeFillColor", kWhite, 2);
    add("ShapeOpacity", F, S, f(1));
    add("SelectedShapeBorderWidth", F, S, f(5));
    add("SelectedShapeFillWidth", F, S, f(4));
    colour("ShapeGlowColor", kClear, 1);
    add("ShapeGlowAmount", F, S, f(0));
    add("ShapeGlowOffsetX", F, S, f(0));
    add("ShapeGlowOffsetY", F, S, f(0));
    add("SelectedEffectIndex", I, S, i(0));
    add("SelectedStampIndex", I, S, i(0));
    add("ShowedToolForegroundWarning", B, S, b(false));
    add("CurrentTool", I, S, i(0));
    // Outside the theme numbers 0 to 3, so an empty start cannot be mistaken for a chosen theme.
    add("CurrentTheme", I, S, i(-1));
    add("TableJSON", T, S, t(""));
    add("LegendJSON", T, S, t(""));
    add("ShowedShapeTooltip", B, S, b(false));
    add("SelectedShapeType", I, S, i(0));
    // The digit belongs to the stored key although the property is called allowHighResPhotos.
    // Changing the key would lose the values users already have.
    add("AllowHighResPhotos2", B, S, b(false));
    add("SwipeUpToShowDrawTools", B, S, b(true));
    add("AdjustBrushSizeWithZoom", B, S, b(false));
    add("AllowZoomingOut", B, S, b(true));
    add("ShowConfirmationDialogs", B, S, b(true));
    add("ShowImageInfo", B, S, b(true));
    add("EnableDoubleTapToZoom", B, S, b(true));
    add("HideStatusBar", B, S, b(true));
    add("GridMode", I, S, i(0));
    add("EnableGameCenter", B, S, b(true));
    add("ExplainedImageSave", B, S, b(false));
    add("TextGlowOffsetTooltipShown", B, S, b(false));
    add("ShowBackgroundWarning", B, S, b(true));
    // An empty list is still written, as a QVariantList and not as a QStringList.
    add("RecentFontNames", Stored::TextList, S, QVariant(QVariantList()));
    add("CustomInitDone", B, S, b(false));

    // The five rows from here on are the private ones. They stay in the standard store and must
    // not turn up in the suite.
    add("AllowLocalNotifications", B, P, b(false));
    add("ShowTutorial2", B, P, b(true));
    add("ShowBlenderHelp", B, P, b(true));
    add("BadgeShownCount", I, P, i(0));
    add("NumberOfTimesOpened", I, P, i(0));
    return rows;
}

// Compares the exact type without any conversion, so an integer key that was written as a float
// fails even when the number is the same. The last return covers a value outside the enum.
bool hasStoredType(const QVariant& v, Stored type)
{
    switch (type) {
    case Stored::Float:
        return v.typeId() == QMetaType::Float;
    case Stored::Integer:
        return v.typeId() == QMetaType::LongLong;
    case Stored::Boolean:
        return v.typeId() == QMetaType::Bool;
    case Stored::Text:
        return v.typeId() == QMetaType::QString;
    case Stored::TextList:
        return v.typeId() == QMetaType::QVariantList;
    }
    return false;
}

} // namespace

// A first start with empty stores copies every setting into the suite: each key
// lands in its store, with its stored type and its default, and nothing else does.
TEST(UserSettingsDefaults, EmptyStoresGiveTheTableOfDefaults)
{
    const std::vector<Row> rows = expectedRows();
    // 25 colours with three keys each make 75, and 87 single keys bring the total to 162. Fatal,
    // since a row lost from the table would otherwise weaken the checks without notice.
    ASSERT_EQ(rows.size(), 162u);

    // Constructing the settings is enough to fill both stores, and save() is never called here.
    // The Defaults pointers taken below are used again after the reload.
    UserSettings settings;
    Defaults* suite = Defaults::suite(AppGroupName());
    ASSERT_NE(suite, nullptr);
    ASSERT_EQ(settings.defaults(), suite);
    ASSERT_EQ(settings.privateDefaults(), &Defaults::standard());

    // What is on disk, not only what is in memory.
    Defaults::reloadAll();

    // Filled from the table and compared at the end with the keys really present, which catches
    // keys the table does not know.
    QSet<QString> sharedKeys, privateKeys;
    for (const Row& r : rows) {
        const QString& key = r.key;
        Defaults* store = r.store == Store::Shared ? suite : &Defaults::standard();
        // The store this key must stay out of. Looking there as well catches a setting that was
        // written to both.
        Defaults* other = r.store == Store::Shared ? &Defaults::standard() : suite;
        (r.store == Store::Shared ? sharedKeys : privateKeys).insert(key);
        SCOPED_TRACE(r.key.toStdString());
        // Fatal, because a missing key would make the type and value checks below fail with less
        // helpful messages.
        ASSERT_TRUE(store->contains(key));
        EXPECT_FALSE(other->contains(key)) << "stored in the wrong store as well";
        const QVariant v = store->object(key);
        EXPECT_TRUE(hasStoredType(v, r.type)) << v.typeName();
        // The table holds a double and the store a float, so both sides are narrowed before they
        // are compared.
        if (r.type == Stored::Float)
            EXPECT_FLOAT_EQ(v.toFloat(), r.value.toFloat());
        else
            EXPECT_EQ(v, r.value);
    }
    // Sets drop duplicates, so a key listed twice in one store would pass the row count above but
    // fall short of 162 here.
    EXPECT_EQ(sharedKeys.size() + privateKeys.size(), 162);

    // Kept in a variable because begin and end must come from the same list, and two calls to
    // keys() would give iterators into two different temporaries.
    const QStringList suiteKeyList = suite->keys();
    QSet<QString> suiteKeys(suiteKeyList.begin(), suiteKeyList.end());
    // The marker of the finished copy lies in the suite beside the settings but is not one of
    // them, so it is taken out before the comparison and checked on its own.
    suiteKeys.remove(QStringLiteral("MigratedFromStandardUserDefaults"));
    EXPECT_EQ(suiteKeys, sharedKeys);
    EXPECT_TRUE(suite->boolForKey(QStringLiteral("MigratedFromStandardUserDefaults")));
    const QStringList standardKeyList = Defaults::standard().keys();
    // The standard store must hold the five private keys and nothing else, so neither the marker
    // nor a shared key may be left there.
    EXPECT_EQ(QSet<QString>(standardKeyList.begin(), standardKeyList.end()), privateKeys);
}

// The properties themselves hold the defaults after an empty start.
TEST(UserSettingsDefaults, PropertiesHoldTheirDefaults)
{
    // Reads through the getters, so a default that is stored correctly but loaded into the wrong
    // property shows up here.
    UserSettings s;
    EXPECT_FLOAT_EQ(s.brushWidth(), 10);
    EXPECT_FLOAT_EQ(s.eraserWidth(), 25);
    EXPECT_FLOAT_EQ(s.eraserOpacity(), 0);
    EXPECT_FLOAT_EQ(s.smudgeSoftness(), 0.5f);
    EXPECT_FLOAT_EQ(s.fontSize(), 40);
    EXPECT_FLOAT_EQ(s.splashWidth(), 64);
    EXPECT_EQ(s.cloneStampToolMode(), 0);
    EXPECT_EQ(s.selectedFontJustifyIndex(), 1);
    EXPECT_EQ(s.currentTheme(), -1);
    EXPECT_EQ(s.currentTool(), 0);
    EXPECT_EQ(s.selectedFontName(), QStringLiteral("Helvetica"));
    EXPECT_TRUE(s.lastText().isEmpty());
    EXPECT_TRUE(s.recentFontNames().isEmpty());
    EXPECT_TRUE(s.hideStatusBar());
    EXPECT_FALSE(s.allowHighResPhotos());
    EXPECT_FALSE(s.allowLocalNotifications());
    EXPECT_TRUE(s.showTutorial());
    EXPECT_EQ(s.numberOfTimesOpened(), 0);

    struct ColourCase {
        const SelectedColor& c;
        platform::Color colour;
        qint64 index;
    };
    // Red appears with index 3 and 4, black with 2 and 3, and clear with 0 and 1, so an index
    // taken from another colour's keys would be noticed.
    const ColourCase cases[] = {
        {s.brushColor(), platform::Color::rgb(1, 0, 0, 1), 3},
        {s.fillColor(), platform::Color::rgb(1, 0, 0, 1), 4},
        {s.calligraphyColor(), platform::Color::white(0, 1), 2},
        {s.fontFillColor(), platform::Color::white(0, 1), 3},
        {s.collageColor(), platform::Color::white(1, 1), 2},
        {s.font3DColor(), platform::Color::white(0, 0), 0},
        {s.shapeGlowColor(), platform::Color::white(0, 0), 1},
    };
    for (const ColourCase& c : cases) {
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(c.c.rgbColor().has_value());
        EXPECT_EQ(*c.c.rgbColor(), c.colour);
        EXPECT_EQ(c.c.selectedIndex(), c.index);
        EXPECT_EQ(c.c.fileName(), QString());
    }
}
