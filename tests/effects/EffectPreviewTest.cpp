// The live preview, the effect strip and the effect panel on real widgets.
#include "PixelProbe.h"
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
#include "platform/foundation/Strings.h"
#include "ui/BaseLabel.h"
#include "ui/CustomSlider.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QNativeGestureEvent>
#include <QTest>
#include <QWheelEvent>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>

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

// Two fingers at a radius and an angle about a centre.
struct Fingers {
    double radius, angle;
    QPoint at(int i, QPointF centre) const
    {
        const double s = i == 0 ? -1 : 1;
        return (centre + s * radius * QPointF(std::cos(angle), std::sin(angle))).toPoint();
    }
};

// Pinch and rotation through real touches, the touchpad and Ctrl+wheel: both go
// on from the model's values (not from 1 and 0), work together, and never while a
// drag is recognised.
TEST(ImageFilterViewTest, PinchAndRotationDriveTheModelTogetherNeverWithTheDrag)
{
    ImageFilterView view;
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto model = record("Filter_Swirl").createFilter();
    view.setFilter(model, picture(800, 600), 0);
    ASSERT_TRUE(settle(view));
    QPointingDevice* device = QTest::createTouchDevice();
    const QPointF c(200, 150);
    auto touches = [&](std::initializer_list<Fingers> frames) {
        auto it = frames.begin();
        QTest::touchEvent(&view, device).press(0, it->at(0, c)).press(1, it->at(1, c));
        Fingers last = *it;
        for (++it; it != frames.end(); ++it) {
            QTest::touchEvent(&view, device).move(0, it->at(0, c)).move(1, it->at(1, c));
            last = *it;
        }
        QTest::touchEvent(&view, device).release(0, last.at(0, c)).release(1, last.at(1, c));
    };

    // Spread from 100 to 150 points and turn by 0.2 (both begin there), then to 300
    // points and 0.6: the model's 2 is doubled, its 0.33 turned by 0.4 more.
    model->setScale(2);
    model->setAngle(0.33f);
    const QPointF centre = model->centerPercent();
    touches({{50, 0}, {75, 0.2}, {150, 0.6}});
    EXPECT_NEAR(model->scale(), 2 * 300.0 / 150.0, 0.02);
    EXPECT_NEAR(model->angle(), 0.33 + 0.4, 0.01);
    EXPECT_EQ(model->centerPercent(), centre) << "two fingers are no drag";
    // A second pinch goes on from where the first ended.
    touches({{50, 0}, {60, 0}, {30, 0}});
    EXPECT_NEAR(model->scale(), 4 * 30.0 / 60.0, 0.05);
    EXPECT_NEAR(model->angle(), 0.73, 0.01);
    ASSERT_TRUE(settle(view));

    // A drag recognised first keeps the second finger's pinch and turn out.
    const float scale = model->scale(), angle = model->angle();
    QTest::touchEvent(&view, device).press(0, QPoint(100, 150));
    QTest::touchEvent(&view, device).move(0, QPoint(160, 150));
    const QPointF began = model->centerPercent();
    QTest::touchEvent(&view, device).stationary(0).press(1, QPoint(300, 150));
    QTest::touchEvent(&view, device).move(0, QPoint(200, 150)).move(1, QPoint(360, 220));
    QTest::touchEvent(&view, device).move(0, QPoint(240, 150)).move(1, QPoint(380, 260));
    QTest::touchEvent(&view, device).release(0, QPoint(240, 150)).release(1, QPoint(380, 260));
    EXPECT_EQ(model->scale(), scale);
    EXPECT_EQ(model->angle(), angle);
    EXPECT_NEAR(model->centerPercent().x() - began.x(), 80.0 / 400.0, 1e-6);
    EXPECT_EQ(model->centerPercent().y(), began.y());
    ASSERT_TRUE(settle(view));

    // The desktop's own input: Ctrl+wheel pinches and touchpad rotation turns, from
    // the model's values too.
    const QPointF at(200, 150);
    QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    EXPECT_NEAR(model->scale(), scale * 1.25, 1e-5);
    inkora::test::runFor(0.5);
    auto native = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, at, at, view.mapToGlobal(at), value,
                              QPointF());
        QApplication::sendEvent(&view, &e);
    };
    native(Qt::BeginNativeGesture, 0);
    native(Qt::RotateNativeGesture, 10);
    native(Qt::RotateNativeGesture, 5);
    native(Qt::EndNativeGesture, 0);
    EXPECT_NEAR(model->angle(), angle + 15 * M_PI / 180, 1e-5);
    ASSERT_TRUE(settle(view));
}

