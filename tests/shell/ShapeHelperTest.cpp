/*
 * Drives the shape mode of a launched program from start to finish. The fixture writes known shape
 * settings, launches, and hands each test the shape helper and the canvas. A test then starts the
 * mode, draws with tapAt or with beginShape, moveShape and finishShape, and changes values on the
 * side panel. Finished shapes wait as overlays in the canvas's burnableViews() until Done burns
 * them into the foreground bitmap or Cancel drops them. The checks read the overlays and their
 * layers, the bitmap's bytes and the stored settings. The clock is virtual, so transitions pass
 * through runFor.
 */
#include "ShellTestSupport.h"

#include "canvas/DrawGestureRecognizer.h"
#include "canvas/DrawUndoManager.h"
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "color/ColorPickerScrollView.h"
#include "color/ColorView.h"
#include "overlays/CAShapeLayerWithType.h"
#include "overlays/RotateScaleMoveView.h"
#include "overlays/ShapeViewController.h"
#include "platform/foundation/Strings.h"
#include "base/Analytics.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/GestureRecognizer.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "ui/RootViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ShapeHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "ui/ImageScrollView.h"
#include "ui/CustomSlider.h"
#include "ui/SizePicker.h"
#include "ui/ScrollViewController.h"
#include "ui/ToastView.h"
#include "ui/UIToolbarWrapper.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace inkora;
using inkora::test::ShellTest;

namespace {

// Takes a deep copy of the whole bitmap, row padding included, so a snapshot made before a burn
// stays as it was and can be compared with the state after an undo.
QByteArray foregroundBytes(DrawableImageView* canvas)
{
    const auto& fg = canvas->info()->foreground();
    return QByteArray(reinterpret_cast<const char*>(fg->rawData()), qsizetype(fg->bytesPerRow() * fg->height()));
}

// The foreground's pixel at a canvas point (its rows are stored bottom-up), as B, G, R, A.
std::array<int, 4> pixelAt(DrawableImageView* canvas, QPointF p)
{
    const auto& fg = canvas->info()->foreground();
    // Row 0 of the memory is the bottom of the canvas: with a height of 700, canvas y = 0 reads
    // row 699. The coordinates are cut to whole pixels and not checked against the bitmap, so
    // callers must pass a point on the canvas.
    const int x = int(p.x()), y = int(fg->height()) - 1 - int(p.y());
    const std::uint8_t* px = fg->rawData() + std::size_t(y) * fg->bytesPerRow() + std::size_t(x) * 4;
    return {px[0], px[1], px[2], px[3]};
}

// Gives null for a null view and for an overlay whose content is not a ShapeLayerView, so a test
// can assert on the result before it looks inside.
CAShapeLayerWithType* layerOf(RotateScaleMoveView* v)
{
    auto* content = v ? dynamic_cast<ShapeLayerView*>(v->contentView()) : nullptr;
    return content ? content->layer() : nullptr;
}

// Takes the first point of each element, which is the vertex itself for moves and straight lines;
// for a curve it would be a control point. A line gives two points. A closing element adds no
// vertex and is left out.
std::vector<QPointF> vertices(const platform::Path& p)
{
    std::vector<QPointF> out;
    for (const auto& e : p.elements())
        if (e.type != platform::Path::ElementType::Close)
            out.push_back(e.points[0]);
    return out;
}

// The "Name" of every "ToolTapped" event written so far.
QStringList toolTappedNames()
{
    QStringList out;
    QFile f(Analytics::filePath());
    // With no file to open there are no events yet, and the list is empty. The file may also hold
    // events from before a test, so callers note the size first and look only at what follows it.
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // The empty piece after the last line break parses to an empty object, has no "event" and
    // drops out by itself.
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("event").toString() == "ToolTapped")
            out << o.value("parameters").toObject().value("Name").toString();
    }
    return out;
}

// The open alerts that ask whether to drop the changes.
QList<platform::AlertView*> cancelAlerts()
{
    QList<platform::AlertView*> out;
    for (auto* a : platform::AlertView::visibleAlerts())
        if (a->message() == platform::localized(QStringLiteral("Text_CancelLoseChanges")))
            out << a;
    return out;
}

// Two colours made from pictures must also share the picture, which the swatch search below relies
// on to find a colour that really differs.
bool same(const platform::Color& a, const platform::Color& b)
{
    return a == b && a.patternImage() == b.patternImage();
}

