/*
 * Checks how overlays floating on a canvas are burned into the drawing's foreground layer: the
 * route chosen, the pixels, the area changed and the undo steps. A burning test puts overlays on a
 * canvas, burns them and waits for the undo manager to go idle before it reads the layer or the
 * undo index. The layer's rows run bottom-up, so its image is flipped, or its row counted from the
 * bottom, before a place on screen is looked up in it. The grid's line widths and the turning of
 * an overlay by its handle are covered too.
 */
#include "CanvasInput.h"
#include "canvas/DrawUndoManager.h"
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "overlays/IconImageView.h"
#include "effects/ImageRotateScaleMoveView.h"
#include "overlays/OverlayPictureView.h"
#include "overlays/RotateScaleMoveView.h"
#include "platform/device/DeviceProfile.h"
#include "ui/ImageScrollView.h"
#include "TestSupport.h"
#include "ui/LayerShadow.h"
#include "ui/OutlineLabel.h"

#include <QPainter>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstring>

using namespace inkora;
using inkora::test::makeDocument;

namespace {

// No flip or turn maps this picture onto itself: at 80 by 60 the green takes the top left 40 by 20
// and the blue the bottom right 10 by 25. In a picture lower than 25 pixels the blue is clipped to
// the full height.
platform::ImagePtr asymmetricPicture(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(220, 30, 30));
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 3, QColor(30, 200, 40));
    p.fillRect(w - 10, h - 25, 10, 25, QColor(20, 20, 220));
    return platform::Image::fromQImage(img);
}

// The canvas becomes the overlay's parent, so the pointer returned is for use and not for
// deleting. Auto-centring is switched off before the overlay is added, because tests work out
// rectangles and pixels from the box they pass.
RotateScaleMoveView* pictureOverlay(DrawableImageView& canvas, QRectF box, int w = 80, int h = 60)
{
    auto* v = new RotateScaleMoveView(box);
    v->setContentView(new OverlayPictureView(asymmetricPicture(w, h)));
    v->disableAutoCentering = true;
    canvas.addBurnableView(v);
    return v;
}

} // namespace

// Pins the choice between a snapshot of the views and the layer route. A shape leads to the layers
// even beside a tilted picture, and a mask does so for a flat one. Without these a tilt asks for
// the snapshot, and a flat list takes it unless a label is among its views.
TEST(OverlayBurn, RouteTable)
{
    auto info = makeDocument(200, 200);
    DrawableImageView canvas(info);
    auto* text = new RotateScaleMoveView(QRectF(0, 0, 100, 50));
    auto* label = new OutlineLabel;
    label->setText(QStringLiteral("Hi"));
    text->setContentView(label);
    auto* stamp = pictureOverlay(canvas, QRectF(0, 0, 50, 50));
    canvas.addBurnableView(text);
    EXPECT_FALSE(DrawableImageView::shouldUseDrawViewHierarchy({text, stamp}, false)) << "a flat label: layer route";
    stamp->rotateY(30);
    EXPECT_TRUE(DrawableImageView::shouldUseDrawViewHierarchy({text, stamp}, false)) << "a tilt: snapshot";
    // The angle is set, not added to the last one: after 30, a sum would make 390, which is still
    // a tilt and would keep the snapshot route.
    stamp->rotateY(360);
    EXPECT_FALSE(DrawableImageView::shouldUseDrawViewHierarchy({text, stamp}, false)) << "360 is flat";
    EXPECT_TRUE(DrawableImageView::shouldUseDrawViewHierarchy({stamp}, false)) << "flat pictures: snapshot";
    EXPECT_FALSE(DrawableImageView::shouldUseDrawViewHierarchy({stamp}, true)) << "a mask: layer route";
    EXPECT_TRUE(DrawableImageView::shouldUseDrawViewHierarchy({}, false));
    auto* shape = pictureOverlay(canvas, QRectF(0, 0, 50, 50));
    shape->contentView()->setProperty("inkoraShapeLayer", true);
    stamp->rotateY(30);
    EXPECT_FALSE(DrawableImageView::shouldUseDrawViewHierarchy({stamp, shape}, false)) << "any shape: layer route";
    EXPECT_EQ(canvas.burnableViews().size(), 3u);
}

