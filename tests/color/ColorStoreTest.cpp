/*
 * Checks the colour store against real files in the shared folder: tests change its two lists,
 * save, then read the JSON text and image files back, or write a file by hand and see what loads.
 * The store is one object per process and its folder, image format and size limit are globals, so
 * the fixture sets those and resets the store before each of its tests; a reset inside a test
 * stands for a new start that reads the disk. Asynchronous results arrive only while pending work
 * is run, so those tests poll. Later tests cover text forms under a comma locale, resource lookup
 * in two folders, and two child processes saving to one file while one is killed.
 */
#include "TestSupport.h"

#include "base/ColorValues.h"
#include "color/VMColorPickerResources.h"
#include "color/VMColorPickerStore.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/ImageIO.h"
#include "platform/uikit/Application.h"
#include "settings/VMColorPickerLook.h"
#include "base/FreeFunctions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

// Found by googletest through argument-dependent lookup, so it has to stay in QString's own
// (global) namespace; without it failures would not show strings as quoted text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace inkora;
using platform::Color;
using Store = VMColorPickerStore;

namespace {

// Fixture for the tests that work on the process-wide store. It holds no state of its own: each
// helper goes through the shared instance, so a reset in the middle of a test needs no pointer to
// be fetched again.
class ColorStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These are globals that some tests change (PNG mode, a limit of 5), so they are put back
        // here before each test instead of at the end of the one that changed them, which an
        // ASSERT could leave early.
        VMColorPickerSharedAppGroup = QStringLiteral("group.com.inkora.app");
        VMColorPickerUsePNG = false;
        VMColorPickerStoreMaxColors = 200;
        Store::resetForTesting();
    }
    Store& store() { return Store::sharedInstance(); }
    // Gives an empty array when the file can't be opened, so a missing file and an empty one look
    // the same to the caller.
    QByteArray fileText() const
    {
        QFile f(Store::sharedInstance().settingsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Replaces the whole file, standing in for another program or a damaged save. The ASSERT
    // leaves only this helper, not the test that called it. The data is on disk on return because
    // the QFile closes when it goes out of scope.
    void writeFile(const QByteArray& data)
    {
        QFile f(store().settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }
};

// Draws the same pixels for the same size and seed, which lets two separate calls stand for one
// picture added twice. The seed needs no alpha byte: QColor built from a QRgb is opaque.
platform::ImagePtr picture(int w, int h, QRgb seed = 0x3366cc)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.fillRect(img.rect(), QColor(seed));
    p.setPen(QPen(Qt::yellow, std::max(2, w / 50)));
    p.drawEllipse(QRect(w / 8, h / 8, w * 3 / 4, h * 3 / 4));
    // The painter has to be finished before the image it draws on is handed over.
    p.end();
    return platform::Image::fromQImage(img);
}

// Turns a list into comparable strings in list order: RRGGBBAA for a plain colour, the image hash
// for a picture.
QStringList hexes(const Store::ColorList& list)
{
    QStringList out;
    for (const auto& c : list)
        out << (c->rgbColor() ? ColorValues::hexStringFromColor(*c->rgbColor()) : c->fullImageHash());
    return out;
}

} // namespace

// Pins the file's bytes and the round trip: what is saved has to come back after a reset with the
// same colours, lists and alpha.
TEST_F(ColorStore, WritesTheExactFormatInTheSharedFolder)
{
    EXPECT_TRUE(store().rootDirectory().endsWith(QStringLiteral("/AppGroup/group.com.inkora.app/VMColorPicker")));
    store().createColorWithColor(Color::redColor(), Store::Recent, true);
    store().createColorWithColor(Color::rgb(0, 0, 1, 0.5), Store::Favorites, true);
    store().saveColorSettings();
    // QJsonObject keeps its keys sorted, hence Favorites before Recent and Alpha before Rgba
    // whatever the order of the calls. An alpha of 0.5 is 127.5 of 255 and is rounded up to 80
    // hex.
    EXPECT_EQ(fileText(), QByteArray(R"({"Favorites":[{"Alpha":0.5,"Rgba":"0000FF80"}],"Recent":[{"Alpha":1,"Rgba":"FF0000FF"}]})"));
    // The first 45 characters end at the comma after the hash; what follows holds the object's
    // address, which differs from run to run.
    EXPECT_EQ(store().recentColors().front()->description().left(45),
              QStringLiteral("RGB: FF0000FF, Alpha: 1.000000, Hash: (null),"));
    Store::resetForTesting();
    EXPECT_EQ(hexes(store().recentColors()), QStringList{"FF0000FF"});
    EXPECT_EQ(hexes(store().favoriteColors()), QStringList{"0000FF80"});
    // Exactly 0.5 shows that alpha is read from the Alpha key: the 80 in Rgba would give 128/255,
    // about 0.502.
    EXPECT_EQ(store().favoriteColors().front()->alpha(), 0.5);
    // A number that names no list gives null, not an empty list.
    EXPECT_EQ(store().colorsForList(2), nullptr);
}

