/*
 * Follows a legend from its stored JSON through the editor and picker to the drawn picture. Store
 * tests feed text into the editor and compare what comes back, picture tests build the view from a
 * spec and measure frames or rendered pixels, and flow tests click and type in a shown window. The
 * last test grabs that window in a light and a dark theme and judges it by colour contrast.
 * ShownEditor ties the window tests together: it hosts the editor in a navigation controller,
 * keeps the last saved text and counts the saves.
 */
#include "TestSupport.h"
#include "PixelProbe.h"

#include "color/ColorPickerHelper.h"
#include "ui/OverlayController.h"

#include "base/ColorValues.h"
#include "overlays/OverlayContentRenderer.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Bars.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "settings/Theme.h"
#include "ui/BaseLabel.h"
#include "ui/OutlineLabel.h"
#include "tools/LegendEntryStore.h"
#include "tools/LegendPickerViewController.h"
#include "tools/LegendTableViewCell.h"
#include "tools/LegendUIView.h"
#include "tools/LegendViewController.h"
#include "ui/Helpers.h"
#include "ui/PopupManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QDialogButtonBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace inkora;
using platform::Color;
using platform::ViewController;

namespace {

// A file that can't be opened and an empty file both give an empty string, so the caller has to
// check for that before comparing.
QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Keeps the order of the entries. A missing or non-string Name becomes an empty string, so the
// list is as long as the input.
QStringList namesOf(const QList<QJsonObject>& items)
{
    QStringList out;
    for (const auto& o : items)
        out << o.value(QStringLiteral("Name")).toString();
    return out;
}

// Goes through the store's own parser, so saved text is read by the same rules the editor applies.
QStringList namesOf(const QString& json)
{
    return namesOf(LegendEntryStore::parse(json));
}

// The editor inside a navigation controller in a window, as the toolbox shows it.
struct ShownEditor {
    // Declared first, so it is in force before the window and controllers exist and is destroyed
    // after them.
    platform::Animation::ImmediateScope immediate;
    platform::Window window;
    std::shared_ptr<LegendViewController> editor = ViewController::create<LegendViewController>();
    std::shared_ptr<platform::NavigationController> nav;
    QString saved;  // what the save block last wrote
    int saves = 0;
    bool reported = false;
    bool cancelled = false;

    // The table mode is set before the JSON is read because an empty store gets its default key by
    // mode: blue for a legend, white for a table. The save block is installed before loading too,
    // so a save made by merely opening would be counted; the first-use cases expect 0. Both
    // callbacks capture this, so the object must stay where it was built.
    explicit ShownEditor(bool table, const QString& json)
    {
        editor->setTableMode(table);
        editor->setSaveJSONBlock([this](LegendViewController& e) {
            saved = e.getJSON();
            ++saves;
        });
        editor->initializeFromJSON(json);
        editor->setDismissed([this](BaseTableViewController&, bool c) {
            reported = true;
            cancelled = c;
        });
        nav = ViewController::create<platform::NavigationController>(editor);
        window.resize(540, 820);
        window.setRootViewController(nav);
        window.show();
        test::runPending();
    }
    // Members are destroyed in reverse order, so the saved string goes before the controllers and
    // the window. Clearing both callbacks first keeps a late save or dismissal during teardown
    // from writing into members that are already gone.
    ~ShownEditor()
    {
        editor->setSaveJSONBlock({});
        editor->setDismissed({});
    }
    // Gives null unless the picker is the top controller, so callers can use it to check that Load
    // really pushed it.
    LegendPickerViewController* picker() const
    {
        return dynamic_cast<LegendPickerViewController*>(nav->topViewController());
    }
};

// Matches by the item's identity and not by its title, and skips hidden buttons. Null means the
// item has no visible button; click() turns that into a failure.
QWidget* buttonFor(QWidget* root, const platform::BarButtonItem::Ptr& item)
{
    for (auto* b : root->findChildren<platform::BarItemButton*>())
        if (b->item() == item.get() && b->isVisible())
            return b;
    return nullptr;
}

// A negative x stands for the centre of the widget. The assertion leaves this helper but not the
// calling test, so after a null widget the test carries on with its later checks.
void click(QWidget* w, QPoint at = QPoint(-1, -1))
{
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at.x() < 0 ? w->rect().center() : at);
    // Pending events are handled before returning, so callers can check the result of the click on
    // the next line.
    test::runPending();
}

// Captions run from "Key 0" to "Key n-1", and zero gives an empty list, which the geometry cases
// need.
QList<LegendKey> keys(int n, const Color& c = Color::redColor())
{
    QList<LegendKey> out;
    for (int i = 0; i < n; ++i)
        out.append(LegendKey{c, QStringLiteral("Key %1").arg(i)});
    return out;
}

} // namespace

// --- the entry format ---