// Counts one kind of recognizer, including its subclasses, and passes over others on the same
// canvas. Tests take the count before starting and compare the difference.
int ourRecognizers(QWidget* canvas)
{
    int n = 0;
    for (auto* r : platform::gestureRecognizers(canvas))
        if (qobject_cast<DrawGestureRecognizer*>(r))
            ++n;
    return n;
}

class ShapeHelperTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The clock is replaced and the settings are written before launch(), so the program comes
        // up with both already in place.
        inkora::test::useVirtualClock();
        UserSettings& s = UserSettings::sharedInstance();
        // Every test starts from the shape defaults.
        s.setShapeOutlineColor(SelectedColor(platform::Color::blackColor(), 3, QString()));
        // The second argument is the swatch index that the panel tests expect back: 3 for the
        // border, 2 for the fill, 1 for the glow.
        s.setShapeFillColor(SelectedColor(platform::Color::whiteColor(), 2, QString()));
        s.setShapeGlowColor(SelectedColor(platform::Color::clearColor(), 1, QString()));
        s.setShapeOpacity(1);
        s.setSelectedShapeBorderWidth(5);
        s.setSelectedShapeFillWidth(4);
        s.setShapeGlowAmount(0);
        s.setShapeGlowOffsetX(0);
        s.setShapeGlowOffsetY(0);
        // Marked as already shown so that no tooltip appears; the test about the tooltip turns
        // this off again.
        s.setShowedShapeTooltip(true);
        s.setSelectedShapeType(0);
        // With this off, scale() is the fit scale whatever the current zoom is, and the expected
        // line widths are simply the setting divided by it.
        s.setAdjustBrushSizeWithZoom(false);
        launch();
        ASSERT_NE(main(), nullptr);
        shapes = main()->shapeHelper();
        canvas = main()->drawHelper()->drawableImage();
        ASSERT_NE(canvas, nullptr);
    }
    // The type is stored first because startShapes() takes no argument and picks it up from the
    // settings. The half second lets the panel appear, which is when its controls are made.
    void start(int type)
    {
        UserSettings::sharedInstance().setSelectedShapeType(type);
        shapes->startShapes();
        inkora::test::runFor(0.5);
        ASSERT_NE(shapes->shapeVC(), nullptr);
    }
    // Burning involves the undo manager, so its work is waited for here; a test may read pixels or
    // undo right after this returns.
    void done()
    {
        shapes->shapeDone();
        inkora::test::runFor(0.3);
        canvas->drawUndoManager()->waitUntilIdle();
    }
    ShapeHelper* shapes = nullptr;
    DrawableImageView* canvas = nullptr;
};

} // namespace

TEST_F(ShapeHelperTest, StartingTwiceMakesOnePanelOneItemSetAndOneSetOfRecognisers)
{
    // The counts taken before the start are the baseline: the mode may add one recognizer and one
    // set of toolbar items, and must give both back at the end.
    const int drawRecognizers = ourRecognizers(canvas);
    UIToolbarWrapper* toolbar = main()->toolHelper()->toolbar();
    const int depth = int(toolbar->itemHistory().size());
    start(0);
    ShapeViewController* panel = shapes->shapeVC();
    // The mode is running by now, so both calls must change nothing. The second even asks for type
    // 3, and the panel is expected to stay at 0.
    shapes->startShapes();
    shapes->startWithShapeType(3);
    EXPECT_EQ(shapes->shapeVC(), panel);
    EXPECT_EQ(ourRecognizers(canvas), drawRecognizers + 1);
    ASSERT_EQ(int(toolbar->itemHistory().size()), depth + 1);
    const auto& top = toolbar->itemHistory().last();
    ASSERT_EQ(top.size(), 6);
    EXPECT_EQ(top[1], shapes->cancelItem());
    EXPECT_EQ(top[3], shapes->doneItem());
    EXPECT_EQ(top[5], shapes->toggleItem());
    EXPECT_DOUBLE_EQ(top[0]->width(), 10);
    EXPECT_EQ(panel->shapeType(), 0);
    RootViewController* root = main()->rootViewController();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->sideViewControllerShowing());
    EXPECT_EQ(panel->title(), platform::localized(QStringLiteral("Shapes")));

    // With confirmation off, shapeCancel() ends the mode directly; otherwise it would wait for an
    // answer to an alert.
    UserSettings::sharedInstance().setShowConfirmationDialogs(false);
    shapes->shapeCancel();
    inkora::test::runFor(0.5);
    EXPECT_EQ(shapes->shapeVC(), nullptr);
    EXPECT_EQ(ourRecognizers(canvas), drawRecognizers);
    EXPECT_EQ(int(toolbar->itemHistory().size()), depth);
    EXPECT_FALSE(root->sideViewControllerShowing());
}