TEST_F(ColorStore, UpsertMovesOrCopiesByAlphaAndTrims)
{
    // Each new colour goes to the front, so black, made first with i = 0, ends up last at position
    // 5.
    for (int i = 0; i < 6; ++i)
        store().createColorWithColor(Color::rgb(i / 10.0, 0, 0), Store::Recent, true);
    // Position 5 (the first colour) with the same alpha moves to the front.
    store().upsertColor(VMColorPickerColor::initWithColor(Color::rgb(0, 0, 0)), Store::Recent);
    // Still six: the entry was moved, not added a second time.
    EXPECT_EQ(store().recentColors().size(), 6u);
    EXPECT_EQ(hexes(store().recentColors()).front(), QStringLiteral("000000FF"));
    // Another alpha: a copy goes to the front, the old entry stays.
    store().upsertColor(VMColorPickerColor::initWithColor(Color::rgb(0.1, 0, 0, 0.5)), Store::Recent);
    // The red part 0.1 is 25.5 of 255 and becomes 1A, the same as in the entry made for i = 1. The
    // colours therefore match apart from alpha, which is what makes this a copy and not a move.
    EXPECT_EQ(store().recentColors().size(), 7u);
    EXPECT_EQ(hexes(store().recentColors()).front(), QStringLiteral("1A000080"));
    EXPECT_TRUE(hexes(store().recentColors()).contains(QStringLiteral("1A0000FF")));

    // The find-and-replace options on a list of their own.
    const struct {
        // What to do with a match: 0 leaves the list as it is; 1 moves the entry to the front, or
        // puts a copy there if alpha differs; 2 leaves an equal entry and appends a copy if alpha
        // differs; 3 removes an equal entry and leaves one whose alpha differs.
        int option;
        // Alpha of the green probe. The green in the list has 1, so 0.5 makes a match in colour
        // but not in alpha.
        double alpha;
        QStringList expected;
    } rows[] = {{0, 1, {"FF0000FF", "00FF00FF"}},           {0, 0.5, {"FF0000FF", "00FF00FF"}},
                {1, 1, {"00FF00FF", "FF0000FF"}},           {1, 0.5, {"00FF0080", "FF0000FF", "00FF00FF"}},
                {2, 1, {"FF0000FF", "00FF00FF"}},           {2, 0.5, {"FF0000FF", "00FF00FF", "00FF0080"}},
                {3, 1, {"FF0000FF"}},                       {3, 0.5, {"FF0000FF", "00FF00FF"}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.option << " " << r.alpha);
        // Built anew for each row because the call changes the list in place.
        Store::ColorList list{VMColorPickerColor::initWithColor(Color::redColor()),
                              VMColorPickerColor::initWithColor(Color::greenColor())};
        auto probe = VMColorPickerColor::initWithColor(Color::rgb(0, 1, 0, r.alpha));
        // True in each row, even where the list stays the same: the result says that the colour
        // was found, not that something changed.
        EXPECT_TRUE(store().findAndReplaceColor(probe, list, r.option));
        EXPECT_EQ(hexes(list), r.expected);
    }
    Store::ColorList none;
    EXPECT_FALSE(store().findAndReplaceColor(VMColorPickerColor::initWithColor(Color::redColor()), none, 1));

    // A full list drops its last colour.
    VMColorPickerStoreMaxColors = 5;
    // The list holds seven colours when the limit drops to 5, so this one call goes from eight to
    // five: trimming cuts down to the limit and doesn't just make room for the new entry.
    store().createColorWithColor(Color::whiteColor(), Store::Recent, true);
    EXPECT_EQ(store().recentColors().size(), 5u);
    EXPECT_EQ(hexes(store().recentColors()).front(), QStringLiteral("FFFFFFFF"));
}