TEST(LegendStore, GoldenRoundTripInBothModesWithNonAsciiAndAnUnsetColour)
{
    const QString golden = readFile(test::dataPath(QStringLiteral("legend_store_golden.json")));
    ASSERT_FALSE(golden.isEmpty());

    LegendEntry legend;
    legend.name = QStringLiteral("Légende ✓");
    legend.columnCount = 2;
    legend.backgroundColor = Color::whiteColor();
    legend.borderColor = std::nullopt;
    legend.textColor = Color::blackColor();
    // 128 / 255.0 falls exactly on a byte value, hex 80, so a half-transparent colour can pass
    // through the hex text without rounding.
    legend.keys = {LegendKey{Color::blueColor(), QStringLiteral("Wasser — 水")},
                   LegendKey{Color::rgb(1, 0, 0, 128 / 255.0), QStringLiteral("Ödland")}};
    LegendEntry table;
    table.name = QStringLiteral("Plan");
    table.columnCount = 3;
    table.backgroundColor = Color::yellowColor();
    table.borderColor = Color::blackColor();
    table.textColor = Color::whiteColor();
    table.tableMode = true;
    table.keys = {LegendKey{Color::whiteColor(), QStringLiteral("a")}};
    // The two modes go into one array, so the golden text also fixes the order of the entries and
    // how an unset border is written.
    const QString written = LegendEntryStore::toJSON({LegendEntryStore::write(legend), LegendEntryStore::write(table)});
    EXPECT_EQ(written, golden);

    // Read back through the editor and stored again: the same text.
    LegendViewController editor;
    // The editor works here without a window. It takes the first entry as the current one, which
    // is why the checks below compare with the legend and not the table.
    editor.initializeFromJSON(golden);
    EXPECT_EQ(editor.getJSON(), golden);
    EXPECT_EQ(editor.name(), legend.name);
    EXPECT_FALSE(editor.borderColor().has_value());
    ASSERT_EQ(editor.rows().size(), 2);
    EXPECT_EQ(editor.rows()[0]->caption(), QStringLiteral("Wasser — 水"));
    // Writes the editor's state back over the current entry. Equal text afterwards shows that
    // reading lost nothing, including the unset border and the non-ASCII captions.
    editor.replaceCurrentItem();
    EXPECT_EQ(editor.getJSON(), golden);
    const LegendEntry back = LegendEntryStore::read(LegendEntryStore::parse(golden)[1]);
    EXPECT_TRUE(back.tableMode);
    // The hex text runs red, green, blue, alpha, so opaque yellow is FFFF00FF.
    EXPECT_EQ(ColorValues::hexStringFromColor(*back.backgroundColor), QStringLiteral("FFFF00FF"));
}

TEST(LegendStore, BadStoredTextOpensWithWhatCanBeRead)
{
    struct Case {
        const char* json;
        int entries;
        int columns;
        int keys;
        QString caption;
        bool table;
        QString text;  // the text colour read
    };
    const QString huge(100000, QLatin1Char('x'));
    // Text with no entry keeps the default of 1 column, but an entry whose count is missing or not
    // a number reads as 0, and a negative count is kept as it is. Array members that aren't
    // objects are dropped: the 5 in KeyItems leaves 2 keys. A colour of six digits gains an opaque
    // alpha, "zz" reads as black and the fifteen-digit one as white.
    const Case cases[] = {
        {"not json", 0, 1, 0, {}, false, "000000FF"},
        {"42", 0, 1, 0, {}, false, "000000FF"},
        {"[1, \"a\", null, {\"Name\":\"ok\",\"ColumnCount\":2}]", 1, 2, 0, {}, false, "000000FF"},
        {"{\"ColumnCount\":\"3\",\"TableMode\":\"yes\",\"TextColor\":\"zz\","
         "\"KeyItems\":[5,{\"Caption\":5,\"BackgroundColor\":\"12\"},{\"Caption\":\"b\"}]}",
         1, 0, 2, {}, false, "000000FF"},
        {"{\"TextColor\":\"FF0000\",\"KeyItems\":{}}", 1, 0, 0, {}, false, "FF0000FF"},
        {"{\"TextColor\":\"123456789ABCDEF\",\"ColumnCount\":-4}", 1, -4, 0, {}, false, "FFFFFFFF"},
    };
    for (const Case& c : cases) {
        LegendViewController e;
        e.initializeFromJSON(QString::fromUtf8(c.json));
        EXPECT_EQ(e.allItems().size(), c.entries) << c.json;
        EXPECT_EQ(e.columnCount(), c.columns) << c.json;
        EXPECT_EQ(e.rows().size(), c.keys) << c.json;
        // Row 0 exists only when a key was read, so the caption is compared just in that case.
        if (c.keys > 0) {
            EXPECT_EQ(e.rows()[0]->caption(), c.caption) << c.json;
        }
        EXPECT_EQ(e.tableMode(), c.table) << c.json;
        EXPECT_EQ(ColorValues::hexStringFromColor(e.textColor()), c.text) << c.json;
        e.createFinalView();
        // A picture needs at least one column and one key. Each row of the table above lacks one
        // of them, so no case here produces a view.
        if (c.columns < 1 || c.keys < 1) {
            EXPECT_EQ(e.finalView(), nullptr) << c.json;
        }
    }
    // Many entries, many keys and a very long caption: read, pictured within the cap.
    QJsonArray many;
    for (int i = 0; i < 10000; ++i)
        many.append(QJsonObject{{QStringLiteral("Name"), QString::number(i)}});
    LegendViewController e;
    e.initializeFromJSON(QString::fromUtf8(QJsonDocument(many).toJson()));
    EXPECT_EQ(e.allItems().size(), 10000);
    LegendPictureSpec spec;
    spec.keys = keys(10000);
    spec.keys[0].caption = huge;
    spec.columnCount = 1;
    std::unique_ptr<LegendUIView> pic(LegendUIView::create(spec));
    ASSERT_TRUE(pic);
    // One column of 10000 keys at 64 each would be 640000 high; the outer view stops at 1024.
    // Rendering at scale 2 then gives 512 by 2048.
    EXPECT_EQ(pic->size(), QSize(256, 1024));
    const RenderedOverlayContent r = renderOverlayContent(pic.get(), QSizeF(pic->size()), 2.0);
    EXPECT_EQ(r.image.size(), QSize(512, 2048));
}