TEST_F(ShapeHelperTest, ATapDrawsAShapeAroundThePointThatBecomesAnOverlayWhereItWasDrawn)
{
    start(0);
    const QRectF b = canvas->bounds();
    // The factor is a float widened to double, and the corners below are compared tightly. For a
    // canvas of 1000 by 600, 0.05f gives about 80.0000012 where 0.05 would give 80, enough to
    // fail.
    const double d = (b.width() + b.height()) * double(0.05f);
    const QPointF p(b.width() / 2, b.height() / 3);
    shapes->tapAt(p);
    ASSERT_EQ(canvas->burnableViews().size(), 1u);
    RotateScaleMoveView* v = canvas->burnableViews().front();
    CAShapeLayerWithType* layer = layerOf(v);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->shapeStart, p - QPointF(d, d));
    EXPECT_EQ(layer->shapeEnd, p + QPointF(d, d));
    // Once finished, the shape has changed hands: the overlay holds its layer and is the current
    // view, and the shape under construction is null again.
    EXPECT_EQ(layer->container, v);
    EXPECT_EQ(shapes->currentView(), v);
    EXPECT_EQ(shapes->primaryShape(), nullptr);
    ASSERT_EQ(layer->sublayers().size(), 1u) << "the inner line";

    // The overlay's settings, and the fit: frame = box ± the widest stroke.
    const double s = shapes->scale();
    EXPECT_DOUBLE_EQ(s, shapes->fitScale());
    // Widths are stored in canvas units, so the setting is divided by the scale: at a scale of 0.5
    // a border of 5 becomes 10 and the inner line of 4 becomes 8.
    EXPECT_DOUBLE_EQ(layer->lineWidth, 5 / s);
    EXPECT_DOUBLE_EQ(layer->sublayers().front()->lineWidth, 4 / s);
    // The margin is the whole border width on each side, not half of it. With d = 80 and m = 10
    // the frame is 2 * 80 + 2 * 10 = 180 wide.
    const double m = 5 / s;
    const QRectF frame(p.x() - d - m, p.y() - d - m, 2 * d + 2 * m, 2 * d + 2 * m);
    EXPECT_NEAR(v->center().x(), frame.center().x(), 1e-9);
    EXPECT_NEAR(v->center().y(), frame.center().y(), 1e-9);
    EXPECT_NEAR(v->contentFrame().width(), frame.width(), 1e-9);
    EXPECT_EQ(layer->bounds, QRectF(0, 0, frame.width(), frame.height()));
    const auto pts = vertices(layer->path);
    ASSERT_EQ(pts.size(), 2u);
    // The path is stored with the frame's corner moved to half the frame's size. In a frame 180
    // wide with a margin of 10, the line starts at x = 90 + 10 = 100. Later tests undo this shift
    // to get back to canvas points.
    const QPointF shift(frame.width() / 2 - frame.x(), frame.height() / 2 - frame.y());
    EXPECT_NEAR(pts[0].x(), (p - QPointF(d, d) + shift).x(), 1e-9);
    EXPECT_NEAR(pts[1].y(), (p + QPointF(d, d) + shift).y(), 1e-9);
    EXPECT_EQ(layer->sublayers().front()->path, layer->path);
    EXPECT_DOUBLE_EQ(v->minScale(), double(0.1f));
    EXPECT_DOUBLE_EQ(v->maxScale(), 5);
    // The overlay's own controls are scaled against the fit: at a fit scale of 0.5 the factor is 2
    // and the smallest width 130 / 0.5 = 260.
    EXPECT_DOUBLE_EQ(v->uiScale(), 1 / shapes->fitScale());
    EXPECT_NEAR(v->bounds().width(), 130 / shapes->fitScale(), 1e-9) << "a desktop is a pad";
    EXPECT_TRUE(v->disableAutoCentering);
    EXPECT_TRUE(v->disableTapRotation);
    // Drawn where the shape was: the canvas point of the content's origin is frame's.
    const QPointF origin = v->contentToSuperview().map(QPointF(0, 0));
    EXPECT_NEAR(origin.x(), frame.x(), 1e-6);
    EXPECT_NEAR(origin.y(), frame.y(), 1e-6);

    // With "AdjustBrushSizeWithZoom" the width follows the current zoom.
    auto* scroll = dynamic_cast<ImageScrollView*>(main()->scrollView()->widget());
    ASSERT_NE(scroll, nullptr);
    UserSettings::sharedInstance().setAdjustBrushSizeWithZoom(true);
    scroll->setZoomScale(shapes->fitScale() * 2);
    // Compared with the zoom the view reports, not with the value passed in, so the check also
    // holds if the view limits its zoom.
    EXPECT_NEAR(shapes->scale(), scroll->zoomScale(), 1e-12);
    shapes->tapAt(p);
    ASSERT_EQ(canvas->burnableViews().size(), 2u);
    EXPECT_NEAR(layerOf(canvas->burnableViews().back())->lineWidth, 5 / scroll->zoomScale(), 1e-9);
}