// Follows a picture through scaling, storing, sharing between lists and deletion, first in JPEG
// 2000 and then in PNG.
TEST_F(ColorStore, ImageColoursShareTheirFilesAndTheHashNamesWhatIsStored)
{
    auto a = VMColorPickerColor::initWithImage(picture(3000, 1000));
    ASSERT_TRUE(a);
    // The longer side is brought to 1024 and the other follows: 1000 * 1024 / 3000 = 341.3,
    // rounded up to 342.
    EXPECT_EQ(a->imageInMemory()->pixelWidth(), 1024);
    EXPECT_EQ(a->imageInMemory()->pixelHeight(), 342);
    EXPECT_EQ(a->thumbnailInMemory()->pixelWidth(), 54);
    EXPECT_EQ(a->alpha(), 1);
    // Only the rectangle's size counts; its origin of (5, 5) is dropped and the result starts at
    // zero.
    EXPECT_EQ(VMColorPickerColor::fitSize(QSizeF(3000, 1000), QRectF(5, 5, 1024, 1024)), QRectF(0, 0, 1024, 342));
    // A picture that already fits keeps its size; it is never enlarged to fill the rectangle.
    EXPECT_EQ(VMColorPickerColor::fitSize(QSizeF(10, 20), QRectF(0, 0, 20, 20)), QRectF(0, 0, 10, 20));

    ASSERT_TRUE(store().createColorWithImage(a, Store::Recent, true));
    // A second object with its own pixels, so the equal hashes below come from the content and not
    // from a shared pointer.
    auto b = VMColorPickerColor::initWithImage(picture(3000, 1000));
    ASSERT_TRUE(store().createColorWithImage(b, Store::Favorites, true));
    EXPECT_EQ(a->fullImageHash(), b->fullImageHash());
    EXPECT_TRUE(Store::isValidHash(a->fullImageHash()));
    const QStringList files = QDir(store().rootDirectory()).entryList({"*.img"}, QDir::Files);
    // Two files for two colours: one full image and one thumbnail, found by hash and used by both.
    EXPECT_EQ(files.size(), 2);
    // The stored file decodes to the pixels the hash names.
    QFile full(Store::fullPathForHash(a->fullImageHash()));
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    const QByteArray data = full.readAll();
    EXPECT_EQ(platform::ImageIO::sniffFormat(data), platform::ImageFormat::JPEG2000);
    auto reread = VMColorPickerColor::initWithImage(platform::ImageIO::read(data));
    // In this mode the hash is the digest of the pixels decoded from the stored file. Decoding
    // that file again and hashing the result therefore has to give the name it is stored under.
    EXPECT_EQ(Store::md5Image(*reread->imageInMemory()), a->fullImageHash());
    store().saveColorSettings();
    EXPECT_TRUE(fileText().contains(QByteArray(R"({"Alpha":1,"FullImageHash":")") + a->fullImageHash().toLatin1()));

    // Deleting it from one list keeps the files the other list still needs.
    store().deleteColor(*store().recentColors().front(), Store::Recent);
    EXPECT_TRUE(QFile::exists(Store::fullPathForHash(a->fullImageHash())));
    // This was the last entry with that hash, so now both the full image and the thumbnail go.
    store().deleteColor(*store().favoriteColors().front(), Store::Favorites);
    EXPECT_FALSE(QFile::exists(Store::fullPathForHash(a->fullImageHash())));
    EXPECT_FALSE(QFile::exists(Store::thumbnailPathForHash(a->fullImageHash())));

    // PNG mode: the digest of the normalized picture, PNG data.
    VMColorPickerUsePNG = true;
    auto c = VMColorPickerColor::initWithImage(picture(200, 100, 0x884422));
    // Taken before storing. PNG loses no pixels, so the digest of the picture in memory is also
    // the digest of what the file decodes to.
    const QString direct = Store::md5Image(*c->imageInMemory());
    store().createColorWithImage(c, Store::Recent, true);
    EXPECT_EQ(c->fullImageHash(), direct);
    QFile png(Store::fullPathForHash(direct));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    EXPECT_EQ(platform::ImageIO::sniffFormat(png.readAll()), platform::ImageFormat::PNG);
}

// Feeds the loader damaged or odd settings and checks three things for each: how many entries
// survive, whether the original text is kept in a file of its own, and that the next save is valid
// JSON again.
TEST_F(ColorStore, BadSettingsFilesLoadWhatIsReadable)
{
    const QByteArray good = R"({"Alpha":1,"Rgba":"FF0000FF"})";
    QByteArray many = "{\"Recent\":[";
    // The leading 1 keeps each number at eight hex digits without padding. Only the last two
    // digits change, so all 250 entries share the RGB part 100000; loading still yields 200, which
    // shows that it doesn't merge colours that look alike.
    for (int i = 0; i < 250; ++i)
        many += (i ? "," : "") + QByteArray(R"({"Alpha":1,"Rgba":")") + QByteArray::number(0x10000000 + i, 16).toUpper() + "\"}";
    many += "],\"Favorites\":[]}";
    const struct {
        const char* name;
        QByteArray text;
        // Entries expected after loading. Complete entries before a cut count, and equal ones are
        // counted twice: the second list of the third row gives 2.
        size_t recent, favorites;
        // True where the text doesn't parse or its top level isn't an object. A file that parses
        // but has unusable entries is not kept aside, nor is an empty one. The last hash in the
        // row of bad hashes loads although no image file exists for it, since only its form is
        // checked.
        bool keptAside;
    } rows[] = {
        {"250 entries", many, 200, 0, false},
        {"truncated", "{\"Recent\":[" + good + "," + good.left(10), 1, 0, true},
        {"truncated in the second list", "{\"Recent\":[" + good + "],\"Favorites\":[" + good + "," + good + ",{\"Al", 1, 2, true},
        {"not JSON", "\x89PNG garbage", 0, 0, true},
        {"top level array", "[1,2,3]", 0, 0, true},
        {"wrong types", R"({"Recent":"x","Favorites":[1,"a",null,{"Alpha":"1","Rgba":7},{"Alpha":1,"Rgba":"00FF00FF"}]})", 0, 1, false},
        {"bad hashes", R"({"Recent":[{"Alpha":1,"FullImageHash":"../../../etc/passwd"},{"Alpha":1,"FullImageHash":"0123456789abcdef0123456789abcdeg"},{"Alpha":1,"FullImageHash":"0123456789abcdef0123456789abcdef"}]})", 1, 0, false},
        {"empty", "", 0, 0, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Clears the folder so that a file kept aside by an earlier row isn't counted for this
        // one.
        QDir(store().rootDirectory()).removeRecursively();
        QDir().mkpath(store().rootDirectory());
        writeFile(r.text);
        // Has to come after the file is written: the next use of the store then loads this row's
        // text.
        Store::resetForTesting();
        EXPECT_EQ(store().recentColors().size(), r.recent);
        EXPECT_EQ(store().favoriteColors().size(), r.favorites);
        const QStringList aside = QDir(store().rootDirectory()).entryList({"*.unreadable*"}, QDir::Files);
        EXPECT_EQ(aside.size(), r.keptAside ? 1 : 0);
        if (r.keptAside) {
            QFile kept(store().rootDirectory() + "/" + aside.first());
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), r.text); // never written over
        }
        // The next save writes what was read, in the normal form.
        store().saveColorSettings();
        const QJsonDocument doc = QJsonDocument::fromJson(fileText());
        EXPECT_TRUE(doc.isObject());
        // For the first row this means that 200 of the 250 entries are written back.
        EXPECT_EQ(size_t(doc.object().value("Recent").toArray().size()), r.recent);
    }
    for (const auto& c : store().recentColors())
        EXPECT_TRUE(Store::fullPathForHash(c->fullImageHash()).startsWith(store().rootDirectory()));
    // A string that isn't a valid hash gives no path at all, so a name from the settings file
    // can't lead out of the folder.
    EXPECT_TRUE(Store::fullPathForHash("../x").isEmpty());
}

// The entry is well formed and both files exist, but neither can be decoded. The colour has to
// stay in its list and give null images.
TEST_F(ColorStore, DamagedImageFilesGiveNoImage)
{
    const QString hash = QStringLiteral("0123456789abcdef0123456789abcdef");
    // Both files are damaged so that neither can stand in for the other.
    for (const char* suffix : {"_full.img", "_thumb.img"}) {
        QFile f(store().rootDirectory() + "/" + hash + suffix);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromHex("ff4fff51") + QByteArray(100, '\x01')); // a cut J2K codestream
    }
    writeFile(R"({"Recent":[{"Alpha":1,"FullImageHash":"0123456789abcdef0123456789abcdef"}]})");
    Store::resetForTesting();
    ASSERT_EQ(store().recentColors().size(), 1u);
    EXPECT_FALSE(store().recentColors().front()->image());
    // With an empty callback the answer is the return value alone; the call below passes a
    // callback and takes its answer from there.
    EXPECT_FALSE(store().thumbnailImageForColor(*store().recentColors().front(), {}));
    bool called = false;
    store().thumbnailImageForColor(*store().recentColors().front(), [&](platform::ImagePtr t) {
        called = true;
        EXPECT_FALSE(t);
    });
    // Waits up to about a second (200 turns of 5 ms). The callback is delivered by running pending
    // work on this thread, so sleeping alone would never see it. It writes to a local variable,
    // which has to live until then.
    for (int i = 0; i < 200 && !called; ++i) {
        QThread::msleep(5);
        test::runPending();
    }
    EXPECT_TRUE(called);
}

