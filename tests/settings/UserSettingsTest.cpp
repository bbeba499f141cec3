/*
 * Checks how UserSettings loads and saves its properties, which store it chooses, and what it does
 * to files when it is constructed. Most tests change properties, call save(), and then read the
 * raw keys or load a new instance. Data passes from the property through a Defaults store to a
 * file, with the app group suite for shared keys and the standard store for private ones. Stores,
 * device profile and the high-resolution flag are process-wide, so the tests prepare them before
 * they construct the settings. Two tests start this binary again to act as a second program on the
 * same home folder.
 */
#include "TestSupport.h"

#include "base/ColorValues.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Defaults.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/Image.h"
#include "base/DeviceHardware.h"
#include "base/FreeFunctions.h"
#include "settings/UserSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace inkora;
using platform::Color;
using platform::Defaults;

namespace {

// Looks the suite up on every call, so it follows the group name in force at that moment. The
// result is dereferenced, so a suite must exist for that name.
Defaults& suite()
{
    return *Defaults::suite(AppGroupName());
}

// Changes just the program role and leaves the other options, such as the group name, at their
// defaults.
UserSettings::Options extensionOptions()
{
    UserSettings::Options o;
    o.program = UserSettings::Program::PhotoExtension;
    return o;
}

// Creates the parent folders as well, so a test can name a file in a folder that does not exist
// yet. ASSERT_TRUE needs a void function, and when it fails it leaves this helper but not the
// calling test.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// Distinct non-default values, one per setting, derived from its position in the
// key list, so that a value landing in the wrong property shows.
struct Filler {
    // One counter serves both number kinds, so writing and checking agree just as long as they
    // draw in the same order. If the first draw is a float it gives 101.25, and if the second is
    // an integer it gives 1002.
    int n = 0;
    // The quarter is exact in binary, and it would be lost if the value passed through an integer
    // on the way.
    float nextFloat() { return 100.25f + float(++n); }
    qint64 nextInt() { return 1000 + ++n; }
};

// Makes a colour that can be rebuilt from n alone, so the checking side needs no stored copy. For
// n = 1001 the remainder is 2, which gives a pattern colour with index 1021 and file
// "colour1001.png".
SelectedColor colourFor(int n)
{
    SelectedColor c;
    // The components of the two plain colours are exact at three decimals, so they compare equal
    // after the trip through text.
    switch (n % 3) {
    case 0:
        c.setRgbColor(Color::rgb(0.25, 0.5, 0.75, 0.5));
        break;
    case 1:
        c.setRgbColor(Color::white(0.5, 0.25));
        break;
    default: // a pattern colour: only its index and file survive
        c.setRgbColor(Color::pattern(platform::Image::fromQImage(QImage(2, 2, QImage::Format_ARGB32_Premultiplied))));
        break;
    }
    c.setSelectedIndex(20 + n);
    c.setFileName(QStringLiteral("colour%1.png").arg(n));
    return c;
}

// The key list expands to one setter call per setting, in list order. expectEverySetting draws
// from its own Filler in that same order, so a macro that draws here must draw exactly once there
// too. Both functions define the same macro names with different bodies and no #undef between
// them, so the list has to undefine them itself.
void fillEverySetting(UserSettings& s)
{
    Filler f;
#define INKORA_SETTING_FLOAT(store, key, prop, Setter, def) s.set##Setter(f.nextFloat());
// These floats are read back through an integer, so they get whole numbers. A fraction would be
// cut at load and the comparison would fail.
#define INKORA_SETTING_FLOAT_READ_INT(store, key, prop, Setter, def) s.set##Setter(float(f.nextInt()));
// These are read back through a float, and numbers a little above 1000 are far below the point
// where a float skips whole numbers.
#define INKORA_SETTING_INTEGER_READ_FLOAT(store, key, prop, Setter, def) s.set##Setter(f.nextInt());
#define INKORA_SETTING_INTEGER_READ_INT(store, key, prop, Setter, def) s.set##Setter(f.nextInt());
#define INKORA_SETTING_INT(store, key, prop, Setter, def) s.set##Setter(qint32(f.nextInt()));
#define INKORA_SETTING_INT_READ_FLOAT(store, key, prop, Setter, def) s.set##Setter(qint32(f.nextInt()));
// The remainder keeps the value within a byte: 1001 % 200 is 1, and the result is never above 199.
#define INKORA_SETTING_BYTE_READ_FLOAT(store, key, prop, Setter, def) s.set##Setter(quint8(f.nextInt() % 200));
// Booleans take the opposite of their default and draw no number, so they do not move the counter.
#define INKORA_SETTING_BOOL(store, key, prop, Setter, def) s.set##Setter(!(def));
#define INKORA_SETTING_BOOL_CUSTOM(store, key, prop, Setter, def) s.set##Setter(!(def));
#define INKORA_SETTING_TEXT(store, key, prop, Setter, def) s.set##Setter(QStringLiteral("text %1").arg(f.nextInt()));
#define INKORA_SETTING_TEXT_LIST(store, key, prop, Setter, def)                                                        \
    s.set##Setter(QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("font %1").arg(f.nextInt())});
#define INKORA_SETTING_COLOR(store, key, prop, Setter, defColor, defIndex) s.set##Setter(colourFor(int(f.nextInt())));
#include "settings/UserSettingsKeys.def"
}

// Walks the key list with a fresh Filler and compares each property with the value
// fillEverySetting gave it. highResOwned = false leaves out the one choice that the photo
// extension does not own.
void expectEverySetting(const UserSettings& s, bool highResOwned = true)
{
    Filler f;
    SCOPED_TRACE("every setting");
#define INKORA_SETTING_FLOAT(store, key, prop, Setter, def) EXPECT_FLOAT_EQ(s.prop(), f.nextFloat()) << key;
#define INKORA_SETTING_FLOAT_READ_INT(store, key, prop, Setter, def) EXPECT_FLOAT_EQ(s.prop(), float(f.nextInt())) << key;
#define INKORA_SETTING_INTEGER_READ_FLOAT(store, key, prop, Setter, def) EXPECT_EQ(s.prop(), f.nextInt()) << key;
#define INKORA_SETTING_INTEGER_READ_INT(store, key, prop, Setter, def) EXPECT_EQ(s.prop(), f.nextInt()) << key;
#define INKORA_SETTING_INT(store, key, prop, Setter, def) EXPECT_EQ(s.prop(), qint32(f.nextInt())) << key;
#define INKORA_SETTING_INT_READ_FLOAT(store, key, prop, Setter, def) EXPECT_EQ(s.prop(), qint32(f.nextInt())) << key;
#define INKORA_SETTING_BYTE_READ_FLOAT(store, key, prop, Setter, def) EXPECT_EQ(s.prop(), quint8(f.nextInt() % 200)) << key;
#define INKORA_SETTING_BOOL(store, key, prop, Setter, def) EXPECT_EQ(s.prop(), !(def)) << key;
// Skipping this check cannot shift the later values, because booleans draw nothing from the
// Filler.
#define INKORA_SETTING_BOOL_CUSTOM(store, key, prop, Setter, def)                                                      \
    if (highResOwned || QStringLiteral(key) != QLatin1String("AllowHighResPhotos2")) {                                 \
        EXPECT_EQ(s.prop(), !(def)) << key;                                                                            \
    }
#define INKORA_SETTING_TEXT(store, key, prop, Setter, def) EXPECT_EQ(s.prop(), QStringLiteral("text %1").arg(f.nextInt())) << key;
#define INKORA_SETTING_TEXT_LIST(store, key, prop, Setter, def)                                                        \
    EXPECT_EQ(s.prop(), (QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("font %1").arg(f.nextInt())})) << key;
// Draws its number once and keeps it in n, since it is needed several times. A remainder of 2
// means a pattern colour, which has no text form: the default colour comes back, while index and
// file name must still match.
#define INKORA_SETTING_COLOR(store, key, prop, Setter, defColor, defIndex)                                             \
    {                                                                                                                  \
        const int n = int(f.nextInt());                                                                                \
        const SelectedColor want = colourFor(n);                                                                       \
        const SelectedColor& got = s.prop();                                                                           \
        EXPECT_EQ(got.selectedIndex(), want.selectedIndex()) << key;                                                   \
        EXPECT_EQ(got.fileName(), want.fileName()) << key;                                                             \
        ASSERT_TRUE(got.rgbColor().has_value()) << key;                                                                \
        if (n % 3 == 2) /* pattern: the default colour comes back */                                                   \
            EXPECT_TRUE(got.rgbColor()->model() != Color::Model::Pattern) << key;                                      \
        else                                                                                                           \
            EXPECT_EQ(*got.rgbColor(), *want.rgbColor()) << key;                                                       \
    }
#include "settings/UserSettingsKeys.def"
}