// Turning on past half a circle keeps adding up: a turn of 1.5 circles in small
// steps lands there, not wrapped back round.
TEST(ImageFilterViewTest, ATwoFingerTurnBeyondHalfACircleKeepsItsWholeAngle)
{
    ImageFilterView view;
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto model = record("Filter_Swirl").createFilter();
    view.setFilter(model, picture(800, 600), 0);
    ASSERT_TRUE(settle(view));
    QPointingDevice* device = QTest::createTouchDevice();
    const QPointF c(200, 150);
    for (const double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        model->setAngle(0.5f);
        const double total = sign * 3 * M_PI;
        const int steps = 60;
        Fingers f{100, 0};
        QTest::touchEvent(&view, device).press(0, f.at(0, c)).press(1, f.at(1, c));
        for (int i = 1; i <= steps; ++i) {
            f.angle = total * i / steps;
            QTest::touchEvent(&view, device).move(0, f.at(0, c)).move(1, f.at(1, c));
        }
        QTest::touchEvent(&view, device).release(0, f.at(0, c)).release(1, f.at(1, c));
        // The turn counts from where the gesture began, after the first step.
        EXPECT_NEAR(model->angle(), 0.5 + total * (steps - 1) / steps, 0.03);
    }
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
        {{375, 667}, false, {375, 500}, 168},  // 4.7-inch, portrait
        {{375, 667}, false, {667, 300}, 168},  // 4.7-inch, landscape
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

// Where the panel puts its own preview, and how large the preview renders: on a
// phone a 220-point band above the table that moves to the left side while the
// panel is wider than high, at most 640 pixels; on a pad always on the left,
// leaving the table 320 points, at most 1024. Turning a phone recomputes the
// strip's rows and the table's row heights.
TEST_F(EffectPanelTest, HeaderPreviewAndTurnPerDevice)
{
    struct Case {
        const char* name;
        bool pad;
        QSizeF screen;
        double scale;
        QSize view;
        QRect header, table;
        double longestRender;
        QSize turned;
        int rowsBefore, rowsAfter;
    } cases[] = {
        // The 600 × 400 picture fits the header at 330 × 220 points (990 × 660 at scale 3).
        {"phone 5.5 portrait", false, {414, 736}, 3, {414, 600}, {0, 0, 414, 220}, {0, 220, 414, 380}, 640,
         {736, 300}, 3, 2},
        {"phone 5.5 landscape", false, {414, 736}, 3, {736, 300}, {0, 0, 220, 300}, {220, 0, 516, 300}, 640,
         {414, 600}, 2, 3},
        // 220 × 146.67 points at scale 2: below the limit.
        {"phone 4 landscape", false, {320, 568}, 2, {568, 300}, {0, 0, 220, 300}, {220, 0, 348, 300}, 440,
         {320, 500}, 2, 2},
        {"older phone portrait", false, {320, 480}, 2, {320, 400}, {0, 0, 320, 220}, {0, 220, 320, 180}, 640,
         {480, 300}, 1, 2},
        // 600 × 400 points at scale 2 is 1200 pixels: brought down to 1024.
        {"pad", true, {1024, 768}, 2, {920, 700}, {0, 0, 600, 700}, {600, 0, 320, 700}, 1024, {700, 920}, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceProfile p = DeviceProfile::desktop();
        p.idiom = c.pad ? DeviceProfile::Idiom::Pad : DeviceProfile::Idiom::Phone;
        p.screenBounds = c.screen;
        p.screenScale = c.scale;
        DeviceProfile::setCurrent(p);
        open(false, c.view.width(), c.view.height());
        ImageFilterView* preview = panel->filterView();
        ASSERT_TRUE(panel->staticHeader());
        EXPECT_EQ(preview->parentWidget(), panel->staticHeader());
        EXPECT_EQ(panel->staticHeader()->geometry(), c.header);
        EXPECT_EQ(panel->savedTableView()->geometry(), c.table);
        EXPECT_EQ(preview->size(), c.header.size());
        const QSizeF out = preview->outputSize();
        EXPECT_NEAR(std::max(out.width(), out.height()), c.longestRender, 0.01);
        EXPECT_NEAR(out.width() / out.height(), 1.5, 0.01);
        ASSERT_TRUE(preview->displayedFrame());
        EXPECT_LE(std::max(preview->displayedFrame()->pixelWidth(), preview->displayedFrame()->pixelHeight()),
                  int(c.longestRender));
        TableView& table = *panel->savedTableView();
        auto stripHeight = [](int rows) { return rows * 76.0 + 2 * rows * 4; };
        EXPECT_EQ(panel->effectsPicker()->numberOfRows(), c.rowsBefore);
        EXPECT_EQ(table.rectForRowAtIndexPath({0, 0}).height(), stripHeight(c.rowsBefore));

        panel->view()->resize(c.turned);
        QApplication::processEvents();
        inkora::test::runPending();
        EXPECT_EQ(panel->effectsPicker()->numberOfRows(), c.rowsAfter);
        EXPECT_EQ(table.rectForRowAtIndexPath({0, 0}).height(), stripHeight(c.rowsAfter));
        settle(*preview);
        panel.reset();
    }
}

TEST_F(EffectPanelTest, EachSliderIsNamedBesideItsTrack)
{
    open();
    const auto strip = ImageFilterInfo::filtersForStrip(false);
    auto indexOf = [&](const char* caption) {
        for (int i = 0; i < int(strip.size()); ++i)
            if (qstrcmp(strip[i].caption, caption) == 0)
                return i;
        return -1;
    };
    struct Case {
        const char* caption;
        QStringList names;
    } cases[] = {
        {"Filter_Sepia", {platform::localized("Filter_Sepia")}},
        {"Filter_RGB",
         {platform::localized("Filter_RGB") + " 1", platform::localized("Filter_RGB") + " 2",
          platform::localized("Filter_RGB") + " 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        pick(indexOf(c.caption));
        CustomSlider* sliders[] = {panel->slider1(), panel->slider2(), panel->slider3()};
        for (int i = 0; i < c.names.size(); ++i) {
            CustomSlider* s = sliders[i];
            ASSERT_TRUE(s);
            EXPECT_EQ(s->text(), c.names[i]);
            ASSERT_TRUE(s->isVisible());
            // The name is drawn on the slider, left of where the track starts.
            // The slider draws no background of its own: put it on white.
            const QImage grabbed = inkora::test::grabAndSave(s, QStringLiteral("effect-slider-%1").arg(i));
            QImage shot(grabbed.size(), QImage::Format_RGB32);
            shot.fill(Qt::white);
            QPainter(&shot).drawImage(0, 0, grabbed);
            const QRectF track = s->trackRectForBounds(QRectF(s->rect()));
            const QRect left(0, 0, int(track.left()) - 1, shot.height());
            ASSERT_GT(left.width(), 20);
            const QColor paper = test::dominantColor(shot, left);
            EXPECT_GT(test::inkedColumns(shot, paper, left), left.width() / 2);
        }
    }
    inkora::test::grabAndSave(panel->view(), QStringLiteral("effect-slider-names"));
}
