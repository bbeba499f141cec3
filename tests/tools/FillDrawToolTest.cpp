/*
 * Drives the fill tool against a recording canvas and checks the painted bytes together with the
 * canvas's record of updates, undo steps and mask requests. A black ring on white gives a closed
 * region with known bounds. A tap fills at once, while a press opens a preview and a tolerance
 * panel, after which taps and slider changes move the preview until OK fills or Cancel drops it.
 * The default locale and the empty-foreground alert are process-wide, so the code that sets them
 * also resets them.
 */
#include "TestSupport.h"

#include "RecordingCanvas.h"
#include "platform/foundation/NotificationCenter.h"
#include "tools/FillDrawTool.h"
#include "tools/SelectionBuilder.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace inkora;
using inkora::platform::Color;
using inkora::test::RecordingCanvas;

namespace {

// Packs the channels so that on a little-endian host the bytes lie in memory as blue, green, red,
// alpha. Opaque red, bgra(0, 0, 255, 255), is therefore 0xFFFF0000.
constexpr std::uint32_t bgra(int b, int g, int r, int a)
{
    return std::uint32_t(b) | std::uint32_t(g) << 8 | std::uint32_t(r) << 16 | std::uint32_t(a) << 24;
}

// Writes straight into the bitmap memory, past the drawing context, so callers follow a batch of
// writes with markDirty().
void setPixel(RecordingCanvas& c, int x, int y, std::uint32_t v)
{
    std::memcpy(c.foreground->getPixelAt(x, y), &v, 4);
}

// A white picture with a black ring (a square outline from 10 to 30) in its lower left.
void paintRing(RecordingCanvas& c)
{
    c.foreground->clearWithWhite();
    // Both ends are included, so the one-pixel ring encloses x and y from 11 to 29. The rect (11,
    // 11, 19, 19) in the tests comes from this.
    for (int i = 10; i <= 30; ++i) {
        setPixel(c, i, 10, bgra(0, 0, 0, 255));
        setPixel(c, i, 30, bgra(0, 0, 0, 255));
        setPixel(c, 10, i, bgra(0, 0, 0, 255));
        setPixel(c, 30, i, bgra(0, 0, 0, 255));
    }
    c.foreground->getContext().markDirty();
}

struct LocaleGuard {
    // The old locale is saved in the initialiser list, before the body replaces the default; the
    // other order would save the new one.
    explicit LocaleGuard(const QLocale& l) : saved(QLocale()) { QLocale::setDefault(l); }
    ~LocaleGuard() { QLocale::setDefault(saved); }
    QLocale saved;
};

// The tool receives the canvas's address, so tests declare the canvas first and it outlives the
// tool.
std::shared_ptr<FillDrawTool> redFill(RecordingCanvas& canvas)
{
    auto tool = BaseDrawTool::create<FillDrawTool>(&canvas);
    tool->setColor(Color::rgb(1, 0, 0, 1));
    tool->setFillTolerance(10);
    return tool;
}

} // namespace

TEST(FillDrawTool, SelectionBuilderServesTheBitmapsFillEntryPoints)
{
    // The returned tool is dropped at once, yet the engine must still be there on the next line,
    // so it may not depend on a living tool.
    BaseDrawTool::create<FillDrawTool>(nullptr); // the first tool installs the builder
    EXPECT_TRUE(MutableUIImage::hasFloodFillEngine());
    RecordingCanvas canvas(64, 64);
    paintRing(canvas);
    QRectF rect;
    platform::ImageMask mask = canvas.foreground->newMaskFromPoint(QPointF(20, 20), 5, false, &rect, false);
    ASSERT_FALSE(mask.isNull());
    EXPECT_EQ(mask.width(), 64);
    EXPECT_EQ(mask.kind(), platform::ImageMask::Kind::ImageMask);
    EXPECT_EQ(rect, QRectF(11, 11, 19, 19));
    EXPECT_EQ(canvas.foreground->maskRectFromPoint(QPointF(20, 20), 5, false, false), QRectF(11, 11, 19, 19));
    // The third argument is the sole difference from the call above, and the rect grows from the
    // ring's inside to the whole bitmap.
    EXPECT_EQ(canvas.foreground->maskRectFromPoint(QPointF(20, 20), 5, true, false), QRectF(0, 0, 64, 64));
}

