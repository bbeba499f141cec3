// The live preview, the effect strip and the effect panel on real widgets.
#include "TestSupport.h"

#include "effects/EffectViewController.h"
#include "effects/GpuFilterWrapper.h"
#include "effects/ImageFilterPickerScrollView.h"
#include "effects/ImageFilterView.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/uikit/Animation.h"
#include "settings/UserSettings.h"
#include "platform/uikit/TableView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QThread>

#include <gtest/gtest.h>

using namespace inkora;
using platform::DeviceProfile;
using platform::Image;
using platform::ImagePtr;
using platform::PixelStorage;

namespace {

ImagePtr picture(int w, int h)
{
    auto px = PixelStorage::allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = px->row(y) + x * 4;
            p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = 200, p[3] = 255;
        }
    return Image::create(px);
}

// Runs main-thread work until the preview has no rendering running or waiting.
bool settle(ImageFilterView& view, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    do {
        inkora::test::runPending();
        QCoreApplication::processEvents();
        if (!view.renderPending())
            return true;
        QThread::msleep(1);
    } while (t.elapsed() < ms);
    return false;
}

struct ProfileScope {
    explicit ProfileScope(const DeviceProfile& p) { DeviceProfile::setCurrent(p); }
    ~ProfileScope() { DeviceProfile::resetToDesktop(); }
};

DeviceProfile phone(QSizeF bounds, double scale)
{
    DeviceProfile p = DeviceProfile::desktop();
    p.idiom = DeviceProfile::Idiom::Phone;
    p.screenBounds = bounds;
    p.screenScale = scale;
    return p;
}

void mouse(QWidget* w, QEvent::Type type, QPointF p)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, p, w->mapToGlobal(p), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

ImageFilterInfo record(const char* caption)
{
    for (const ImageFilterInfo& info : ImageFilterInfo::allFilters())
        if (qstrcmp(info.caption, caption) == 0)
            return info;
    return {};
}

} // namespace

// The size table: the picture fitted into the view, times the screen scale, capped
// at L (640 on a phone, 1024 on a pad, never above the screen's long side).
TEST(ImageFilterViewTest, PreviewSizeTable)
{
    QRectF frame;
    const QSizeF s = ImageFilterView::previewSize({3000, 2000}, {0, 0, 320, 220}, 2, 640, &frame);
    EXPECT_EQ(frame.size(), QSizeF(320, 213));
    EXPECT_EQ(s, QSizeF(640, 426));
    // The pad's limit: a 4000 × 3000 picture in a 1024 × 768 view at scale 2.
    EXPECT_EQ(ImageFilterView::previewSize({4000, 3000}, {0, 0, 1024, 768}, 2, 1024), QSizeF(1024, 768));
    // A small view keeps its own size.
    EXPECT_EQ(ImageFilterView::previewSize({400, 300}, {0, 0, 200, 150}, 1, 1024), QSizeF(200, 150));
    {
        ProfileScope scope(phone({320, 568}, 2));
        EXPECT_EQ(ImageFilterView::previewLimit(), 640);
    }
    {
        ProfileScope scope(phone({320, 240}, 1));
        EXPECT_EQ(ImageFilterView::previewLimit(), 320);
    }
    DeviceProfile pad = DeviceProfile::desktop();
    pad.screenBounds = {1024, 768};
    pad.screenScale = 2;
    ProfileScope scope(pad);
    EXPECT_EQ(ImageFilterView::previewLimit(), 1024);
}

TEST(ImageFilterViewTest, ZeroSizedViewRendersNothingUntilItGetsAFrame)
{
    ImageFilterView view;
    view.resize(0, 0);
    auto model = record("Filter_Sepia").createFilter();
    view.setFilter(model, picture(300, 200), 0);
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.renderCount(), 0);
    EXPECT_FALSE(view.displayedFrame());
    view.setFrame({0, 0, 150, 100});
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.renderCount(), 1);
    ASSERT_TRUE(view.displayedFrame());
    EXPECT_EQ(view.displayedFrame()->pixelWidth(), 150);
    EXPECT_EQ(view.outputSize(), QSizeF(150, 100));
}