TEST_F(ShapeHelperTest, DoneBurnsTheShapesAsOneUndoStepAndCancelAsksAndLeavesNothing)
{
    const QByteArray before = foregroundBytes(canvas);
    start(3);
    const QRectF b = canvas->bounds();
    const QPointF p(b.width() / 2, b.height() / 2);
    const double d = (b.width() + b.height()) * double(0.05f);
    shapes->tapAt(p);
    // The second square is shifted by half of d, so the two overlap. The pixels tested below lie
    // left of or above the second one's corner, where only the first square has painted.
    shapes->tapAt(p + QPointF(d / 2, d / 2));
    ASSERT_EQ(canvas->burnableViews().size(), 2u);
    done();
    EXPECT_TRUE(canvas->burnableViews().empty());
    // The square's black border on its left side; white fill inside.
    const auto border = pixelAt(canvas, QPointF(p.x() - d, p.y() - d / 2));
    EXPECT_GT(border[3], 200);
    EXPECT_LT(border[2], 40);
    const auto inside = pixelAt(canvas, QPointF(p.x() - 3 * d / 4, p.y() - 3 * d / 4));
    EXPECT_GT(inside[3], 200);
    EXPECT_GT(inside[2], 220);
    EXPECT_TRUE(canvas->canUndo());
    // The result tells whether another step is left to undo. Two shapes were burned, so a step for
    // each would leave one and return true.
    EXPECT_FALSE(canvas->undo()) << "one step for both shapes";
    canvas->drawUndoManager()->waitUntilIdle();
    EXPECT_EQ(foregroundBytes(canvas), before);

    // Cancel asks first; "No" keeps the mode and its shape, "Yes" drops it.
    UserSettings::sharedInstance().setShowConfirmationDialogs(true);
    start(1);
    shapes->tapAt(p);
    shapes->shapeCancel();
    auto alerts = cancelAlerts();
    ASSERT_EQ(alerts.size(), 1);
    alerts.first()->dismissWithClickedButtonIndex(0, false); // "No"
    inkora::test::runFor(0.3);
    EXPECT_TRUE(shapes->isRunning());
    EXPECT_EQ(canvas->burnableViews().size(), 1u);
    // After "No" the mode is as before, so the same call has to ask again with a new alert.
    shapes->shapeCancel();
    alerts = cancelAlerts();
    ASSERT_EQ(alerts.size(), 1);
    alerts.first()->dismissWithClickedButtonIndex(1, false); // "Yes"
    inkora::test::runFor(0.3);
    EXPECT_FALSE(shapes->isRunning());
    EXPECT_TRUE(canvas->burnableViews().empty());
    // The earlier burn was already undone, and dropping the new shape must not register a step of
    // its own.
    EXPECT_FALSE(canvas->canUndo());
    EXPECT_EQ(foregroundBytes(canvas), before);
    EXPECT_EQ(UserSettings::sharedInstance().selectedShapeType(), 1) << "kept after Cancel too";
}