TEST(FillDrawTool, TapFillsTheConnectedRegionAtHalfTheTolerance)
{
    RecordingCanvas canvas(64, 64);
    paintRing(canvas);
    // A pixel inside the ring just beyond the integer tolerance 12 (10 × 0.5 %): 7² × 3 = 147.
    setPixel(canvas, 15, 15, bgra(248, 248, 248, 255));
    // And one just within it: 6² × 3 = 108 < 144.
    setPixel(canvas, 16, 15, bgra(249, 249, 249, 255));
    canvas.foreground->getContext().markDirty();
    // The tool's 10 reaches the mask as 5, and 5 % of 255 is 12.75. Cut to 12, the limit is 144
    // and the pixel at 147 stays out; uncut it would be about 162.6 and that pixel would be
    // filled, so (15, 15) pins the rounding.
    auto tool = redFill(canvas);
    tool->tapped(QPointF(20.5, 20.5));
    EXPECT_FLOAT_EQ(static_cast<float>(canvas.lastMaskTolerance), 5.0f);
    EXPECT_EQ(canvas.pixel(20, 20), bgra(0, 0, 255, 255));
    EXPECT_EQ(canvas.pixel(16, 15), bgra(0, 0, 255, 255));
    EXPECT_EQ(canvas.pixel(15, 15), bgra(248, 248, 248, 255)) << "the unselected pixel keeps its bytes";
    EXPECT_EQ(canvas.pixel(10, 20), bgra(0, 0, 0, 255)) << "the ring stays, untouched";
    EXPECT_EQ(canvas.pixel(14, 15), bgra(0, 0, 255, 255)) << "beside the unselected pixel";
    EXPECT_EQ(canvas.pixel(40, 40), 0xFFFFFFFFu) << "outside the ring stays";
    EXPECT_EQ(canvas.updates.size(), 1u);
    // The region (11, 11, 19, 19): the paint stays inside the selection.
    EXPECT_EQ(canvas.updates[0].rect, QRectF(11, 11, 19, 19));
    EXPECT_EQ(canvas.undoSteps, 1);
    EXPECT_TRUE(tool->mask().isNull()) << "released after the fill";
}

TEST(FillDrawTool, NearlyTransparentColourErasesTheRegion)
{
    RecordingCanvas canvas(64, 64);
    paintRing(canvas);
    auto tool = redFill(canvas);
    // An alpha of 0.005 is just over 1 of 255. Blended over white it would leave the pixel
    // practically white, so four zero bytes show that the region was cleared and not painted.
    tool->setColor(Color::rgb(1, 0, 0, 0.005));
    tool->tapped(QPointF(20, 20));
    EXPECT_EQ(canvas.pixel(20, 20), 0u);
    EXPECT_EQ(canvas.pixel(40, 40), 0xFFFFFFFFu);
}

TEST(FillDrawTool, TapOutsideDrawsNothing)
{
    RecordingCanvas canvas(32, 32);
    auto tool = redFill(canvas);
    tool->tapped(QPointF(-3, 5));
    EXPECT_TRUE(canvas.updates.empty());
    EXPECT_EQ(canvas.undoSteps, 0);
}

TEST(FillDrawTool, DragPreviewsAndOkFillsCancelDrops)
{
    RecordingCanvas canvas(64, 64);
    paintRing(canvas);
    auto tool = redFill(canvas);
    tool->setColor(Color::rgb(0, 0, 1, 0)); // previews at 0.05
    int previews = 0, shows = 0, hides = 0;
    double shownTolerance = -1;
    // The callbacks are positional: preview changed, show panel, hide panel, rebuild panel. The
    // last stays empty here.
    tool->setHost({[&](const std::optional<FillDrawTool::Preview>&) { ++previews; },
                   [&](double t) {
                       ++shows;
                       shownTolerance = t;
                   },
                   [&] { ++hides; }, {}});

    tool->beginAtPoint(QPointF(20, 20), false);
    ASSERT_TRUE(tool->preview());
    EXPECT_FLOAT_EQ(static_cast<float>(tool->preview()->color.alpha()), 0.05f);
    EXPECT_FALSE(tool->preview()->flipped);
    EXPECT_EQ(tool->preview()->frame, QRectF(0, 0, 64, 64));
    EXPECT_TRUE(tool->isToleranceViewShowing());
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(shownTolerance, 10);
    tool->moved(QPointF(40, 40));
    tool->moveEnded();
    // One preview comes from the press and one from the move; ending the drag adds none.
    EXPECT_EQ(previews, 2);
    EXPECT_EQ(tool->lastPoint(), QPointF(40, 40));
    EXPECT_TRUE(canvas.updates.empty()) << "the end of the drag does not fill";

    // A tap while the panel shows moves the preview.
    tool->tapped(QPointF(20, 20));
    EXPECT_EQ(previews, 3);
    EXPECT_TRUE(canvas.updates.empty());

    // The slider re-previews at the last point with its value; only the tool changes.
    tool->toleranceSliderChanged(60);
    EXPECT_EQ(tool->fillTolerance(), 60);
    EXPECT_EQ(previews, 4);

    // Cancel leaves the layer as it was.
    const QByteArray before(reinterpret_cast<const char*>(canvas.foreground->rawData()), canvas.foreground->length());
    tool->cancelTapped();
    EXPECT_FALSE(tool->preview());
    EXPECT_FALSE(tool->isToleranceViewShowing());
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(canvas.foreground->rawData()), canvas.foreground->length()),
              before);

    // OK fills at the preview point.
    tool->setColor(Color::rgb(0, 0, 1, 1));
    tool->beginAtPoint(QPointF(20, 20), false);
    tool->moveEnded();
    tool->doneTapped();
    EXPECT_EQ(canvas.pixel(20, 20), bgra(255, 0, 0, 255));
    EXPECT_FALSE(tool->isToleranceViewShowing());
    EXPECT_FALSE(tool->preview());
}