// A slider drag: many changes while one rendering runs end in one more rendering
// with the newest values, never a queue of them.
TEST(ImageFilterViewTest, LatestValuesWinWithoutQueueing)
{
    ImageFilterView view;
    view.resize(400, 300);
    auto model = record("Filter_Brightness").createFilter();
    view.setFilter(model, picture(800, 600), 0);
    for (int i = 0; i < 50; ++i)
        model->setFilterValue1(-1 + i * 0.02f);
    ASSERT_TRUE(settle(view));
    EXPECT_LE(view.renderCount(), 3);
    const int before = view.renderCount();
    model->setFilterValue1(0);
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.renderCount(), before + 1);
    // The frame shown is the input unchanged (brightness 0).
    const ImagePtr frame = view.displayedFrame();
    ASSERT_TRUE(frame);
    auto gpu = std::dynamic_pointer_cast<GpuFilterWrapper>(model);
    EXPECT_EQ(gpu->filter()->parameters().brightness, 0);
    EXPECT_EQ(frame->bytes()[2], 200);
}

// Dragging: the first 12 points (pad) do not move the centre; after that the centre
// moves by the drag ÷ the view's size, a full-width drag by 1.
TEST(ImageFilterViewTest, DragMovesTheCentreByTheViewFraction)
{
    ImageFilterView view;
    view.resize(400, 300);
    view.show();
    auto model = record("Filter_Swirl").createFilter();
    view.setFilter(model, picture(800, 600), 0);
    const QPointF start = model->centerPercent();
    mouse(&view, QEvent::MouseButtonPress, {0, 150});
    mouse(&view, QEvent::MouseMove, {11, 150});
    EXPECT_EQ(model->centerPercent(), start);
    mouse(&view, QEvent::MouseMove, {13, 150});
    mouse(&view, QEvent::MouseMove, {200, 150});
    mouse(&view, QEvent::MouseMove, {400, 150});
    mouse(&view, QEvent::MouseButtonRelease, {400, 150});
    // From where the drag began (13 points in) to the far edge.
    EXPECT_NEAR(model->centerPercent().x() - start.x(), (400.0 - 13.0) / 400.0, 1e-6);
    EXPECT_EQ(model->centerPercent().y(), start.y());
    ASSERT_TRUE(settle(view));

    // Flipped (the foreground's preview): a drag down moves the centre up the rows.
    view.setFlippedVertically(true);
    const QPointF c = model->centerPercent();
    mouse(&view, QEvent::MouseButtonPress, {200, 100});
    mouse(&view, QEvent::MouseMove, {200, 120});
    mouse(&view, QEvent::MouseMove, {200, 180});
    mouse(&view, QEvent::MouseButtonRelease, {200, 180});
    EXPECT_NEAR(model->centerPercent().y() - c.y(), -60.0 / 300.0, 1e-6);
    ASSERT_TRUE(settle(view));
}

TEST(ImageFilterViewTest, OpacityShowsThroughTheDisplayAndFinalRenderIsFullSize)
{
    ImageFilterView view;
    view.resize(200, 150);
    auto model = record("Filter_Opacity").createFilter();
    const ImagePtr pic = picture(400, 300);
    view.setFilter(model, pic, 0);
    model->setFilterValue1(0.3f);
    ASSERT_TRUE(settle(view));
    EXPECT_NEAR(view.displayAlpha(), 0.3, 1e-6);
    ImagePtr final;
    view.newFinalImageWithSize(pic->size(), [&](const ImagePtr& i) { final = i; });
    ASSERT_TRUE(final);
    EXPECT_EQ(final->pixelWidth(), 400);
    EXPECT_EQ(final->pixelHeight(), 300);
    EXPECT_NEAR(final->bytes()[3], 255 * 0.3, 1.5);
}