TEST(LegendStore, StoreCases)
{
    // One scenario: the text the editor opens with, the actions on it, and the state of the store
    // afterwards. The names are compared only when a save is expected, since without one there is
    // no saved text to read.
    struct Case {
        const char* what;
        bool table;
        QString stored;
        std::function<void(ShownEditor&)> act;
        QStringList names;  // the settings' store afterwards, front first
        // How often the save block ran. Save, Done and Load account for one call apiece, while
        // opening, going back and Cancel add none.
        int saves;
    };
    const QString two = QStringLiteral("[{\"Name\":\"Old\",\"ColumnCount\":1},{\"Name\":\"Other\",\"ColumnCount\":2}]");
    const QList<Case> cases = {
        {"first use", false, QString(),
         [](ShownEditor& s) {
             // With nothing stored, the editor starts with one column, white background, black
             // border and text, no name and a single blue key without a caption.
             LegendViewController& e = *s.editor;
             EXPECT_EQ(e.columnCount(), 1);
             EXPECT_EQ(ColorValues::hexStringFromColor(*e.backgroundColor()), QStringLiteral("FFFFFFFF"));
             EXPECT_EQ(ColorValues::hexStringFromColor(*e.borderColor()), QStringLiteral("000000FF"));
             EXPECT_EQ(ColorValues::hexStringFromColor(e.textColor()), QStringLiteral("000000FF"));
             EXPECT_TRUE(e.name().isEmpty());
             ASSERT_EQ(e.rows().size(), 1);
             EXPECT_EQ(ColorValues::hexStringFromColor(*e.rows()[0]->color()), QStringLiteral("0000FFFF"));
             EXPECT_TRUE(e.rows()[0]->caption().isEmpty());
         },
         {}, 0},
        {"first use, table", true, QString(),
         [](ShownEditor& s) {
             ASSERT_EQ(s.editor->rows().size(), 1);
             EXPECT_EQ(ColorValues::hexStringFromColor(*s.editor->rows()[0]->color()), QStringLiteral("FFFFFFFF"));
         },
         {}, 0},
        {"case-insensitive replace keeps the second spelling", false, two,
         [](ShownEditor& s) {
             // The name alpha is new, so the first save puts a third entry in front. The second
             // save finds it regardless of case and replaces it, which leaves three entries with
             // the newer spelling.
             s.editor->titleTextField()->setText(QStringLiteral("alpha"));
             s.editor->keyboardDoneTapped();
             s.editor->saveTapped();
             s.editor->titleTextField()->setText(QStringLiteral("ALPHA"));
             s.editor->keyboardDoneTapped();
             s.editor->saveTapped();
         },
         {"ALPHA", "Old", "Other"}, 2},
        {"an empty name replaces the unnamed entry", false, QStringLiteral("[{\"Name\":\"\"},{\"Name\":\"x\"}]"),
         [](ShownEditor& s) {
             // An empty name is matched like another name: the save replaces the stored unnamed
             // entry and adds nothing.
             s.editor->titleTextField()->clear();
             s.editor->keyboardDoneTapped();
             s.editor->saveTapped();
         },
         {"", "x"}, 1},
        {"rename while editing, then Done", false, two,
         [](ShownEditor& s) {
             // The field has the focus and no Return follows, so Done itself has to take over the
             // unfinished text. Unlike Save under a new name, Done replaces the entry being
             // edited: Old becomes New and the list keeps two entries.
             QLineEdit* f = s.editor->titleTextField();
             f->setFocus();
             test::runPending();
             f->setText(QStringLiteral("New"));
             s.editor->doneTapped();
             EXPECT_TRUE(s.reported && !s.cancelled);
             EXPECT_EQ(s.editor->name(), QStringLiteral("New"));
         },
         {"New", "Other"}, 1},
        {"Load, then Back", false, two,
         [](ShownEditor& s) {
             // The single expected save comes from Load, which stores the current state before the
             // picker opens. Going back changes neither the name nor the columns.
             s.editor->loadTapped();
             ASSERT_TRUE(s.picker());
             s.nav->popViewController(false);
             test::runPending();
             EXPECT_EQ(s.nav->topViewController(), s.editor.get());
             EXPECT_EQ(s.editor->name(), QStringLiteral("Old"));
             EXPECT_EQ(s.editor->columnCount(), 1);
         },
         {"Old", "Other"}, 1},
        {"picker delete, pick, then editor Cancel", false, two,
         [](ShownEditor& s) {
             s.editor->loadTapped();
             LegendPickerViewController* p = s.picker();
             ASSERT_TRUE(p);
             // The first call enters editing and the second leaves it. Once Old is deleted, Other
             // moves up, so row 0 now picks Other with its 2 columns.
             p->editTapped();
             p->tableView()->deleteRowAtIndexPath(IndexPath{0, 0});
             p->editTapped();
             p->tableView()->tapRowAtIndexPath(IndexPath{0, 0});
             test::runPending();
             EXPECT_EQ(s.nav->topViewController(), s.editor.get());
             EXPECT_EQ(namesOf(s.editor->allItems()), QStringList{QStringLiteral("Other")});
             EXPECT_EQ(s.editor->columnCount(), 2);
             // The editor's list has lost Old by now, but the one save happened at Load, before
             // the deletion. Cancel does not save again, so the store still holds both entries.
             s.editor->cancelTapped();
             EXPECT_TRUE(s.reported && s.cancelled);
         },
         {"Old", "Other"}, 1},
        {"a single object", false, QStringLiteral("{\"Name\":\"one\",\"ColumnCount\":3}"),
         [](ShownEditor& s) {
             // A bare object is accepted as a store with one entry, without an array around it.
             EXPECT_EQ(s.editor->allItems().size(), 1);
             EXPECT_EQ(s.editor->columnCount(), 3);
             s.editor->doneTapped();
         },
         {"one"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets its own window and editor, so saves and edits do not carry over to the
        // next.
        ShownEditor s(c.table, c.stored);
        c.act(s);
        EXPECT_EQ(s.saves, c.saves);
        if (c.saves > 0) {
            QStringList expected;
            for (const auto& n : c.names)
                expected << n;
            EXPECT_EQ(namesOf(s.saved), expected);
        }
    }
}

// --- the picture ---

TEST(LegendPicture, GeometryTable)
{
    // A cell is 256 by 64 and cells fill row by row. Seven keys in 3 columns need 3 rows, so 768
    // by 192, with the last key at row 2, column 0. Two keys in 8 columns use just 2 columns, so
    // 512 wide. Twenty keys in one column are 1280 high inside while the outer view stops at 1024.
    struct Case {
        int keys, columns;
        bool table;
        // outer is the size of the picture as placed, inner that of the view that holds the cells.
        // An empty outer means that no picture may be created.
        QSize outer, inner;
        QRect lastCaption;  // the last key's caption frame in the inner view
    };
    const Case cases[] = {
        {7, 3, false, {768, 192}, {768, 192}, {64, 132, 188, 56}},
        {2, 8, false, {512, 64}, {512, 64}, {320, 4, 188, 56}},
        {20, 1, false, {256, 1024}, {256, 1280}, {64, 1220, 188, 56}},
        {7, 3, true, {768, 192}, {768, 192}, {0, 128, 256, 64}},
        {0, 3, false, {}, {}, {}},
        {3, 0, false, {}, {}, {}},
        {3, -2, false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        LegendPictureSpec spec;
        spec.keys = keys(c.keys);
        spec.columnCount = c.columns;
        spec.tableMode = c.table;
        spec.backgroundColor = Color::whiteColor();
        spec.borderColor = Color::blackColor();
        std::unique_ptr<LegendUIView> pic(LegendUIView::create(spec));
        // No keys, zero columns and a negative count all have to yield null instead of an empty
        // view.
        if (c.outer.isEmpty()) {
            EXPECT_FALSE(pic) << c.keys << " in " << c.columns;
            continue;
        }
        ASSERT_TRUE(pic);
        EXPECT_EQ(pic->size(), c.outer);
        QWidget* inner = pic->viewForDrawing();
        ASSERT_NE(inner, pic.get());
        EXPECT_EQ(inner->size(), c.inner);
        auto* box = qobject_cast<LegendBoxView*>(inner);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->cornerRadius(), c.table ? 0 : 22);
        // The labels come in child order, so last() is the last key's caption, the one whose
        // position depends on the full row and column arithmetic.
        const auto labels = inner->findChildren<OutlineLabel*>();
        ASSERT_EQ(labels.size(), c.keys);
        EXPECT_EQ(labels.last()->geometry(), c.lastCaption);
        EXPECT_TRUE(labels.last()->allowHandleScaling());
        EXPECT_EQ(labels.last()->numberOfLines(), 0);
        if (!c.table) {
            // inner is a LegendBoxView itself, but findChildren leaves out the object it is called
            // on, so the count equals the number of keys.
            const auto swatches = inner->findChildren<LegendBoxView*>();
            ASSERT_EQ(swatches.size(), c.keys);
            // In a legend cell the swatch starts 4 from the left and is 56 wide; after a gap of 4
            // the caption starts at 64. Hence the difference of 60.
            EXPECT_EQ(swatches.last()->geometry(), QRect(c.lastCaption.x() - 60, c.lastCaption.y(), 56, 56));
            EXPECT_EQ(swatches.last()->cornerRadius(), 22);
        }
    }
}

TEST(LegendPicture, TableCellsTouchWithTheirOwnBordersAndSquareCorners)
{
    LegendPictureSpec spec;
    // The captions are empty so that no glyph can cover the pixels sampled in the middle of the
    // cells.
    spec.keys = {LegendKey{Color::redColor(), QString()}, LegendKey{Color::greenColor(), QString()}};
    spec.columnCount = 2;
    spec.tableMode = true;
    spec.backgroundColor = Color::whiteColor();
    spec.borderColor = Color::blackColor();
    std::unique_ptr<LegendUIView> pic(LegendUIView::create(spec));
    ASSERT_TRUE(pic);
    const QImage img = renderOverlayContent(pic.get(), QSizeF(pic->size()), 1.0).image;
    ASSERT_EQ(img.size(), QSize(512, 64));
    auto px = [&](int x, int y) { return img.pixelColor(x, y); };
    // At scale 1 the first cell covers x from 0 to 255 and the second 256 to 511. Both draw their
    // own border, so the line between them is two pixels wide.
    EXPECT_EQ(px(0, 0), QColor(Qt::black));      // the corner is not rounded off
    EXPECT_EQ(px(511, 63), QColor(Qt::black));
    EXPECT_EQ(px(255, 32), QColor(Qt::black));   // the first cell's right border
    EXPECT_EQ(px(256, 32), QColor(Qt::black));   // the second cell's left border
    EXPECT_EQ(px(128, 32), QColor(Qt::red));     // an empty caption still shows its cell
    EXPECT_EQ(px(384, 32), QColor(Qt::green));
    // The legend's background is rounded: its corner pixel lets presses through.
    spec.tableMode = false;
    std::unique_ptr<LegendUIView> legend(LegendUIView::create(spec));
    const QImage l = renderOverlayContent(legend.get(), QSizeF(legend->size()), 1.0).image;
    EXPECT_EQ(l.pixelColor(0, 0).alpha(), 0);
    // The first swatch covers 4 to 59 both ways, so (30, 30) lies well inside it, clear of the
    // rounded corners.
    EXPECT_EQ(l.pixelColor(30, 30), QColor(Qt::red));
}

TEST(LegendPicture, HandleScalingKeepsCaptionsAsSharpAsAPictureBuiltTwiceAsLarge)
{
    const QString caption = QStringLiteral("Wasser");
    LegendPictureSpec spec;
    spec.keys = {LegendKey{Color::blueColor(), caption}};
    spec.columnCount = 1;
    // Builds a fresh picture per call, because handleScaling changes the view. The output is drawn
    // at twice the size both times; the flag decides whether the captions were told about it
    // beforehand.
    auto render = [&](bool scaled) {
        std::unique_ptr<LegendUIView> pic(LegendUIView::create(spec));
        if (scaled)
            pic->handleScaling(2);
        const QImage img = renderOverlayContent(pic.get(), QSizeF(pic->size()), 2.0).image;
        // The caption frame (64, 4, 188, 56) doubled gives (128, 8, 376, 112), the same size as
        // the reference label below.
        return img.copy(QRect(128, 8, 376, 112)); // the caption at twice the size
    };
    // The reference: the caption label itself built twice as large, drawn at 1.
    OutlineLabel big;
    big.setShadowColor(Color::clearColor());
    big.setTextColor(Color::blackColor());
    big.setFont(GetThemeFontOfSize(44));
    big.setNumberOfLines(0);
    big.setLineBreakMode(int(LineBreakMode::WordWrap));
    big.setFrame(QRectF(0, 0, 376, 112));
    big.setText(caption);
    const QImage reference = renderOverlayContent(&big, QSizeF(376, 112), 1.0).image;
    ASSERT_EQ(reference.size(), QSize(376, 112));

    // Edge profile: along each row, the squared alpha steps between neighbours (a
    // blurred edge spreads one step over several smaller ones).
    auto profile = [](const QImage& img) {
        double steps = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 1; x < img.width(); ++x)
            {
                const double d = qAlpha(img.pixel(x, y)) - qAlpha(img.pixel(x - 1, y));
                steps += d * d;
            }
        return steps;
    };
    const double sharp = profile(render(true));
    const double blurred = profile(render(false));
    const double ref = profile(reference);
    // An empty reference drawing would make the ratios below a division by zero.
    ASSERT_GT(ref, 0);
    EXPECT_NEAR(sharp / ref, 1.0, 0.1);
    // Without scaling the caption has to fall clearly short of the reference; otherwise the
    // measure could not tell the two cases apart and the check above would prove little.
    EXPECT_LT(blurred / ref, 0.7);
}

// --- a person's flow, by mouse and keyboard ---

namespace {

// The full colour picker the swatch opened (it opens through the one helper).
VMColorPickerViewController::Ptr openColorPicker()
{
    // Gives the panel time to open, then searches the overlay panels from the end of the list for
    // a colour picker. Null means that none is open.
    test::runFor(0.5);
    const auto panels = OverlayController::sharedInstance().overlayViewVCs();
    for (auto it = panels.rbegin(); it != panels.rend(); ++it)
        if (auto picker = std::dynamic_pointer_cast<VMColorPickerViewController>(*it))
            return picker;
    return nullptr;
}

QWidget* cellWidgetAt(LegendViewController& e, const IndexPath& ip)
{
    return e.tableView()->cellForRowAtIndexPath(ip);
}

} // namespace

TEST(LegendEditorFlow, ThreeKeysTwoColumnsSaveLoadPickDone)
{
    // From here on animations and timers advance through runFor, not by waiting. Work on another
    // thread does not follow this clock, which is why the colour step below also sleeps.
    test::useVirtualClock();
    ShownEditor s(false, QString());
    LegendViewController& e = *s.editor;
    const auto items = e.bottomToolbarItems();
    // The toolbar is addressed by position: 0 is Save, 2 Load, 6 Add and, in the reorder test, 8
    // Edit. The size is asserted first so that these indexes exist.
    ASSERT_EQ(items.size(), 9);
    // Two more keys with Add.
    click(buttonFor(&s.window, items[6]));
    click(buttonFor(&s.window, items[6]));
    // One default key plus the two just added.
    ASSERT_EQ(e.rows().size(), 3);

    // The first key's swatch: a colour through the picker.
    click(e.rows()[0]->colorView());
    VMColorPickerViewController::Ptr colourPicker = openColorPicker();
    ASSERT_TRUE(colourPicker);
    auto* home = colourPicker->rootViewController();
    home->setColor(VMColorPickerColor::initWithColor(platform::Color::rgb(1, 128 / 255.0, 0)));
    click(home->doneButton()->view());
    // Done stores the colour among the recent ones on a worker first: real time.
    QElapsedTimer waited;
    waited.start();
    auto picked = [&] {
        return e.rows()[0]->color() && ColorValues::hexStringFromColor(*e.rows()[0]->color()) == QStringLiteral("FF8000FF");
    };
    // Each round sleeps 2 ms of real time for the worker and then runs the event loop, so that its
    // result can arrive. The 20 second limit turns a result that stays away into a failure instead
    // of a hang.
    while (!picked() && waited.elapsed() < 20000) {
        QThread::msleep(2);
        test::runFor(0.05);
    }
    ASSERT_TRUE(e.rows()[0]->color());
    EXPECT_EQ(ColorValues::hexStringFromColor(*e.rows()[0]->color()), QStringLiteral("FF8000FF"));

    // Captions typed in place; Escape on the third puts back what it was.
    const QStringList captions{QStringLiteral("Wald"), QStringLiteral("See"), QStringLiteral("Feld")};
    for (int i = 0; i < 3; ++i) {
        LegendTableViewCell* cell = e.rows()[i];
        click(cell->captionLabel());
        ASSERT_TRUE(cell->isEditingCaption());
        QTest::keyClicks(cell->captionTextField(), captions[i]);
        EXPECT_EQ(cell->caption(), captions[i]); // the label follows every change
        QTest::keyClick(cell->captionTextField(), Qt::Key_Return);
        EXPECT_FALSE(cell->isEditingCaption());
    }
    click(e.rows()[2]->captionLabel());
    QTest::keyClicks(e.rows()[2]->captionTextField(), QStringLiteral("zzz"));
    QTest::keyClick(e.rows()[2]->captionTextField(), Qt::Key_Escape);
    // The label follows the typing, so Escape must actively restore the caption from before the
    // edit and not merely close the field.
    EXPECT_EQ(e.rows()[2]->caption(), QStringLiteral("Feld"));

    // The title, then two columns from the sheet.
    click(e.titleTextField());
    QTest::keyClicks(e.titleTextField(), QStringLiteral("  Karte "));
    QTest::keyClick(e.titleTextField(), Qt::Key_Return);
    // The spaces typed around the title are trimmed when Return commits it.
    EXPECT_EQ(e.name(), QStringLiteral("Karte"));
    click(cellWidgetAt(e, IndexPath{0, 2}));
    test::runFor(1);
    bool sheet = false;
    // The sheet is looked up among the widgets of the whole application by its visible button
    // text. The loop has to stop after the click, since handling it may destroy widgets that are
    // still in the list.
    for (auto* w : QApplication::allWidgets())
        if (auto* b = qobject_cast<QPushButton*>(w); b && b->isVisible() && b->text() == QStringLiteral("2")) {
            click(b);
            test::runFor(1);
            sheet = true;
            break;
        }
    ASSERT_TRUE(sheet);
    EXPECT_EQ(e.columnCount(), 2);

    // Save, then Load and pick the (only) entry.
    click(buttonFor(&s.window, items[0]));
    EXPECT_EQ(namesOf(s.saved), QStringList{QStringLiteral("Karte")});
    click(buttonFor(&s.window, items[2]));
    LegendPickerViewController* picker = s.picker();
    ASSERT_TRUE(picker);
    click(picker->tableView()->cellForRowAtIndexPath(IndexPath{0, 0}));
    EXPECT_EQ(s.nav->topViewController(), s.editor.get());
    // The rows now come from the stored entry, so the captions checked next have been through a
    // save and a load.
    ASSERT_EQ(e.rows().size(), 3);
    EXPECT_EQ(e.rows()[1]->caption(), QStringLiteral("See"));

    // Done: the picture.
    auto done = s.editor->navigationItem().rightBarButtonItem();
    click(buttonFor(&s.window, done));
    EXPECT_TRUE(s.reported);
    EXPECT_FALSE(s.cancelled);
    LegendUIView* pic = e.finalView();
    ASSERT_TRUE(pic);
    // Three keys in 2 columns fill 2 rows: 512 by 128. The third key starts the second row, so its
    // caption lies at x 64 and y 64 + 4 = 68.
    EXPECT_EQ(pic->size(), QSize(512, 128));
    const auto labels = pic->viewForDrawing()->findChildren<OutlineLabel*>();
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels[2]->text(), QStringLiteral("Feld"));
    EXPECT_EQ(labels[2]->geometry().topLeft(), QPoint(64, 68));
    const auto swatches = pic->viewForDrawing()->findChildren<LegendBoxView*>();
    ASSERT_EQ(swatches.size(), 3);
    EXPECT_EQ(ColorValues::hexStringFromColor(*swatches[0]->fillColor()), QStringLiteral("FF8000FF"));
    EXPECT_EQ(namesOf(s.saved), QStringList{QStringLiteral("Karte")});
    // Save, Load and Done wrote once apiece; the list still has one entry because the name stayed
    // the same.
    EXPECT_EQ(s.saves, 3);
}