TEST(OverlayBurn, ChangeRectangleGrowsByTheShadow)
{
    auto info = makeDocument(400, 400);
    DrawableImageView canvas(info);
    auto* v = pictureOverlay(canvas, QRectF(100, 100, 50, 50), 50, 50);
    // Scaling by 2 about the centre (125, 125) turns the box's 100 to 150 into 75 to 175. A margin
    // of 2 on both sides then gives a rectangle that starts at 73 and is 104 wide.
    v->scaleStartX = v->scaleStartY = 1;
    v->applyDeltaScaleX(2);
    v->applyDeltaScaleY(2);
    v->updateTransform();
    const QRectF plain = DrawableImageView::snapshotChangeRect(*v);
    EXPECT_EQ(plain, QRectF(75 - 2, 75 - 2, 100 + 4, 100 + 4));
    LayerShadow s;
    s.color = platform::Color::rgb(0, 0, 0, 1);
    s.opacity = 1;
    s.radius = 5;
    s.offset = QSizeF(3, 0);
    LayerShadow::setOnView(v->contentView(), s);
    const QRectF grown = DrawableImageView::snapshotChangeRect(*v);
    // The growth fits twice the radius, shifted by the offset and scaled with the view: left 2 ×
    // (10 − 3) = 14, right 2 × (10 + 3) = 26, top and bottom 2 × 10 = 20.
    EXPECT_EQ(plain.left() - grown.left(), 14);
    EXPECT_EQ(grown.right() - plain.right(), 26);
    EXPECT_EQ(plain.top() - grown.top(), 20);
    EXPECT_EQ(grown.bottom() - plain.bottom(), 20);
}

TEST(OverlayBurn, TiltedPictureBurnsAsShownInOneUndoStep)
{
    auto info = makeDocument(300, 240);
    ImageScrollView scroll(QRectF(0, 0, 300, 240));
    auto* canvas = new DrawableImageView(info);
    scroll.displayView(canvas);
    scroll.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));
    // At scale 1, with the widget as large as the drawing, one canvas unit is one pixel, so the
    // overlay's painting and the layer can be compared at the same x and y.
    canvas->setContentScale(1.0);
    canvas->resize(300, 240);
    // Something under the overlay, to check undo restores it byte for byte.
    {
        QImage under(300, 240, QImage::Format_ARGB32_Premultiplied);
        under.fill(QColor(40, 90, 160, 200));
        QPainter p(&under);
        p.fillRect(0, 0, 150, 100, QColor(250, 250, 0));
        p.end();
        canvas->setForegroundImage(platform::Image::fromQImage(under));
    }
    canvas->drawUndoManager()->waitUntilIdle();
    std::vector<std::uint8_t> before(info->foreground()->rawData(),
                                     info->foreground()->rawData() + info->foreground()->length());
    auto* v = pictureOverlay(*canvas, QRectF(50, 40, 200, 160), 100, 70);
    v->rotateX(30);
    v->rotateY(20);
    v->rotateZ(15);
    // What the screen shows of the overlay (the overlay's own painting).
    QImage shown(QSize(300, 240), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    {
        QPainter p(&shown);
        // The offset puts the overlay at its place on the canvas. The flags leave out
        // DrawChildren, so child widgets are not painted into the picture used for comparison.
        v->render(&p, v->geometry().topLeft(), QRegion(), QWidget::DrawWindowBackground);
    }
    DrawUndoManager* undo = canvas->drawUndoManager();
    undo->waitUntilIdle();
    const auto steps = undo->undoFileIndex();
    ASSERT_TRUE(canvas->burnBurnableViews());
    undo->waitUntilIdle();
    EXPECT_EQ(undo->undoFileIndex(), steps + 1) << "one undo step";
    EXPECT_TRUE(canvas->burnableViews().empty());
    // Compare inside the content (away from the frame lines): burned ≈ shown.
    const QImage burned = info->foreground()->qimage().mirrored(false, true);
    // Every third pixel both ways makes 8000 samples, of which those the overlay covers with full
    // opacity count. More than 300 must count, or the check could pass on next to nothing. Fewer
    // than a twentieth may be off by over 40 in a channel: with 400 compared, at most 19.
    int compared = 0, off = 0;
    for (int y = 0; y < 240; y += 3)
        for (int x = 0; x < 300; x += 3) {
            const QRgb s = shown.pixel(x, y);
            if (qAlpha(s) != 255)
                continue;
            // Skip the border lines: near-grey pixels of the frame.
            const QRgb b = burned.pixel(x, y);
            ++compared;
            if (std::abs(qRed(s) - qRed(b)) > 40 || std::abs(qGreen(s) - qGreen(b)) > 40 ||
                std::abs(qBlue(s) - qBlue(b)) > 40)
                ++off;
        }
    EXPECT_GT(compared, 300);
    EXPECT_LT(off, compared / 20) << off << " of " << compared;
    canvas->undo();
    std::vector<std::uint8_t> after(info->foreground()->rawData(),
                                    info->foreground()->rawData() + info->foreground()->length());
    EXPECT_TRUE(after == before) << "undo restores the bytes exactly";
}