TEST_F(ShapeHelperTest, PolygonClosesIntoAnOverlayOnATypeChangeAndAtDone)
{
    Analytics::startWithAppId(QStringLiteral("test"));
    const int logged = int(toolTappedNames().size());
    start(5);
    ShapeViewController* panel = shapes->shapeVC();
    const QPointF a(100, 100), bb(300, 120), c(200, 300);
    shapes->tapAt(a);
    shapes->tapAt(bb);
    // The first tap contributes two vertices, since a tap begins and ends at the same point; each
    // later one adds a single vertex. Three taps therefore give A, A, B, C.
    shapes->tapAt(c);
    EXPECT_EQ(toolTappedNames().mid(logged), QStringList{"Shape5"}) << "taps that add vertices log nothing";
    EXPECT_TRUE(canvas->burnableViews().empty()) << "still under construction";
    ASSERT_TRUE(shapes->polygonPath().has_value());
    // A drag that ends without moving commits no vertex.
    const auto committed = shapes->polygonPath()->elements().size();
    shapes->beginShape(QPointF(50, 50));
    shapes->finishShape();
    EXPECT_EQ(shapes->polygonPath()->elements().size(), committed);

    // Picking another type closes the open polygon. The overlay keeps the polygon type, and the
    // circle applies from the next tap.
    panel->shapePicked(1, false);
    ASSERT_EQ(canvas->burnableViews().size(), 1u);
    CAShapeLayerWithType* tri = layerOf(canvas->burnableViews().front());
    ASSERT_NE(tri, nullptr);
    EXPECT_EQ(tri->shapeType, ShapePolygon);
    EXPECT_EQ(tri->path.elements().back().type, platform::Path::ElementType::Close);
    // The vertices, back in canvas units: A, A (the first tap's start and end), B, C.
    const QPointF toCanvas = canvas->burnableViews().front()->contentToSuperview().map(QPointF(0, 0)) -
                             QPointF(tri->bounds.width() / 2, tri->bounds.height() / 2);
    const auto pts = vertices(tri->path);
    ASSERT_EQ(pts.size(), 4u);
    for (auto [got, want] : {std::pair{pts[0], a}, std::pair{pts[2], bb}, std::pair{pts[3], c}}) {
        EXPECT_NEAR((got + toCanvas).x(), want.x(), 1e-6);
        EXPECT_NEAR((got + toCanvas).y(), want.y(), 1e-6);
    }
    EXPECT_FALSE(shapes->polygonPath().has_value());
    shapes->tapAt(QPointF(400, 400));
    ASSERT_EQ(canvas->burnableViews().size(), 2u);
    EXPECT_EQ(layerOf(canvas->burnableViews().back())->shapeType, ShapeCircle);
    EXPECT_EQ(toolTappedNames().mid(logged).join(','), "Shape5,Shape5,Shape1") << "the still drag began one";

    // Two vertices, then Done: the closed two-vertex polygon is burned.
    panel->shapePicked(5, false);
    shapes->tapAt(QPointF(100, 500));
    shapes->tapAt(QPointF(300, 500));
    // The count stays at two because the new polygon is still open; it is Done that closes it
    // before burning.
    EXPECT_EQ(canvas->burnableViews().size(), 2u);
    done();
    EXPECT_TRUE(canvas->burnableViews().empty());
    EXPECT_GT(pixelAt(canvas, QPointF(200, 500))[3], 200) << "the edge from A to B";
    EXPECT_EQ(UserSettings::sharedInstance().selectedShapeType(), 5);
}

TEST_F(ShapeHelperTest, StillDragsAndDegenerateShapesMakeNoOverlay)
{
    start(0);
    shapes->beginShape(QPointF(100, 100));
    shapes->finishShape();
    EXPECT_EQ(shapes->primaryShape(), nullptr);
    EXPECT_TRUE(canvas->burnableViews().empty());
    // Start = end: no extent, no overlay (and no non-finite frame).
    for (int type : {0, 1, 2, 3, 4}) {
        shapes->shapeVC()->setShapeType(type);
        // Unlike the first case, the drag does move, but to where it began. The helper must notice
        // the zero extent itself and not rely on a missing move.
        shapes->beginShape(QPointF(100, 100));
        shapes->moveShape(QPointF(100, 100));
        shapes->finishShape();
        EXPECT_TRUE(canvas->burnableViews().empty()) << type;
        EXPECT_EQ(shapes->primaryShape(), nullptr) << type;
    }
    shapes->shapeVC()->setShapeType(5);
    // Three vertices are present but span no area or length, so closing the polygon has to discard
    // it.
    for (int i = 0; i < 3; ++i)
        shapes->tapAt(QPointF(80, 80));
    shapes->cleanupPolygon();
    EXPECT_TRUE(canvas->burnableViews().empty());
    EXPECT_FALSE(canvas->canUndo());
}