TEST(LegendEditorFlow, KeysReorderByTheirHandleAndADropOnTheSettingsLandsFirst)
{
    ShownEditor s(false, QStringLiteral("{\"ColumnCount\":1,\"KeyItems\":[{\"Caption\":\"a\"},{\"Caption\":\"b\"},"
                                        "{\"Caption\":\"c\"}]}"));
    LegendViewController& e = *s.editor;
    click(buttonFor(&s.window, e.bottomToolbarItems()[8])); // Edit
    TableView* t = e.tableView();
    ASSERT_TRUE(t->isEditing());
    // Reads the order from the editor's rows rather than from the table's cells, so it shows that
    // the data moved and not just the view.
    auto captions = [&] {
        QStringList out;
        for (auto* c : e.rows())
            out << c->caption();
        return out;
    };
    // Drag "c" by its handle up onto the settings section.
    TableViewCell* c = t->cellForRowAtIndexPath(IndexPath{1, 2});
    ASSERT_TRUE(c);
    const QPoint handle = c->reorderControlRect().center();
    ASSERT_FALSE(handle.isNull());
    QTest::mousePress(c, Qt::LeftButton, Qt::NoModifier, handle);
    // Positions are in the cell's own coordinates. Subtracting c->y() and adding 60 puts the
    // pointer 60 below the handle's offset measured from the top of the cell's parent, whatever
    // row the cell is in. The event lists the left button as held, which marks it as a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(handle.x(), handle.y() - c->y() + 60), c->mapToGlobal(QPointF(handle)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c, &move);
    // The position is computed again from c->y(), because the cell may have moved with the drag.
    QTest::mouseRelease(c, Qt::LeftButton, Qt::NoModifier, QPoint(handle.x(), handle.y() - c->y() + 60));
    test::runPending();
    // The drop hit section 0, which takes no keys, so the key lands at the nearest place in its
    // own section, the front.
    EXPECT_EQ(captions(), (QStringList{"c", "a", "b"}));
    // The delete control takes the key away; the last one can go too.
    for (int i = 0; i < 3; ++i)
        click(t->cellForRowAtIndexPath(IndexPath{1, 0}), QPoint(10, 25));
    // Each of the three clicks hit row 0 at x 10, where the delete control sits, and the next key
    // moved up into its place.
    EXPECT_TRUE(e.rows().isEmpty());
    e.createFinalView();
    EXPECT_EQ(e.finalView(), nullptr);
}