// Pictures are drawn side by side and laid over the drawing afterwards: the later
// one still lies over the earlier, half-transparent pixels blend over what is
// under them, and each lands where it was shown (rows stored bottom-up).
TEST(OverlayBurn, OverlappingPicturesBurnInOrderAtTheirPlaces)
{
    auto info = makeDocument(300, 200);
    DrawableImageView canvas(info);
    {
        QImage white(300, 200, QImage::Format_ARGB32_Premultiplied);
        white.fill(Qt::white);
        canvas.setForegroundImage(platform::Image::fromQImage(white));
        canvas.drawUndoManager()->waitUntilIdle();
    }
    auto uniform = [](QColor c) {
        QImage img(60, 60, QImage::Format_ARGB32_Premultiplied);
        img.fill(c);
        return platform::Image::fromQImage(img);
    };
    std::vector<ImageRotateScaleMoveView*> views;
    for (auto [box, colour] : {std::pair{QRectF(40, 30, 60, 60), QColor(255, 0, 0)},
                               std::pair{QRectF(70, 60, 60, 60), QColor(0, 0, 255, 128)},
                               std::pair{QRectF(200, 120, 60, 60), QColor(0, 255, 0)}}) {
        auto* v = new ImageRotateScaleMoveView(box);
        v->disableAutoCentering = true;
        v->setImage(uniform(colour));
        canvas.addBurnableView(v);
        views.push_back(v);
    }
    // The places are taken before the burn, since a successful burn removes the overlays from the
    // canvas. With centres at (70, 60) and (100, 90), red is read at (58, 48), outside the blue
    // box, blue at (112, 102), outside the red one, and both at (85, 75), where the two overlap.
    const QPointF red = views[0]->center() - QPointF(12, 12), both = (views[0]->center() + views[1]->center()) / 2,
                  blue = views[1]->center() + QPointF(12, 12), green = views[2]->center();
    ASSERT_TRUE(canvas.burnBurnableViews());
    canvas.drawUndoManager()->waitUntilIdle();
    const QImage burned = info->foreground()->qimage().mirrored(false, true);
    auto near = [&](QPointF at, QColor want) {
        const QColor got = QColor::fromRgba(burned.pixel(at.toPoint()));
        return std::abs(got.red() - want.red()) <= 3 && std::abs(got.green() - want.green()) <= 3
               && std::abs(got.blue() - want.blue()) <= 3;
    };
    const QColor under = QColor::fromRgba(burned.pixel(5, 5));
    // Source-over with r, g and b already multiplied by the alpha. Half-transparent blue over red
    // gives 255 × 127 / 255 = 127 red and 128 blue; the other order would leave plain red.
    auto over = [&](int r, int g, int b, double a, QColor d) {
        return QColor(int(r + d.red() * (1 - a) + 0.5), int(g + d.green() * (1 - a) + 0.5), int(b + d.blue() * (1 - a) + 0.5));
    };
    EXPECT_TRUE(near(red, over(255, 0, 0, 1, under)));
    EXPECT_TRUE(near(both, over(0, 0, 128, 128 / 255.0, QColor(255, 0, 0)))) << "the later picture lies over";
    EXPECT_TRUE(near(blue, over(0, 0, 128, 128 / 255.0, under)));
    EXPECT_TRUE(near(green, over(0, 255, 0, 1, under)));
    // The green centre (230, 150) mirrored is (230, 50), which lies in none of the boxes, so bare
    // ground there rules out an upside-down burn.
    EXPECT_TRUE(near(QPointF(green.x(), 200 - green.y()), under)) << "not mirrored";
}