TEST_F(ShapeHelperTest, PanelChangesRestyleTheFrontShapeAndRebuildAnArrow)
{
    start(1);
    ShapeViewController* panel = shapes->shapeVC();
    ASSERT_NE(panel->borderColorPicker(), nullptr) << "the controls are made on the first appearance";
    shapes->tapAt(QPointF(200, 200));
    shapes->tapAt(QPointF(500, 200));
    ASSERT_EQ(canvas->burnableViews().size(), 2u);
    RotateScaleMoveView* first = canvas->burnableViews()[0];
    RotateScaleMoveView* second = canvas->burnableViews()[1];
    // A new border colour goes to the shape added last.
    int swatch = -1;
    // Looks for a swatch whose colour differs from the current border; picking the same one would
    // make the restyle impossible to see. Views that are not colour swatches or hold no colour are
    // skipped.
    for (int i = 2; i < 14 && swatch < 0; ++i)
        if (auto* c = qobject_cast<ColorView*>(panel->borderColorPicker()->viewAtIndex(i));
            c && c->color() && c->color()->color() && !same(*c->color()->color(), panel->borderColor()))
            swatch = i;
    ASSERT_GE(swatch, 0);
    panel->borderColorPicker()->highlightViewAtIndex(swatch, true);
    EXPECT_EQ(UserSettings::sharedInstance().shapeOutlineColor().selectedIndex(), swatch);
    const platform::Color picked = panel->borderColor();

    ASSERT_TRUE(layerOf(second)->strokeColor.has_value());
    EXPECT_TRUE(same(*layerOf(second)->strokeColor, picked));
    EXPECT_FALSE(same(*layerOf(first)->strokeColor, picked));
    // Brought to the front, the first one takes the next change.
    first->broughtToFrontBlock(*first);
    panel->borderSizePicker()->setValue(30);
    // The tests set a control's value and then call its handler themselves, which is what applies
    // and stores the change.
    panel->borderSizeSliderValueChanged();
    EXPECT_DOUBLE_EQ(layerOf(first)->lineWidth, 30 / shapes->scale());
    EXPECT_DOUBLE_EQ(layerOf(second)->lineWidth, 5 / shapes->scale());
    EXPECT_FLOAT_EQ(UserSettings::sharedInstance().selectedShapeBorderWidth(), 30);
    // The wider stroke still fits the content.
    const QRectF need = ShapeGeometry::shapeFrame(*layerOf(first), false);
    // The content's area is brought into the path's coordinates by taking away the layer's origin;
    // only then can it be compared with the frame the stroke needs.
    const QRectF area(-layerOf(first)->originInSuperlayer(), layerOf(first)->bounds.size());
    EXPECT_TRUE(area.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(need));

    // An arrow moved away goes back to where it was drawn, with a new outline.
    panel->shapePicked(2, false);
    shapes->beginShape(QPointF(100, 400));
    shapes->moveShape(QPointF(300, 400));
    shapes->finishShape();
    ASSERT_EQ(canvas->burnableViews().size(), 3u);
    RotateScaleMoveView* arrow = canvas->burnableViews()[2];
    const QPointF drawnAt = arrow->center();
    const double oldHeight = arrow->contentFrame().height();
    arrow->setCenter(drawnAt + QPointF(50, 50));
    // For an arrow the fill width is the thickness of the shaft, so the outline has to be computed
    // again. The arrow lies flat, so going from 4 to 40 shows up in its height while the centre
    // stays.
    panel->fillSizePicker()->setValue(40);
    panel->fillSizeSliderValueChanged();
    EXPECT_GT(arrow->contentFrame().height(), oldHeight) << "a wider shaft";
    EXPECT_NEAR(arrow->center().x(), drawnAt.x(), 1e-6);
    EXPECT_NEAR(arrow->center().y(), drawnAt.y(), 1e-6);
    done();
}