// Saving re-reads the file and applies this process's changes on top of the
// other program's; activation reads the lists again.
TEST_F(ColorStore, SavingKeepsTheOtherProgramsChangesAndActivationReloads)
{
    store().createColorWithColor(Color::redColor(), Store::Recent, true);
    store().saveColorSettings();
    // The other program adds a favourite and a recent colour.
    writeFile(R"({"Recent":[{"Alpha":1,"Rgba":"0000FFFF"},{"Alpha":1,"Rgba":"FF0000FF"}],"Favorites":[{"Alpha":1,"Rgba":"00FF00FF"}]})");
    // Made after the other program's write, so at this point memory knows red and white while the
    // file has blue, red and a favourite.
    store().createColorWithColor(Color::whiteColor(), Store::Recent, true);
    store().saveColorSettings();
    // White is put on top of the list read from the file. Red is in both and appears once, because
    // it was already saved and only changes since the last save are applied again.
    EXPECT_EQ(hexes(store().recentColors()), (QStringList{"FFFFFFFF", "0000FFFF", "FF0000FF"}));
    EXPECT_EQ(hexes(store().favoriteColors()), QStringList{"00FF00FF"});

    writeFile(R"({"Recent":[],"Favorites":[{"Alpha":1,"Rgba":"000000FF"}]})");
    int reloaded = 0;
    // The callback refers to a local variable, so the observer has to be removed before the test
    // returns; it is registered under this for that purpose.
    platform::NotificationCenter::defaultCenter().addObserver(QLatin1String(Store::kListsReloadedNotification), this,
                                                              [&](const platform::Notification&) { ++reloaded; });
    platform::NotificationCenter::defaultCenter().post(QLatin1String(platform::Application::didBecomeActiveNotification));
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // Checked right after posting: observers run before post returns, and one activation reloads
    // once.
    EXPECT_EQ(reloaded, 1);
    // Memory follows the file even when the other program has emptied a list; the old colours are
    // not merged back.
    EXPECT_TRUE(store().recentColors().empty());
    EXPECT_EQ(hexes(store().favoriteColors()), QStringList{"000000FF"});
    store().createColorWithColor(Color::redColor(), Store::Favorites, true);
    // Losing focus saves by itself; the test makes no save call after adding red.
    platform::NotificationCenter::defaultCenter().post(QLatin1String(platform::Application::willResignActiveNotification));
    EXPECT_TRUE(fileText().startsWith(R"({"Favorites":[{"Alpha":1,"Rgba":"FF0000FF"},)"));
}