// Pictures drawn through hole masks together (their pieces side by side) give the
// bytes one drawView call after another gives: overlapping cells in order, a
// rotated and scaled picture, a mask smaller than its cell; a view without a mask
// is left out.
TEST(OverlayBurn, MaskedPicturesTogetherGiveTheBytesOfOneAfterAnother)
{
    // The margins differ: at 100 by 80 the ellipse leaves 2 on the left, 3 on the right, 3 above
    // and 1 below, so a flipped mask changes the bytes. The antialiased rim brings in partly
    // covered pixels.
    auto holeMask = [](int w, int h) {
        QImage m(w, h, QImage::Format_ARGB32_Premultiplied);
        m.fill(Qt::transparent);
        QPainter p(&m);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(2, 3, w - 5, h - 4));
        return platform::Image::fromQImage(m);
    };
    struct Cell {
        QRectF box;
        QRectF hole;
        QSize mask;
        double turn;
    };
    // The first and second holes share x 80 to 130, the second and third x 160 to 220, so the
    // order of drawing matters. The second mask is 70 by 55 for a hole of 140 by 110 and has to be
    // stretched to double size.
    const std::vector<Cell> cells = {{QRectF(20, 15, 120, 90), QRectF(30, 20, 100, 80), QSize(100, 80), 0},
                                     {QRectF(90, 60, 150, 110), QRectF(80, 50, 140, 110), QSize(70, 55), 17},
                                     {QRectF(150.5, 20.25, 90, 70), QRectF(160, 30, 70, 60), QSize(70, 60), -40}};
    auto burn = [&](bool together) {
        auto info = makeDocument(300, 200);
        auto canvas = std::make_unique<DrawableImageView>(info);
        QImage paper(300, 200, QImage::Format_ARGB32_Premultiplied);
        paper.fill(QColor(200, 190, 170));
        canvas->setForegroundImage(platform::Image::fromQImage(paper));
        canvas->drawUndoManager()->waitUntilIdle();
        std::vector<DrawableImageView::MaskedView> list;
        for (const Cell& c : cells) {
            auto* v = new ImageRotateScaleMoveView(c.box);
            v->disableAutoCentering = true;
            v->setImage(asymmetricPicture(160, 120));
            canvas->addBurnableView(v);
            v->rotateZ(c.turn);
            list.push_back({v->imageView(), holeMask(c.mask.width(), c.mask.height()), c.hole});
        }
        // Names the first view again, without a mask. The loop below skips it, but drawMaskedViews
        // has to leave it out by itself, or the first picture could end up over the second.
        list.push_back({list.front().view, nullptr, cells.front().hole});
        QRectF changed;
        if (together) {
            changed = canvas->drawMaskedViews(list, false);
        } else {
            for (const auto& m : list)
                if (m.mask) {
                    const QRectF r = canvas->drawView(m.view, m.mask, m.maskRect, false);
                    changed = changed.isValid() ? changed.united(r) : r;
                }
        }
        canvas->drawUndoManager()->waitUntilIdle();
        return std::pair{info->foreground()->qimage().copy(), changed};
    };
    const auto [one, oneChanged] = burn(false);
    const auto [all, allChanged] = burn(true);
    EXPECT_EQ(allChanged, oneChanged);
    EXPECT_EQ(allChanged, QRectF(30, 20, 200, 140));
    ASSERT_EQ(one.size(), all.size());
    EXPECT_TRUE(one == all) << "the pieces drawn together differ from one after another";
    // Guards against two results that are equal because both are blank. The image is not flipped
    // here, so row 105 from the top is row 94; (150, 105) is the middle of the second hole.
    EXPECT_NE(one.pixel(150, 200 - 1 - 105), QColor(200, 190, 170).rgba()) << "a picture was drawn";
}

TEST(OverlayBurn, AFailedBurnKeepsTheOverlaysAndRecordsNothing)
{
    auto info = makeDocument(100, 100);
    DrawableImageView canvas(info);
    auto* v = new RotateScaleMoveView(QRectF(10, 10, 40, 40));
    v->setContentView(new OverlayPictureView(asymmetricPicture(20, 20)));
    canvas.addBurnableView(v);
    v->setContentFrame(QRectF(0, 0, 0, 0)); // nothing to draw
    QString told;
    canvas.burnFailed = [&](const QString& t) { told = t; };
    canvas.drawUndoManager()->waitUntilIdle();
    const auto steps = canvas.drawUndoManager()->undoFileIndex();
    EXPECT_FALSE(canvas.burnBurnableViews());
    EXPECT_FALSE(told.isEmpty());
    EXPECT_EQ(canvas.burnableViews().size(), 1u);
    canvas.drawUndoManager()->waitUntilIdle();
    EXPECT_EQ(canvas.drawUndoManager()->undoFileIndex(), steps);
    // The list given decides what is burned: the failing overlay is still on the canvas, yet an
    // empty list succeeds, where the call without arguments failed.
    EXPECT_TRUE(canvas.burnBurnableViews({})) << "an empty list burns nothing";
}