TEST_F(ShapeHelperTest, PanelDefaultsRowsSettingsAndTheTooltipOnceEver)
{
    UserSettings& s = UserSettings::sharedInstance();
    s.setShowedShapeTooltip(false);
    start(0);
    ShapeViewController* panel = shapes->shapeVC();
    EXPECT_DOUBLE_EQ(panel->shapeOpacity(), 1);
    EXPECT_DOUBLE_EQ(panel->borderWidth(), 5);
    EXPECT_DOUBLE_EQ(panel->fillWidth(), 4);
    // Black border, white fill (the strip's swatches draw as their pictures), no glow.
    EXPECT_EQ(panel->selectedBorderColor().selectedIndex(), 3);
    EXPECT_EQ(panel->borderColorPicker()->highlightedViewIndex(), 3);
    EXPECT_EQ(panel->selectedFillColor().selectedIndex(), 2);
    EXPECT_EQ(panel->selectedFillColor().rgbColor()->toQColor().rgba(), qRgba(255, 255, 255, 255));
    EXPECT_EQ(panel->selectedBorderColor().rgbColor()->toQColor().rgba(), qRgba(0, 0, 0, 255));
    EXPECT_DOUBLE_EQ(panel->glowColor().alpha(), 0) << "transparent glow";
    ASSERT_NE(panel->opacitySlider(), nullptr);
    EXPECT_FLOAT_EQ(panel->opacitySlider()->value(), 1);

    // The tooltip: shown once, ever.
    EXPECT_TRUE(s.showedShapeTooltip());
    // Visible toasts with this exact text are counted, because hidden widgets and toasts with
    // other messages can exist at the same time.
    auto toasts = [&] {
        int n = 0;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* t = qobject_cast<ToastView*>(w);
                t && t->isVisible() && t->text() == platform::localized("Text_ShapeTooltip"))
                ++n;
        return n;
    };
    EXPECT_EQ(toasts(), 1);

    // The order matters as well as the names. The inner width is offered for the line (0) and the
    // arrow (2) and missing for the circle (1).
    const QStringList withInner = {"opacity", "borderColor", "borderWidth", "fillColor", "innerWidth",
                                   "glow",    "glowColor",   "glowAmount",  "glowOffsetX", "glowOffsetY"};
    EXPECT_EQ(panel->rowNames(), withInner);
    panel->shapePicked(1, false);
    QStringList without = withInner;
    without.removeAll("innerWidth");
    EXPECT_EQ(panel->rowNames(), without) << "the glow rows move up";
    panel->shapePicked(2, false);
    EXPECT_EQ(panel->rowNames(), withInner);

    // Every change is written at once.
    panel->opacitySlider()->setValue(0.5f);
    panel->opacitySliderValueChanged();
    panel->fillSizePicker()->setValue(12);
    panel->fillSizeSliderValueChanged();
    panel->glowAmountSlider()->setValue(20);
    panel->glowAmountSliderValueChanged();
    panel->glowOffsetXSlider()->setValue(-7);
    panel->glowOffsetXSliderValueChanged();
    panel->glowOffsetYSlider()->setValue(9);
    panel->glowOffsetYSliderValueChanged();
    panel->fillColorPicker()->highlightViewAtIndex(5, true);
    // The default glow is fully transparent; without an opaque enough colour the shadow check
    // further down would have nothing to find.
    panel->glowColorPicker()->highlightViewAtIndex(4, true);
    EXPECT_FLOAT_EQ(s.shapeOpacity(), 0.5f);
    EXPECT_FLOAT_EQ(s.selectedShapeFillWidth(), 12);
    EXPECT_FLOAT_EQ(s.shapeGlowAmount(), 20);
    EXPECT_FLOAT_EQ(s.shapeGlowOffsetX(), -7);
    EXPECT_FLOAT_EQ(s.shapeGlowOffsetY(), 9);
    EXPECT_EQ(s.shapeFillColor().selectedIndex(), panel->selectedFillColor().selectedIndex());
    EXPECT_EQ(s.shapeFillColor().selectedIndex(), 5);
    EXPECT_EQ(s.shapeGlowColor().selectedIndex(), 4);
    // A double tap on an offset slider sets it to 0.
    panel->glowOffsetXSliderDoubleTapped();
    EXPECT_FLOAT_EQ(s.shapeGlowOffsetX(), 0);
    EXPECT_DOUBLE_EQ(panel->glowOffsetX(), 0);

    // A glow with an amount shows on the shape's view as its layer shadow.
    shapes->tapAt(QPointF(300, 300));
    ASSERT_EQ(canvas->burnableViews().size(), 1u);
    const LayerShadow glow = LayerShadow::ofView(canvas->burnableViews().front()->contentView());
    EXPECT_TRUE(glow.casts());
    EXPECT_DOUBLE_EQ(glow.radius, 20);
    // The horizontal offset was -7 until the double tap cleared it, so only the vertical 9 is
    // left.
    EXPECT_EQ(glow.offset, QSizeF(0, 9));

    s.setShowConfirmationDialogs(false);
    shapes->shapeCancel();
    inkora::test::runFor(6);
    // The second start is compared with the number visible just before it, so the check does not
    // depend on the first toast having gone.
    const int shown = toasts();
    start(0);
    EXPECT_EQ(toasts(), shown) << "not a second time";
}