// The picture is prepared off the main thread, but the lists change and the callback runs on it.
// The colour is therefore missing until this thread runs its pending work.
TEST_F(ColorStore, AnImageColourAddedFromAWorkerIsPlacedOnTheMainThread)
{
    auto c = VMColorPickerColor::initWithImage(picture(400, 300));
    bool done = false;
    store().upsertColorAsync(c, Store::Recent, [&](VMColorPickerColor::Ptr placed) {
        EXPECT_TRUE(platform::Dispatch::isMainThread());
        EXPECT_TRUE(placed);
        done = true;
    });
    EXPECT_TRUE(store().recentColors().empty()); // not yet: the lists change on the main thread
    // Up to about five seconds. The callback writes to done, a local variable, so the test has to
    // wait for it here.
    for (int i = 0; i < 1000 && !done; ++i) {
        QThread::msleep(5);
        test::runPending();
    }
    ASSERT_TRUE(done);
    ASSERT_EQ(store().recentColors().size(), 1u);
    // Nothing here calls save, so finding the hash in the file shows that placing the colour also
    // saved the lists.
    EXPECT_TRUE(fileText().contains(c->fullImageHash().toLatin1()));
}

// Text that goes into files or is parsed again has to use a decimal point whatever the user's
// locale; a decimal comma would also clash with the commas between the parts.
TEST(ColorForms, TextFormsIgnoreACommaDecimalLocale)
{
    test::ScopedCommaLocale comma;
    EXPECT_EQ(ColorValues::stringFromColor(Color::rgb(0.5, 0.25, 1, 0.5)), QStringLiteral("{0.500, 0.250, 1.000, 0.500}"));
    // Two numbers are read as a grey level and alpha, unlike the four parts written above.
    EXPECT_EQ(*ColorValues::colorWithString("{0.5, 1}"), Color::white(double(0.5f), 1));
    auto c = VMColorPickerColor::initWithColor(Color::rgb(1, 0, 0, 0.5));
    EXPECT_TRUE(c->description().startsWith(QStringLiteral("RGB: FF000080, Alpha: 0.500000, Hash: (null), <VMColorPickerColor: 0x")));
    EXPECT_EQ(VMColorPickerColor::initWithDictionary(c->dictionary())->alpha(), 0.5);
    EXPECT_EQ(QJsonDocument::fromVariant(c->dictionary()).toJson(QJsonDocument::Compact), QByteArray(R"({"Alpha":0.5,"Rgba":"FF000080"})"));
}