// The screen scale enters the line widths, so the profile is set first. At zoom 1 the black line
// is 1 / 2 = 0.5 units, one device pixel, and the white line three times that.
TEST(OverlayBurn, GridCellsAndLineWidths)
{
    platform::DeviceProfile d = platform::DeviceProfile::desktop();
    d.screenScale = 2;
    platform::DeviceProfile::setCurrent(d);
    auto info = makeDocument(1024, 768);
    ImageScrollView scroll(QRectF(0, 0, 400, 300));
    auto* canvas = new DrawableImageView(info);
    scroll.displayView(canvas);
    canvas->setContentScale(1.0);
    canvas->setGridMode(2);
    EXPECT_EQ(canvas->gridCellSize(), 64);
    EXPECT_DOUBLE_EQ(canvas->gridWhiteLineWidth(), 1.5);
    EXPECT_DOUBLE_EQ(canvas->gridBlackLineWidth(), 0.5);
    ASSERT_NE(canvas->gridView(), nullptr);
    // The scroll view is not shown in this test, so isVisible would be false; isVisibleTo tells
    // whether the grid would show if the canvas did.
    EXPECT_TRUE(canvas->gridView()->isVisibleTo(canvas));
    canvas->setGridMode(7);
    EXPECT_EQ(canvas->gridCellSize(), 128);
    canvas->setGridMode(1);
    EXPECT_EQ(canvas->gridCellSize(), 32);
    // Zoomed in 4×: thinner in canvas units, the same on screen.
    canvas->setContentScale(4.0);
    canvas->didZoom();
    EXPECT_DOUBLE_EQ(canvas->gridBlackLineWidth(), 0.5);
    EXPECT_DOUBLE_EQ(canvas->gridWhiteLineWidth(), 1.5);
    // Zoomed out, the widths grow by the inverse of the scale: 0.5 / 0.25 = 2 and 1.5 / 0.25 = 6.
    canvas->setContentScale(0.25);
    canvas->didZoom();
    EXPECT_DOUBLE_EQ(canvas->gridBlackLineWidth(), 2.0);
    EXPECT_DOUBLE_EQ(canvas->gridWhiteLineWidth(), 6.0);
    canvas->setGridMode(0);
    EXPECT_FALSE(canvas->gridView()->isVisibleTo(canvas));
    platform::DeviceProfile::resetToDesktop();
}

TEST(OverlayBurn, HandleTurnsAnOverlayOnTheScrolledCanvas)
{
    auto info = makeDocument(600, 400);
    ImageScrollView scroll(QRectF(0, 0, 600, 400));
    auto* canvas = new DrawableImageView(info);
    scroll.displayView(canvas);
    scroll.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));
    auto* v = pictureOverlay(*canvas, QRectF(0, 0, 380, 280), 240, 180);
    v->setCenter(QPointF(300, 200));
    QWidget* handle = v->rotateIcon();
    const double s = canvas->contentScale();
    const QPointF centre = v->center() * s;
    // The handle's centre in the canvas widget's pixels. Radius and start angle are taken from it,
    // so the drag keeps its distance from the overlay's centre and changes the angle alone.
    const QPointF h = (v->frame().topLeft() + v->rotateIcon()->frame().center()) * s;
    const double r = std::hypot(h.x() - centre.x(), h.y() - centre.y());
    const double a0 = std::atan2(h.y() - centre.y(), h.x() - centre.x());
    auto at = [&](double a) {
        return canvas->mapToGlobal(QPointF(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a)).toPoint());
    };
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
    // The handle moves along as the overlay turns, so the global point is mapped into it anew at
    // each step; a local position worked out beforehand would leave the arc.
    for (int i = 1; i <= 20; ++i)
        QTest::mouseMove(handle, handle->mapFromGlobal(at(a0 + 0.7 * i / 20)));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(at(a0 + 0.7)));
    EXPECT_NEAR(v->rotationZ(), 0.7 * 57.3, 3);
    EXPECT_TRUE(v->isVisible());
    EXPECT_GT(v->geometry().width(), 100) << v->geometry().width();
    EXPECT_EQ(v->parentWidget(), canvas);
}

// The overlay is still burned, but the undo index stays put. The setting must survive too: a burn
// that switched undo back on would make later strokes record again.
TEST(OverlayBurn, ABurnWithUndoTurnedOffRecordsNothingAndLeavesItOff)
{
    auto info = makeDocument(120, 100);
    DrawableImageView canvas(info);
    pictureOverlay(canvas, QRectF(10, 10, 60, 40));
    canvas.drawUndoManager()->waitUntilIdle();
    const auto steps = canvas.drawUndoManager()->undoFileIndex();
    canvas.setDisableUndo(true);
    ASSERT_TRUE(canvas.burnBurnableViews());
    canvas.drawUndoManager()->waitUntilIdle();
    EXPECT_TRUE(canvas.disableUndo());
    EXPECT_EQ(canvas.drawUndoManager()->undoFileIndex(), steps);
}