TEST(ImageFilterPickerTest, StripGeometryAndRecords)
{
    ImageFilterPickerScrollView strip(false);
    EXPECT_EQ(strip.pickerViews().size(), 33);
    EXPECT_EQ(strip.pageWidth(), 52);
    EXPECT_EQ(strip.pageHeight(), 76);
    EXPECT_EQ(strip.horizontalPadding(), 4);
    EXPECT_EQ(strip.verticalPadding(), 4);
    EXPECT_STREQ(strip.filterViewAtIndex(4)->info().caption, "Filter_Sepia");
    ImageFilterPickerScrollView colour(true);
    ASSERT_EQ(colour.pickerViews().size(), 1);
    EXPECT_STREQ(colour.filterViewAtIndex(0)->info().caption, "Color");
    EXPECT_EQ(strip.filterViewAtIndex(0)->size(), QSize(52, 76));
}

// --- the panel ----------------------------------------------------------------------

class EffectPanelTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        panel.reset();
        DeviceProfile::resetToDesktop();
    }
    // Shows a panel over a picture and lets its set-up run.
    void open(bool colorFilter = false, int width = 800, int height = 700)
    {
        panel = platform::ViewController::create<EffectViewController>();
        panel->setImage(picture(600, 400));
        panel->setShowColorFilter(colorFilter);
        QWidget* v = panel->view();
        v->resize(width, height);
        panel->beginAppearanceTransition(true, false);
        v->show();
        panel->endAppearanceTransition();
        inkora::test::runPending();
        ASSERT_TRUE(panel->effectsPicker());
        ASSERT_TRUE(panel->filterView());
        settle(*panel->filterView());
    }
    void pick(int index, bool doubleTap = false)
    {
        panel->picked(panel->effectsPicker()->viewAtIndex(index), doubleTap);
        settle(*panel->filterView());
    }
    platform::Animation::ImmediateScope immediate;
    std::shared_ptr<EffectViewController> panel;
};