// Texts and images are looked for in the program's own folder first and then in the one two levels
// up. Temporary folders with different contents show which one answered.
TEST(PickerResources, TextsAndImagesComeFromEitherBundle)
{
    QTemporaryDir root;
    // <root>/app/Resources is the photo-editing program's folder; the
    // application's resources are two folders up.
    const QString own = root.path() + "/app/sub/res", parent = root.path() + "/app";
    QDir().mkpath(own + "/strings");
    QDir().mkpath(own + "/VMColorPicker.bundle/images");
    QDir().mkpath(parent + "/strings");
    QDir().mkpath(parent + "/VMColorPicker.bundle/images");
    auto write = [](const QString& path, const QByteArray& data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    // Recent is in both tables with different texts, so the answer shows that the own folder wins;
    // Hue is only in the upper one and shows the fallback.
    write(own + "/strings/VMColorPickerLocalizable.json", R"({"Recent":"Recent here","Opacity":"Opacity: %.2f"})");
    write(parent + "/strings/VMColorPickerLocalizable.json", R"({"Recent":"Recent there","Hue":"Hue there"})");
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(Qt::red);
    img.save(parent + "/VMColorPicker.bundle/images/only-up.png");
    // The variable is set before the two resets, so that lookups after them work from the new
    // folder and not from kept tables or images.
    qputenv("INKORA_RESOURCES", own.toUtf8());
    VMColorPickerResetResources();
    ClearResourceImageCaches();
    EXPECT_EQ(VMCPTR("Recent"), QStringLiteral("Recent here"));
    EXPECT_EQ(VMCPTR("Hue"), QStringLiteral("Hue there"));
    // A key found in neither table gives an empty string, not the key itself.
    EXPECT_EQ(VMCPTR("Nothing"), QString());
    {
        test::ScopedCommaLocale comma;
        EXPECT_EQ(VMCPTR("Opacity", {0.5}), QStringLiteral("Opacity: 0.50"));
    }
    EXPECT_FALSE(VMColorPickerImage(QString()));
    auto found = VMColorPickerImage("images/only-up.png");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pixelWidth(), 4);
    EXPECT_FALSE(VMColorPickerImage("images/none.png"));
    // Undone in the same way, since later lookups in this process would otherwise go to a
    // temporary folder that is deleted with root.
    qunsetenv("INKORA_RESOURCES");
    VMColorPickerResetResources();
    ClearResourceImageCaches();
    // The program's own table and images.
    EXPECT_EQ(VMCPTR("LoadTexture"), QStringLiteral("Load Texture"));
    EXPECT_TRUE(VMColorPickerImage("images/dark/vmcolorpicker-wheel-dark.png"));
}

// --- two programs at once -------------------------------------------------------