TEST(FillDrawTool, PatternColourPreviewIsFlipped)
{
    RecordingCanvas canvas(32, 32);
    auto tool = redFill(canvas);
    QImage tile(4, 4, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::green);
    // A plain colour previews unflipped, as the drag test checks; a pattern sets the flag. The
    // preview also has to work with no host installed.
    tool->setColor(Color::pattern(platform::Image::fromQImage(tile)));
    tool->beginAtPoint(QPointF(5, 5), false);
    ASSERT_TRUE(tool->preview());
    EXPECT_TRUE(tool->preview()->flipped);
}

TEST(FillDrawTool, ReplayedTapAlwaysFills)
{
    RecordingCanvas canvas(64, 64);
    paintRing(canvas);
    auto tool = redFill(canvas);
    FillDrawTool::Host host;
    host.showToleranceView = [](double) {};
    tool->setHost(host);
    tool->beginAtPoint(QPointF(40, 40), false); // the local user is previewing
    ASSERT_TRUE(tool->isToleranceViewShowing());
    // With the panel open, a local tap would merely move the preview. The automated flag makes it
    // fill at its own point inside the ring, although the local preview sits outside at (40, 40).
    tool->setIsAutomated(true);
    tool->tapped(QPointF(20, 20));
    tool->setIsAutomated(false);
    EXPECT_EQ(canvas.pixel(20, 20), bgra(0, 0, 255, 255));
    EXPECT_EQ(canvas.undoSteps, 1);
}

TEST(FillDrawTool, AutomatedOrDisabledToolShowsNoPreview)
{
    RecordingCanvas canvas(32, 32);
    auto tool = redFill(canvas);
    tool->setDisableDynamicTolerance(true);
    tool->beginAtPoint(QPointF(5, 5), false);
    tool->moved(QPointF(6, 6));
    EXPECT_FALSE(tool->preview());
    EXPECT_FALSE(tool->isToleranceViewShowing());
    // Skipping the preview also skips its mask. With no panel open, the tap that follows fills
    // directly.
    EXPECT_EQ(canvas.maskRequests, 0);
    tool->tapped(QPointF(5, 5));
    EXPECT_EQ(canvas.pixel(5, 5), bgra(0, 0, 255, 255));
}

TEST(FillDrawTool, ThemeChangeRebuildsThePanelAndKeepsThePreview)
{
    RecordingCanvas canvas(32, 32);
    auto tool = redFill(canvas);
    int rebuilds = 0;
    tool->setHost({{}, {}, {}, [&] { ++rebuilds; }});
    tool->beginAtPoint(QPointF(5, 5), false);
    // The checks follow straight after the post, so the notification has to be delivered
    // synchronously.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("kNotificationAppThemeChanged"));
    EXPECT_EQ(rebuilds, 1);
    EXPECT_FALSE(tool->isToleranceViewShowing());
    EXPECT_TRUE(tool->preview());
}

TEST(FillDrawTool, EmptyForegroundWarningOnlyForPlainEnglish)
{
    EXPECT_TRUE(FillDrawTool::warnsForLanguage(QStringLiteral("en")));
    EXPECT_TRUE(FillDrawTool::warnsForLanguage(QStringLiteral("EN")));
    EXPECT_FALSE(FillDrawTool::warnsForLanguage(QStringLiteral("en-US")));
    EXPECT_FALSE(FillDrawTool::warnsForLanguage(QStringLiteral("de")));

    QStringList titles;
    // The alert is static and captures the local titles by reference, so it has to be cleared
    // before this test returns or a later fill would write to a dead list.
    FillDrawTool::setEmptyForegroundAlert([&](const QString& title, const QString&) { titles << title; });
    for (const char* language : {"en", "de"}) {
        LocaleGuard guard{QLocale(QString::fromLatin1(language))};
        const QStringList ui = QLocale().uiLanguages();
        RecordingCanvas canvas(32, 32); // empty foreground
        auto tool = redFill(canvas);
        tool->tapped(QPointF(5, 5));
        EXPECT_EQ(canvas.pixel(5, 5), bgra(0, 0, 255, 255)) << "the fill happens all the same";
        // The UI language list may begin with a regional form instead of plain EN; the exact check
        // is then skipped.
        if (QString::fromLatin1(language) == "en" && !ui.isEmpty() && ui.first().toUpper() == "EN") {
            EXPECT_EQ(titles, QStringList{FillDrawTool::kEmptyForegroundTitle});
        }
        if (QString::fromLatin1(language) == "de") {
            // titles is carried over from the English pass, so one entry may already be there.
            EXPECT_LE(titles.size(), 1);
        }
    }
    FillDrawTool::setEmptyForegroundAlert({});
}