TEST_F(EffectPanelTest, SlidersPerRecordAndRows)
{
    open();
    struct Case {
        const char* caption;
        QStringList rows;
    } cases[] = {
        {"Original", {"effects", "padding"}},
        {"Filter_Oil", {"effects", "padding"}},
        {"Filter_Sepia", {"effects", "padding", "slider1"}},
        {"Filter_Toon", {"effects", "padding", "slider1", "slider2"}},
        {"Filter_Vignette", {"effects", "padding", "colors", "slider1", "slider2"}},
        {"Filter_Tint", {"effects", "padding", "colors", "slider1"}},
        {"Filter_RGB", {"effects", "padding", "slider1", "slider2", "slider3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        const auto strip = ImageFilterInfo::filtersForStrip(false);
        int index = -1;
        for (int i = 0; i < int(strip.size()); ++i)
            if (qstrcmp(strip[i].caption, c.caption) == 0)
                index = i;
        ASSERT_GE(index, 0);
        pick(index);
        EXPECT_EQ(panel->rowKinds(), c.rows);
        EXPECT_EQ(panel->effectName(), QString::fromLatin1(c.caption));
        EXPECT_EQ(UserSettings::sharedInstance().selectedEffectIndex(), index);
        EXPECT_EQ(panel->savedTableView()->numberOfRowsInSection(0), c.rows.size());
        const ImageFilterInfo info = panel->currentInfo();
        if (auto* s = panel->slider1()) {
            EXPECT_EQ(s->minimumValue(), info.minValue1);
            EXPECT_EQ(s->maximumValue(), info.maxValue1);
            EXPECT_EQ(s->value(), panel->filterView()->filter()->filterValue1());
        }
    }
    // The vignette's first slider starts at 0.75 and a moved slider reaches the model.
    pick(7);
    ASSERT_TRUE(panel->slider1());
    panel->slider1()->setValue(0.5f);
    emit panel->slider1()->valueChanged(panel->slider1()->value());
    EXPECT_EQ(panel->filterView()->filter()->filterValue1(), 0.5f);
}

TEST_F(EffectPanelTest, RowHeightsPerProfile)
{
    struct Case {
        QSizeF screen;
        bool pad;
        QSize view;
        double stripHeight;
    } cases[] = {
        {{1024, 768}, true, {320, 700}, 7 * 76 + 2 * 7 * 4},
        {{320, 568}, false, {320, 400}, 168},  // 4-inch phone, portrait
        {{414, 736}, false, {414, 600}, 252},  // 5.5-inch, portrait: 3 rows
        {{414, 736}, false, {736, 300}, 168},  // 5.5-inch, landscape
        {{320, 480}, false, {320, 400}, 84},   // older phone, portrait: 1 row
        {{320, 480}, false, {480, 300}, 168},  // older phone, landscape
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen.height());
        DeviceProfile p = DeviceProfile::desktop();
        p.idiom = c.pad ? DeviceProfile::Idiom::Pad : DeviceProfile::Idiom::Phone;
        p.screenBounds = c.screen;
        DeviceProfile::setCurrent(p);
        open(false, c.view.width(), c.view.height());
        TableView& table = *panel->savedTableView();
        EXPECT_EQ(panel->heightForRowAtIndexPath(table, {0, 0}), c.stripHeight);
        EXPECT_EQ(panel->heightForRowAtIndexPath(table, {0, 1}), 3);
        pick(7); // vignette: colours then two sliders
        EXPECT_EQ(panel->heightForRowAtIndexPath(table, {0, 2}), 46);
        EXPECT_EQ(panel->heightForRowAtIndexPath(table, {0, 3}), 55);
        if (!c.pad) {
            EXPECT_EQ(panel->heightForHeaderInSection(table, 0), 0);
        }
        panel.reset();
    }
}

TEST_F(EffectPanelTest, StoredIndexRoundTripAndOutOfRange)
{
    UserSettings& settings = UserSettings::sharedInstance();
    settings.setSelectedEffectIndex(4);
    open();
    EXPECT_EQ(panel->effectName(), QStringLiteral("Filter_Sepia"));
    EXPECT_EQ(panel->effectsPicker()->highlightedViewIndex(), 4);
    pick(9);
    EXPECT_EQ(settings.selectedEffectIndex(), 9);
    panel.reset();
    open();
    EXPECT_EQ(panel->effectsPicker()->highlightedViewIndex(), 9);
    panel.reset();
    for (int stored : {-3, 33, 1000}) {
        settings.setSelectedEffectIndex(stored);
        open();
        EXPECT_EQ(panel->effectsPicker()->highlightedViewIndex(), 0) << stored;
        EXPECT_EQ(panel->effectName(), QStringLiteral("Original"));
        panel.reset();
    }
    // Colour-filter mode: "Color" only, whatever was stored; 0 is stored back.
    settings.setSelectedEffectIndex(12);
    open(true);
    EXPECT_EQ(panel->effectName(), QStringLiteral("Color"));
    EXPECT_EQ(settings.selectedEffectIndex(), 0);
    EXPECT_EQ(panel->rowKinds(), (QStringList{"effects", "padding", "colors"}));
}

TEST_F(EffectPanelTest, DoubleTapIsDoneAndTheSameThumbnailChangesNothing)
{
    UserSettings::sharedInstance().setSelectedEffectIndex(0);
    open();
    int done = 0, cancelled = 0, changes = 0;
    panel->setDismissed([&](BaseTableViewController&, bool c) { (c ? cancelled : done)++; });
    panel->setEffectChangedBlock([&](const ImageFilterInfo&) { ++changes; });
    const ImageFilterPtr before = panel->filterView()->filter();
    pick(0);
    EXPECT_EQ(panel->filterView()->filter(), before);
    EXPECT_EQ(changes, 0);
    pick(4, true);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(cancelled, 0);
}

TEST_F(EffectPanelTest, FinalImageUnderTheHud)
{
    open();
    panel->getFinalImageWithBlock({}); // nothing at all
    inkora::test::useVirtualClock();
    ImagePtr final;
    bool called = false;
    panel->getFinalImageWithBlock([&](const ImagePtr& i) {
        called = true;
        final = i;
    });
    inkora::test::runFor(0.05);
    EXPECT_FALSE(called);
    inkora::test::runFor(0.1);
    ASSERT_TRUE(called);
    ASSERT_TRUE(final);
    EXPECT_EQ(final->size(), QSizeF(600, 400));
}