// The child side: adds colours to both lists and saves after each, until killed
// or for the given number of colours. Each colour is unique to its writer.
TEST(ColorStoreChild, DISABLED_AddsColours)
{
    const QString writer = qEnvironmentVariable("INKORA_COLOR_STORE_WRITER");
    if (writer.isEmpty())
        GTEST_SKIP() << "run by the two-program test";
    // Set before the store is first used, so that both children work on the parent's folder and
    // thus on the same file.
    qputenv("INKORA_HOME", qgetenv("INKORA_COLOR_STORE_HOME"));
    VMColorPickerSharedAppGroup = QStringLiteral("group.com.inkora.app");
    // High enough that trimming never removes a colour; each missing one is then a lost save.
    VMColorPickerStoreMaxColors = 100000;
    Store::resetForTesting();
    const int count = qEnvironmentVariableIntValue("INKORA_COLOR_STORE_COUNT");
    const int id = writer.toInt();
    for (int i = 0; i < count; ++i) {
        // Packs the writer into the top byte and the counter below it: writer 2 at i = 5 gives
        // 020005, stored as 020005FF. The parent takes this apart to count per writer.
        const quint32 rgb = (quint32(id) << 16) | quint32(i);
        auto& s = Store::sharedInstance();
        s.createColorWithColor(ColorValues::colorWithRGBHex(rgb), i % 2 ? Store::Favorites : Store::Recent, true);
        s.saveColorSettings();
        // Printed only after the save has returned, so each line the parent reads stands for a
        // colour that must be in the file.
        printf("saved %d\n", i);
        // Output to a pipe is buffered; without the flush a killed child would lose lines for
        // saves it had finished.
        fflush(stdout);
    }
}

// Two children save to one file and one is killed in the middle. The survivor must lose nothing,
// the file must still parse, and the killed one may differ from its own report by one colour at
// most.
TEST(ColorStoreTwoPrograms, NothingIsLostBeyondTheColourInFlight)
{
    const QString home = test::home();
    const int count = 300;
    // Starts this same test program again, limited to the child test. The caller owns the process
    // object.
    auto start = [&](int id) {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("INKORA_COLOR_STORE_WRITER", QString::number(id));
        env.insert("INKORA_COLOR_STORE_HOME", home);
        env.insert("INKORA_COLOR_STORE_COUNT", QString::number(count));
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(), {"--gtest_also_run_disabled_tests", "--gtest_filter=ColorStoreChild.DISABLED_AddsColours"});
        return p;
    };
    std::unique_ptr<QProcess> a(start(1)), b(start(2));
    ASSERT_TRUE(a->waitForStarted(10000));
    ASSERT_TRUE(b->waitForStarted(10000));
    // Kill one of them at a random moment while both write.
    QByteArray out;
    // Between 20 and 219 reports, always below the 300 that the child would make, so that the kill
    // comes while it is still working.
    const int killAfter = 20 + int(QRandomGenerator::global()->bounded(200));
    // Also ends if the child stops by itself, which would otherwise leave the loop waiting for a
    // count that never comes.
    while (out.count("saved") < killAfter && b->state() == QProcess::Running) {
        b->waitForReadyRead(1000);
        out += b->readAllStandardOutput();
    }
    b->kill();
    b->waitForFinished(10000);
    // Lines still in the pipe after the kill count as well; leaving them out would make the
    // reported number too low and break the upper bound below.
    out += b->readAllStandardOutput();
    ASSERT_TRUE(a->waitForFinished(120000));
    EXPECT_EQ(a->exitCode(), 0);
    const int bSaved = int(out.count("saved"));

    QFile f(home + "/AppGroup/group.com.inkora.app/VMColorPicker/vmcolorpicker.settings.json");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    // The kill may come during a write, yet the file has to hold complete JSON.
    ASSERT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString();
    // A set, so a colour that was stored twice counts once and can't hide a lost one.
    QSet<quint32> seen;
    for (const char* key : {"Recent", "Favorites"})
        for (const QJsonValue& v : doc.object().value(key).toArray())
            seen.insert(v.toObject().value("Rgba").toString().toUInt(nullptr, 16) >> 8);
    int fromA = 0, fromB = 0;
    // Alpha was shifted out above, so 020005FF is now 020005 and the top byte is the writer.
    for (quint32 rgb : seen)
        ((rgb >> 16) == 1 ? fromA : fromB)++;
    EXPECT_EQ(fromA, count);
    // Every colour B reported saved is there; at most the one in flight more.
    EXPECT_GE(fromB, bSaved);
    // One more is possible when the child was killed after the save but before its line was
    // printed.
    EXPECT_LE(fromB, bSaved + 1);
}