TEST_F(ShapeHelperTest, TheNextStartUsesTheLastTypeAlsoAfterARestartAndBadSettingsAreHeld)
{
    UserSettings& s = UserSettings::sharedInstance();
    start(0);
    shapes->shapeVC()->shapePicked(4, false);
    done();
    EXPECT_EQ(s.selectedShapeType(), 4);
    s.save();
    // The value is overwritten in memory and then loaded again, so the 4 that comes back can only
    // be the saved one.
    s.setSelectedShapeType(0);
    s.load();
    start(s.selectedShapeType());
    EXPECT_EQ(shapes->shapeVC()->shapeType(), 4);
    done();

    // Out-of-range values in the shared store are held to the panel's ranges.
    s.setSelectedShapeBorderWidth(1e9f);
    s.setSelectedShapeFillWidth(-3);
    // NaN is neither below nor above a limit, so an ordinary clamp would let it through; the panel
    // is expected to fall back to 1.
    s.setShapeOpacity(std::nanf(""));
    s.setShapeGlowAmount(1e6f);
    s.setShapeGlowOffsetY(-1e6f);
    s.setShapeOutlineColor(SelectedColor(std::nullopt, 0, QStringLiteral("ShapeBorderCustomImage.png")));
    start(99);
    ShapeViewController* panel = shapes->shapeVC();
    EXPECT_EQ(panel->shapeType(), 0) << "an unknown type starts with the line";
    EXPECT_DOUBLE_EQ(panel->borderWidth(), 100);
    EXPECT_DOUBLE_EQ(panel->fillWidth(), 1);
    EXPECT_DOUBLE_EQ(panel->shapeOpacity(), 1);
    EXPECT_DOUBLE_EQ(panel->glowAmount(), 50);
    EXPECT_DOUBLE_EQ(panel->glowOffsetY(), -50);
    EXPECT_EQ(panel->selectedBorderColor().selectedIndex(), 3) << "an unreadable custom colour: the default black";
    EXPECT_TRUE(panel->selectedBorderColor().fileName().isEmpty());
    done();
}


TEST_F(ShapeHelperTest, RestylingAPolygonKeepsItsVerticesWhereTheyWereDrawn)
{
    start(5);
    ShapeViewController* panel = shapes->shapeVC();
    const std::vector<QPointF> taps = {QPointF(200, 560), QPointF(427, 627), QPointF(347, 453)};
    for (QPointF p : taps)
        shapes->tapAt(p);
    panel->shapePicked(3, false);
    ASSERT_EQ(canvas->burnableViews().size(), 1u);
    RotateScaleMoveView* v = canvas->burnableViews().back();
    CAShapeLayerWithType* l = layerOf(v);
    // Reads the view and the layer afresh on each call, because a restyle may change the content's
    // origin, its bounds and the path together. Only their sum, the point on the canvas, has to
    // stay the same.
    auto onCanvas = [&] {
        const QPointF o = v->contentToSuperview().map(QPointF(0, 0)) + l->originInSuperlayer();
        std::vector<QPointF> out;
        for (QPointF p : vertices(l->path))
            out.push_back(p + o);
        return out;
    };
    const auto drawn = onCanvas();
    ASSERT_EQ(drawn.size(), 4u);
    // The first width equals the default, so that pass restyles without growing; 60 then forces a
    // larger content.
    for (int width : {5, 60}) {
        panel->borderSizePicker()->setValue(width);
        panel->borderSizeSliderValueChanged();
        const auto now = onCanvas();
        ASSERT_EQ(now.size(), drawn.size());
        for (size_t i = 0; i < now.size(); ++i) {
            EXPECT_NEAR(now[i].x(), drawn[i].x(), 1e-6) << width << ' ' << i;
            EXPECT_NEAR(now[i].y(), drawn[i].y(), 1e-6) << width << ' ' << i;
        }
        // The stroke fits the content.
        const QRectF area(-l->originInSuperlayer(), l->bounds.size());
        EXPECT_TRUE(area.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(ShapeGeometry::shapeFrame(*l, false))) << width;
    }
    // The outer vertices are 227 apart and the stroke reaches at least half its width beyond each.
    // At a scale of 0.5 that is 227 + 120 = 347.
    EXPECT_GT(v->contentFrame().width(), 427 - 200 + 60 / shapes->scale()) << "grown for the wider stroke";
}

TEST_F(ShapeHelperTest, AHalfOpaqueLineBurnsAtHalfOpacityWithItsInnerColourOnly)
{
    UserSettings& s = UserSettings::sharedInstance();
    s.setShapeOpacity(0.5);
    s.setShapeFillColor(SelectedColor(platform::Color::rgb(1, 0, 0), 4, QString()));
    s.setSelectedShapeBorderWidth(4);
    s.setSelectedShapeFillWidth(12); // wider than the border: only the inner colour shows
    start(0);
    const QRectF b = canvas->bounds();
    const QPointF p(b.width() / 2, b.height() / 2);
    shapes->tapAt(p);
    ASSERT_EQ(canvas->burnableViews().size(), 1u);
    done();
    // Premultiplied B, G, R, A on the line's middle: red at half opacity.
    const auto px = pixelAt(canvas, p);
    EXPECT_NEAR(px[3], 128, 3);
    EXPECT_NEAR(px[2], 128, 3);
    EXPECT_LE(px[1], 2);
    EXPECT_LE(px[0], 2);
}