// Runs this test binary again as a second program on the same home folder.
int runChild(const QString& test, const QString& mode)
{
    // Returns the child's exit code, or -1 if it did not start, ran for more than 60 seconds or
    // crashed. Callers compare the result with 0.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Passed under a name of its own. The child test copies it into INKORA_HOME before it opens
    // any store.
    env.insert(QStringLiteral("INKORA_SETTINGS_CHILD_HOME"), test::home());
    env.insert(QStringLiteral("INKORA_SETTINGS_CHILD_MODE"), mode);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The child tests carry the DISABLED_ prefix, which keeps them out of an ordinary run, so the
    // second flag is needed to run one by name.
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=") + test, QStringLiteral("--gtest_also_run_disabled_tests")});
    if (!p.waitForFinished(60000))
        return -1;
    const QByteArray out = p.readAll();
    // An exit code of 0 is not enough: a filter that matches no test, or a test that skips itself,
    // also ends with 0. The output must therefore report one test as passed.
    if (p.exitCode() != 0 || !out.contains("[  PASSED  ] 1 test"))
        ADD_FAILURE() << out.toStdString();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

// ---------------------------------------------------------------------------
// Round trips

TEST(UserSettingsRoundTrip, EverySettingSurvivesSaveAndLoad)
{
    {
        // Lives in an inner block, so the first instance is gone before the second one loads and
        // nothing can be carried over in memory.
        UserSettings s;
        fillEverySetting(s);
        s.save();
    }
    Defaults::reloadAll(); // as a new start of the program reads the files
    UserSettings again;
    expectEverySetting(again);
}

// The expected text "{0.500, 0.250}" is what colourFor gives for a remainder of 1, so it depends
// on the position of BrushGlowColor in the key list. A decimal comma would run into the comma that
// separates the components.
TEST(UserSettingsRoundTrip, UnderACommaDecimalLocale)
{
    // Stays in scope to the end of the test, so that saving and loading both run under the comma
    // locale.
    test::ScopedCommaLocale comma;
    ASSERT_TRUE(comma.active()) << "de_DE.UTF-8 is missing: run scripts/setup-locales.sh";
    {
        UserSettings s;
        fillEverySetting(s);
        s.save();
    }
    // Numbers are written with a decimal point whatever the locale.
    EXPECT_EQ(suite().object(QStringLiteral("BrushGlowColor")), QVariant(QStringLiteral("{0.500, 0.250}")));
    Defaults::reloadAll();
    UserSettings again;
    expectEverySetting(again);
}

// A second program on the same home reads what the first one saved in the suite,
// and what it saves there comes back at the first one's next load.
TEST(UserSettingsRoundTrip, ASecondProcessSharesTheSuite)
{
    // Stays alive while the child runs, so the later load() has to pick up another program's
    // writes through stores that are already open.
    UserSettings s;
    fillEverySetting(s);
    s.save();

    ASSERT_EQ(runChild(QStringLiteral("UserSettingsChild.DISABLED_ReadsAndWritesTheSuite"), QStringLiteral("app")), 0);

    // The child changed three shared settings; load sees them.
    s.load();
    EXPECT_FLOAT_EQ(s.brushWidth(), 12.0f);
    EXPECT_EQ(s.currentTool(), 12);
    EXPECT_EQ(s.brushColor().selectedIndex(), 7);
}

// First checks that all values of the parent arrived and then changes three of them. The order
// matters, because the check compares every setting with the value the parent gave it.
TEST(UserSettingsChild, DISABLED_ReadsAndWritesTheSuite)
{
    const QString home = qEnvironmentVariable("INKORA_SETTINGS_CHILD_HOME");
    if (home.isEmpty())
        GTEST_SKIP() << "runs only as the second process of ASecondProcessSharesTheSuite";
    // Set before the settings are constructed, since construction opens the stores in the home
    // folder.
    qputenv("INKORA_HOME", home.toUtf8());
    UserSettings s;
    ASSERT_EQ(s.defaults(), &suite());
    expectEverySetting(s);
    s.setBrushWidth(12.0f);
    s.setCurrentTool(12);
    // Colours are set as a whole, so the current one is copied and just its index changed. Colour
    // and file name stay as loaded.
    SelectedColor c = s.brushColor();
    c.setSelectedIndex(7);
    s.setBrushColor(c);
    s.save();
}

// The outline size and the corner radius are stored as floats but read as integers, which cuts
// toward zero: 2.5 becomes 2 and -3.75 becomes -3, where rounding down would give -4. The border
// size is read as a float and keeps its 2.5.
TEST(UserSettingsRoundTrip, AFloatReadAsAnIntegerDropsTheFraction)
{
    {
        UserSettings s;
        s.setFontOutlineSize(2.5f);
        s.setFontBorderSize(2.5f);
        s.setFontCornerRadius(-3.75f);
        s.save();
    }
    EXPECT_FLOAT_EQ(suite().object(QStringLiteral("SelectedFontOutlineSize")).toFloat(), 2.5f); // stored whole
    UserSettings again;
    EXPECT_FLOAT_EQ(again.fontOutlineSize(), 2.0f);
    EXPECT_FLOAT_EQ(again.fontBorderSize(), 2.5f);
    EXPECT_FLOAT_EQ(again.fontCornerRadius(), -3.0f);
}

TEST(UserSettingsRoundTrip, IntegersReadAsFloatsAreCut)
{
    // Constructed first, so the start-up copy into the suite is over before the raw values below
    // are written.
    UserSettings s;
    suite().setFloat(QStringLiteral("GridMode"), 2.9f);
    suite().setFloat(QStringLiteral("CloneStampMode"), 1.5f);
    // A float has 24 significant bits, so 16777217, which is 2^24 + 1, already becomes 16777216 in
    // the literal. That is the number expected below.
    suite().setFloat(QStringLiteral("SelectedEffectIndex"), 16777217.0f); // beyond a float's whole numbers
    // Stored as an integer, to show that such a key loads beside the float ones.
    suite().setInteger(QStringLiteral("CurrentTool"), 12);
    suite().synchronize();
    s.load();
    EXPECT_EQ(s.gridMode(), 2);
    EXPECT_EQ(s.cloneStampToolMode(), 1);
    EXPECT_EQ(s.selectedEffectIndex(), 16777216);
    EXPECT_EQ(s.currentTool(), 12);
}

// A missing key must give the default and not leave the value that is in memory. The brush width
// is 99 in this instance when its key is removed, and load() has to bring it back to 10.
TEST(UserSettingsRoundTrip, MissingKeysReadAsDefaults)
{
    UserSettings s;
    s.setRecentFontNames({QStringLiteral("A")});
    s.setBrushWidth(99);
    s.save();
    suite().remove(QStringLiteral("RecentFontNames"));
    suite().remove(QStringLiteral("BrushWidth"));
    // A colour takes three keys, so all three are removed to get the complete default back.
    suite().remove(QStringLiteral("FillColor"));
    suite().remove(QStringLiteral("FillColorIndex"));
    suite().remove(QStringLiteral("FillColorFileName"));
    suite().synchronize();
    s.load();
    EXPECT_TRUE(s.recentFontNames().isEmpty());
    EXPECT_FLOAT_EQ(s.brushWidth(), 10);
    ASSERT_TRUE(s.fillColor().rgbColor());
    EXPECT_EQ(*s.fillColor().rgbColor(), Color::rgb(1, 0, 0, 1));
    EXPECT_EQ(s.fillColor().selectedIndex(), 4);
    EXPECT_EQ(s.fillColor().fileName(), QString());
}

// Setters change the property in memory and leave the store alone, so load() replaces the 55 with
// the stored default.
TEST(UserSettingsRoundTrip, ASetterWithoutSaveIsLostAtLoad)
{
    UserSettings s;
    s.setBrushWidth(55);
    s.load();
    EXPECT_FLOAT_EQ(s.brushWidth(), 10);
}

// ---------------------------------------------------------------------------
// Colour triples

TEST(UserSettingsColours, APatternColourKeepsItsIndexAndFileName)
{
    // Construction has already stored the default red under BrushColor, so its absence after the
    // save below means that save() removed it.
    UserSettings s;
    SelectedColor c;
    c.setRgbColor(Color::pattern(platform::Image::fromQImage(QImage(4, 4, QImage::Format_ARGB32_Premultiplied))));
    // Differs from the brush's default index 3, which shows that a stored 0 counts as a value and
    // not as unset.
    c.setSelectedIndex(0);
    c.setFileName(QStringLiteral("photo-colour.png"));
    s.setBrushColor(c);
    s.save();
    EXPECT_FALSE(suite().contains(QStringLiteral("BrushColor")));
    EXPECT_EQ(suite().object(QStringLiteral("BrushColorIndex")), QVariant(qint64(0)));
    EXPECT_EQ(suite().object(QStringLiteral("BrushColorFileName")), QVariant(QStringLiteral("photo-colour.png")));

    // Each of the three keys is loaded by itself: the missing colour falls back to its default,
    // while index and file name come from the store.
    s.load();
    ASSERT_TRUE(s.brushColor().rgbColor());
    EXPECT_EQ(*s.brushColor().rgbColor(), Color::rgb(1, 0, 0, 1)); // the default red
    EXPECT_EQ(s.brushColor().selectedIndex(), 0);
    EXPECT_EQ(s.brushColor().fileName(), QStringLiteral("photo-colour.png"));
}

// Two or four components make a colour, and the whole text has to match, so three components or a
// trailing character give none. A text that does not parse leaves the colour empty, unlike a
// missing key, which gives the default.
TEST(UserSettingsColours, StoredTextsParseOrGiveNoColour)
{
    UserSettings s;
    struct Case {
        const char* text;
        std::optional<Color> colour;
    } cases[] = {
        {"{1.000, 1.000}", Color::white(1, 1)},
        {"{1.000, 0.000, 0.000, 1.000}", Color::rgb(1, 0, 0, 1)},
        {"{1.000, 0.000, 0.000}", std::nullopt},
        {"{1.000, 0.000, 0.000, 1.000}x", std::nullopt},
        {"red", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        suite().setString(QStringLiteral("SprayColor"), QString::fromLatin1(c.text));
        suite().setInteger(QStringLiteral("SprayColorIndex"), 9);
        suite().remove(QStringLiteral("SprayColorFileName"));
        // The raw keys are written around the settings object, so they are flushed before load()
        // reads them.
        suite().synchronize();
        s.load();
        EXPECT_EQ(s.sprayColor().rgbColor(), c.colour);
        EXPECT_EQ(s.sprayColor().selectedIndex(), 9); // still read
        EXPECT_EQ(s.sprayColor().fileName(), QStringLiteral(""));
    }
}

TEST(UserSettingsColours, NoColourAndNoFileRemoveTheirKeys)
{
    UserSettings s;
    SelectedColor empty; // no colour, index 0, null file name
    s.setSoftColor(empty);
    // The defaults of these keys were stored when s was constructed, so save() has to remove them
    // actively. Otherwise the old colour would come back at the next load.
    s.save();
    EXPECT_FALSE(suite().contains(QStringLiteral("SoftColor")));
    EXPECT_FALSE(suite().contains(QStringLiteral("SoftColorFileName")));
    EXPECT_EQ(suite().object(QStringLiteral("SoftColorIndex")), QVariant(qint64(0)));
}

// ---------------------------------------------------------------------------
// Stores and the one-time copy

TEST(UserSettingsStores, TheCopyIntoTheSuiteRunsOnce)
{
    // The standard store is filled before the first UserSettings exists, because it is the
    // construction that copies into the suite.
    Defaults& standard = Defaults::standard();
    standard.setFloat(QStringLiteral("BrushWidth"), 42);
    standard.setBool(QStringLiteral("ShowTutorial2"), false);
    // Not a key of the settings, so the copy must pass over it.
    standard.setString(QStringLiteral("SomethingElse"), QStringLiteral("kept"));
    standard.synchronize();
    {
        UserSettings first;
        EXPECT_EQ(first.defaults(), &suite());
        EXPECT_FLOAT_EQ(first.brushWidth(), 42);
        EXPECT_FALSE(first.showTutorial());
    }
    EXPECT_FLOAT_EQ(suite().object(QStringLiteral("BrushWidth")).toFloat(), 42);
    EXPECT_TRUE(suite().boolForKey(QStringLiteral("MigratedFromStandardUserDefaults")));
    EXPECT_FALSE(suite().contains(QStringLiteral("SomethingElse")));
    EXPECT_FALSE(suite().contains(QStringLiteral("ShowTutorial2"))); // private: stays in the standard store
    // The standard store keeps its own copies and its other keys.
    EXPECT_FLOAT_EQ(standard.object(QStringLiteral("BrushWidth")).toFloat(), 42);
    EXPECT_EQ(standard.stringForKey(QStringLiteral("SomethingElse")), QStringLiteral("kept"));

    // A later start reads the suite directly and copies nothing again.
    standard.setFloat(QStringLiteral("BrushWidth"), 7);
    standard.synchronize();
    // The two stores now hold different widths, 7 and 43. Reading 7 below would mean that the copy
    // had run again.
    suite().setFloat(QStringLiteral("BrushWidth"), 43);
    suite().synchronize();
    // Makes the next instance start from what is on disk, as a new run of the program would.
    Defaults::reloadAll();
    UserSettings second;
    EXPECT_FLOAT_EQ(second.brushWidth(), 43);
    EXPECT_FLOAT_EQ(suite().object(QStringLiteral("BrushWidth")).toFloat(), 43);
}

// With system version 7.1.2 there is no suite, so shared and private keys both go to the standard
// store. Local notifications then read as true, and the setter has no effect on that answer.
TEST(UserSettingsStores, BeforeVersion8BothRolesUseTheStandardStore)
{
    platform::DeviceProfile old = platform::DeviceProfile::desktop();
    old.systemVersion = QStringLiteral("7.1.2");
    // The profile has to be in place before construction, where the stores are chosen.
    platform::DeviceProfile::setCurrent(old);

    UserSettings s;
    EXPECT_EQ(s.defaults(), &Defaults::standard());
    EXPECT_EQ(s.privateDefaults(), &Defaults::standard());
    EXPECT_TRUE(s.allowLocalNotifications());
    s.setAllowLocalNotifications(false);
    EXPECT_TRUE(s.allowLocalNotifications());
    s.setBrushWidth(3);
    s.save();
    Defaults::reloadAll();
    EXPECT_FLOAT_EQ(Defaults::standard().object(QStringLiteral("BrushWidth")).toFloat(), 3);
    // The suite must not just be unused: its file must not have been created either.
    EXPECT_FALSE(QFile::exists(suite().filePath()));
}

// Without a group name the shared keys fall back to the standard store, and save() writes them
// there.
TEST(UserSettingsStores, AnEmptyGroupNameTurnsTheSuiteOff)
{
    UserSettings::Options o;
    o.groupName = QString();
    UserSettings s(o);
    EXPECT_EQ(s.defaults(), &Defaults::standard());
    s.save();
    EXPECT_TRUE(Defaults::standard().contains(QStringLiteral("BrushColorIndex")));
}

// The counterpart of the version 7 case: the choice is kept now, but as a private key that stays
// out of the suite.
TEST(UserSettingsStores, LocalNotificationsAreStoredFromVersion8On)
{
    UserSettings s;
    s.setAllowLocalNotifications(true);
    EXPECT_TRUE(s.allowLocalNotifications());
    s.save();
    EXPECT_TRUE(Defaults::standard().boolForKey(QStringLiteral("AllowLocalNotifications")));
    EXPECT_FALSE(suite().contains(QStringLiteral("AllowLocalNotifications")));
}

TEST(UserSettingsStores, HighResolutionChoiceReachesTheProcessFlag)
{
    // The flag belongs to the whole process and not to one settings object, so the test gives it a
    // known start and puts it back at the end.
    DeviceHardware::setHighResolutionEnabled(false);
    {
        UserSettings s;
        s.setAllowHighResPhotos(true);
        EXPECT_TRUE(DeviceHardware::highResolutionEnabled());
        s.save();
        // Left unsaved, so the load() below has to bring back the stored true and pass it on to
        // the flag.
        s.setAllowHighResPhotos(false);
        EXPECT_FALSE(DeviceHardware::highResolutionEnabled());
        s.load(); // loading refreshes the flag
        EXPECT_TRUE(DeviceHardware::highResolutionEnabled());
    }
    DeviceHardware::setHighResolutionEnabled(false);
}

// ---------------------------------------------------------------------------
// The photo-editing program

TEST(UserSettingsExtension, BeforeTheApplicationsCopyItKeepsToItsOwnStore)
{
    // The suite exists but the application has not copied into it yet.
    suite().setFloat(QStringLiteral("BrushWidth"), 77);
    suite().synchronize();
    // The extension goes by the marker of the finished copy and not by the presence of the suite.
    // Without the marker it reads its own store, so the width is the default 10 and not the 77 in
    // the suite. It does not set the marker itself.
    UserSettings ext(extensionOptions());
    EXPECT_EQ(ext.defaults(), &Defaults::standard());
    EXPECT_FLOAT_EQ(ext.brushWidth(), 10);
    EXPECT_FALSE(suite().contains(QStringLiteral("MigratedFromStandardUserDefaults")));
    EXPECT_FALSE(Defaults::standard().contains(QStringLiteral("BrushWidth"))); // creation does not save
    EXPECT_FALSE(QFile::exists(Defaults::standard().filePath()));
}

TEST(UserSettingsExtension, AfterTheCopyItUsesTheSuite)
{
    { UserSettings app; }
    // The application instance above lived just long enough to make the copy, and after that the
    // extension picks the suite.
    UserSettings ext(extensionOptions());
    EXPECT_EQ(ext.defaults(), &suite());
}

// Constructing the application's settings would move Textures into the shared container. The
// extension has to leave it in the documents folder.
TEST(UserSettingsExtension, ItMovesNoFolders)
{
    touch(platform::Paths::join(platform::Paths::documents(), QStringLiteral("Textures/t.png")));
    UserSettings ext(extensionOptions());
    EXPECT_TRUE(QFile::exists(platform::Paths::join(platform::Paths::documents(), QStringLiteral("Textures/t.png"))));
}

// The photo-editing program does not own the high-resolution choice: saving
// there must leave the application's stored value alone.
TEST(UserSettingsExtension, SavingLeavesTheHighResolutionChoiceAlone)
{
    {
        // Stores true and ends before the child starts, so the child meets a finished copy and a
        // saved choice.
        UserSettings app;
        app.setAllowHighResPhotos(true);
        app.save();
    }
    // Cleared so that the true expected at the end must come from the stored value and not from
    // the flag set above.
    DeviceHardware::setHighResolutionEnabled(false);
    ASSERT_EQ(runChild(QStringLiteral("UserSettingsChild.DISABLED_ExtensionSaves"), QStringLiteral("extension")), 0);

    Defaults::reloadAll();
    EXPECT_TRUE(suite().boolForKey(QStringLiteral("AllowHighResPhotos2")));
    EXPECT_FLOAT_EQ(suite().object(QStringLiteral("BrushWidth")).toFloat(), 21); // what it does own, it saved
    UserSettings app;
    EXPECT_TRUE(app.allowHighResPhotos());
}

// Within the extension the choice reads as false although the store holds true, and setting it
// changes neither the property nor the process flag. The parent then checks that the stored true
// survived this save.
TEST(UserSettingsChild, DISABLED_ExtensionSaves)
{
    const QString home = qEnvironmentVariable("INKORA_SETTINGS_CHILD_HOME");
    if (home.isEmpty())
        GTEST_SKIP() << "runs only as the second process of SavingLeavesTheHighResolutionChoiceAlone";
    qputenv("INKORA_HOME", home.toUtf8());
    UserSettings ext(extensionOptions());
    // Fatal, because the rest makes sense just on the shared suite, which the parent's application
    // has already filled.
    ASSERT_EQ(ext.defaults(), &suite());
    EXPECT_FALSE(ext.allowHighResPhotos());
    ext.setAllowHighResPhotos(true);
    EXPECT_FALSE(ext.allowHighResPhotos());
    EXPECT_FALSE(DeviceHardware::highResolutionEnabled());
    // A setting the extension does own. The parent looks for 21 to be sure that the save really
    // took place.
    ext.setBrushWidth(21);
    ext.save();
}

// ---------------------------------------------------------------------------
// Files at start

TEST(UserSettingsFiles, ScreenScaleOneNamesAndCleansUp)
{
    // Construction both names the autosave file and removes its older versions, so all the files
    // have to exist before the settings do.
    const QString docs = platform::Paths::documents();
    // Just the older versions for the current scale go. Names with @2x belong to the other scale
    // and stay, and so does v4, the version in use.
    const QStringList older = {"autosave.v1.img", "autosave.v2.img", "autosave.v3.img"};
    const QStringList kept = {"autosave.img", "autosave.v4.img", "autosave@2x.v1.img", "autosave@2x.img"};
    for (const QString& n : older + kept)
        touch(platform::Paths::join(docs, n));
    UserSettings s;
    EXPECT_EQ(s.autosaveFile(), platform::Paths::join(docs, QStringLiteral("autosave.v4.img")));
    for (const QString& n : older)
        EXPECT_FALSE(QFile::exists(platform::Paths::join(docs, n))) << n.toStdString();
    // "autosave.img" is the drawing keyboard's document: never removed.
    for (const QString& n : kept)
        EXPECT_TRUE(QFile::exists(platform::Paths::join(docs, n))) << n.toStdString();
}

TEST(UserSettingsFiles, ScreenScaleTwoNamesAndCleansUp)
{
    platform::DeviceProfile retina = platform::DeviceProfile::desktop();
    retina.screenScale = 2.0;
    // Has to come before the settings are constructed, since the scale decides the file name and
    // what is cleaned up.
    platform::DeviceProfile::setCurrent(retina);
    const QString docs = platform::Paths::documents();
    const QStringList older = {"autosave@2x.img", "autosave@2x.v1.img", "autosave@2x.v2.img", "autosave@2x.v3.img"};
    const QStringList kept = {"autosave.img", "autosave.v1.img", "autosave.v2.img", "autosave.v3.img"};
    for (const QString& n : older + kept)
        touch(platform::Paths::join(docs, n));
    UserSettings s;
    EXPECT_EQ(s.autosaveFile(), platform::Paths::join(docs, QStringLiteral("autosave@2x.v4.img")));
    for (const QString& n : older)
        EXPECT_FALSE(QFile::exists(platform::Paths::join(docs, n))) << n.toStdString();
    for (const QString& n : kept)
        EXPECT_TRUE(QFile::exists(platform::Paths::join(docs, n))) << n.toStdString();
}

// Folders move as a whole and are never merged. Textures is missing from the container, so it
// moves and leaves nothing behind. A fonts folder is already there, so a.ttf stays in the
// documents folder.
TEST(UserSettingsFiles, SharedFoldersMoveIntoTheContainerOnce)
{
    const QString docs = platform::Paths::documents();
    const QString container = platform::Paths::appGroupContainer(AppGroupName());
    touch(platform::Paths::join(docs, QStringLiteral("Textures/mine.png")));
    touch(platform::Paths::join(docs, QStringLiteral("fonts/a.ttf")));
    touch(platform::Paths::join(container, QStringLiteral("fonts/b.ttf"))); // already there: nothing moves
    // Constructing the settings performs the move, so both sides have to be prepared before this
    // point.
    UserSettings s;
    EXPECT_TRUE(QFile::exists(platform::Paths::join(container, QStringLiteral("Textures/mine.png"))));
    EXPECT_FALSE(QFile::exists(platform::Paths::join(docs, QStringLiteral("Textures"))));
    EXPECT_TRUE(QFile::exists(platform::Paths::join(docs, QStringLiteral("fonts/a.ttf"))));
    EXPECT_FALSE(QFile::exists(platform::Paths::join(container, QStringLiteral("fonts/a.ttf"))));
}

// Compares addresses, because two equal but separate objects could drift apart. The shared
// instance takes the application's role, not the extension's.
TEST(UserSettingsShared, OneInstancePerProcess)
{
    UserSettings* a = &UserSettings::sharedInstance();
    UserSettings* b = &UserSettings::sharedInstance();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->program(), UserSettings::Program::Application);
}