namespace {

// Whether `rect` of the shot holds something drawn that stands out from the colour
// around it (text or a line of readable contrast).
bool readableInk(const QImage& shot, const QRect& rect)
{
    const QColor around = test::dominantColor(shot, rect);
    return test::colorDistance(test::strongestInk(shot, around, rect), around) > 100;
}

// Translates a widget's frame into the root's coordinates. The result is used directly as pixel
// positions in a shot of that root, so the two must share one scale.
QRect rectIn(QWidget* root, QWidget* w)
{
    return QRect(w->mapTo(root, QPoint(0, 0)), w->size());
}

// Pixels of the shot within `tolerance` of `colour` in every channel.
int pixelsNear(const QImage& shot, const QColor& colour, int tolerance = 8)
{
    // The comparison adds 0 or 1 per pixel. The tolerance allows for slight shifts in colour from
    // drawing and blending.
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            n += test::colorDistance(shot.pixelColor(x, y), colour) <= tolerance;
    return n;
}

} // namespace

// The editor in both modes, the picker, the column sheet and the preview, light and
// dark: each shows what it holds, readably, in the theme's own colours.
TEST(LegendScreenshots, EditorPickerSheetAndPreviewInBothThemes)
{
    test::useVirtualClock();
    // %1 is the place for the table mode, filled in per run. The second entry has just a name and
    // serves as another row for the picker.
    const QString stored = QStringLiteral(
        "[{\"Name\":\"Karte\",\"ColumnCount\":2,\"BackgroundColor\":\"FFFFFFFF\",\"BorderColor\":\"000000FF\","
        "\"TextColor\":\"000000FF\",\"TableMode\":%1,\"KeyItems\":[{\"BackgroundColor\":\"FF8000FF\",\"Caption\":"
        "\"Wald\"},{\"BackgroundColor\":\"2060FFFF\",\"Caption\":\"See und Fluss\"},{\"BackgroundColor\":"
        "\"30C040FF\",\"Caption\":\"Feld\"}]},{\"Name\":\"Plan\"}]");
    std::map<int, int> pageLightness;
    // Theme 3 is the light look and 2 the dark one. The editor is created after the switch, so it
    // is built in that theme's colours from the start.
    for (int theme : {3, 2}) {
        SetInkoraTheme(theme);
        test::runPending();
        const char* look = theme == 2 ? "dark" : "light";
        for (bool table : {false, true}) {
            SCOPED_TRACE(std::string(look) + (table ? " table" : " legend"));
            ShownEditor s(table, stored.arg(table ? "true" : "false"));
            const char* mode = table ? "table" : "legend";
            const QImage editor = test::grabAndSave(&s.window, QStringLiteral("legend-editor-%1-%2.png").arg(mode, look));
            // Every key's caption is drawn readably in its row.
            ASSERT_EQ(s.editor->rows().size(), 3);
            for (LegendTableViewCell* row : s.editor->rows())
                EXPECT_TRUE(readableInk(editor, rectIn(&s.window, row))) << row->caption().toStdString();
            // Recorded for the legend mode only, so the final comparison sets the same page side
            // by side in both themes. The table mode ends after its editor shot.
            if (!table)
                pageLightness[theme] = test::dominantColor(editor).lightness();
            if (table)
                continue;
            s.editor->editTapped();
            const QImage editing = test::grabAndSave(&s.window, QStringLiteral("legend-editor-editing-%1.png").arg(look));
            // Editing adds the delete and move controls to the key rows.
            ASSERT_TRUE(s.editor->tableView()->isEditing());
            // The same frame is read from both shots, so the count covers exactly what editing
            // changed in this row.
            const QRect firstRow = rectIn(&s.window, s.editor->rows().first());
            int changed = 0;
            for (int y = firstRow.top(); y <= firstRow.bottom(); ++y)
                for (int x = firstRow.left(); x <= firstRow.right(); ++x)
                    changed += editing.pixel(x, y) != editor.pixel(x, y);
            EXPECT_GT(changed, 100) << "the row shows its editing controls";
            // Leaves editing again, so that the sheet, preview and picker are opened from the
            // normal state.
            s.editor->editTapped();
            s.editor->showColumnCountSheet();
            test::runFor(1);
            const QImage sheetShot = test::grabAndSave(&s.window, QStringLiteral("legend-column-sheet-%1.png").arg(look));
            platform::ActionSheet* sheet = nullptr;
            // The sheet lives in a popup container and not among the editor's children, so it is
            // found through the shared manager.
            for (const auto& c : PopupManager::sharedInstance().containers())
                if (c->actionSheet)
                    sheet = c->actionSheet.get();
            ASSERT_TRUE(sheet);
            EXPECT_EQ(sheet->numberOfButtons(), 9);
            // Button i offers i + 1 columns, so 0 and 7 are the choices for 1 and 8.
            for (int i : {0, 7}) {
                QPushButton* b = sheet->buttonAtIndex(i);
                ASSERT_TRUE(b && b->isVisible()) << i;
                EXPECT_TRUE(readableInk(sheetShot, rectIn(&s.window, b))) << "column count " << i + 1;
            }
            // The popup has to be gone before the preview is shot, or it would cover the picture.
            PopupManager::sharedInstance().dismissPopupsAnimated(false);
            test::runFor(1);
            s.editor->showPreview();
            test::runPending();
            const QImage preview = test::grabAndSave(&s.window, QStringLiteral("legend-preview-%1.png").arg(look));
            // The preview is the legend picture: its three swatches in their colours.
            for (const char* hex : {"#FF8000", "#2060FF", "#30C040"})
                EXPECT_GT(pixelsNear(preview, QColor(QString::fromLatin1(hex))), 50) << hex;
            // Back to the editor, since Load has to start from there with the preview off the
            // stack.
            s.nav->popViewController(false);
            test::runPending();
            s.editor->loadTapped();
            test::runPending();
            const QImage pickerShot = test::grabAndSave(&s.window, QStringLiteral("legend-picker-%1.png").arg(look));
            // The picker lists both stored legends, their names readable.
            LegendPickerViewController* picker = s.picker();
            ASSERT_TRUE(picker);
            ASSERT_EQ(picker->items().size(), 2);
            for (int i = 0; i < 2; ++i) {
                TableViewCell* cell = picker->tableView()->cellForRowAtIndexPath(IndexPath{0, i});
                ASSERT_TRUE(cell) << i;
                EXPECT_TRUE(readableInk(pickerShot, rectIn(&s.window, cell))) << i;
            }
            s.nav->popViewController(false);
            test::runPending();
        }
    }
    // The themes differ where the pages show: the dark one is darker.
    EXPECT_LT(pageLightness[2] + 60, pageLightness[3]);
}
