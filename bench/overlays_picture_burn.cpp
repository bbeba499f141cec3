// A tilted picture overlay on a 4096² drawing.
//
// Rows (interleaved, bench/Fair.h), one thread each:
//   the burn of a 1024² picture overlay (rotated 30° about X and 20° about Y, scale 2)
//   into the 4096² foreground (its content rendered, drawn through the overlay's
//   projective transform, the canvas told; undo off), against OpenCV's
//   warpPerspective (INTER_LINEAR) of the same picture with the same matrix into the
//   same bytes, over the rectangle the projection covers;
//   one drag move of that overlay on the shown canvas (25 %): the overlay re-placed and
//   the window's repaint of what changed (the old and new projected rectangles),
//   against QPainter drawing only the overlay's picture through the same transform
//   (smooth sampling, no antialiasing) into an image the size of the canvas on screen;
//   the same move against QPainter doing the same work: the checkerboard and both
//   layers in the dirty region, the picture with antialiasing and smooth sampling, and
//   the two frame lines, with the worst pixel difference against a grab of the canvas.
#ifdef INKORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "Fair.h"
#include "LayerCanvas.h"
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "overlays/OverlayContentRenderer.h"
#include "overlays/OverlayPictureView.h"
#include "overlays/RotateScaleMoveView.h"
#include "platform/foundation/Paths.h"
#include "ui/ImageScrollView.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPolygonF>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace inkora;

namespace {

constexpr int kSide = 4096;
constexpr int kPicture = 1024;

QImage picture()
{
    QImage img(kPicture, kPicture, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < kPicture; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < kPicture; ++x)
            row[x] = qRgb((x * 255) / kPicture, (y * 255) / kPicture, ((x ^ y) & 0xFF));
    }
    return img;
}

RotateScaleMoveView* tiltedOverlay(DrawableImageView& canvas, const QImage& img)
{
    auto* v = new RotateScaleMoveView(QRectF(0, 0, kPicture, kPicture));
    v->disableAutoCentering = true;
    v->setMaxScale(4);
    v->setContentView(new OverlayPictureView(platform::Image::fromQImage(img)));
    v->setContentFrame(QRectF(0, 0, kPicture, kPicture));
    canvas.addBurnableView(v);
    v->setCenter(QPointF(kSide / 2.0, kSide / 2.0));
    v->scaleStartX = v->scaleStartY = 1;
    v->applyDeltaScaleX(2);
    v->applyDeltaScaleY(2);
    v->rotateX(30);
    v->rotateY(20);
    v->updateTransform();
    return v;
}

void burnRow()
{
    namespace fb = inkora::bench;
    const QImage img = picture();
    QImage white(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    auto info = DrawingInfo::create(platform::Image::fromQImage(white), nullptr, QStringLiteral("burn.img"),
                                    QDir(platform::Paths::documents()).filePath(QStringLiteral("burn.img")));
    DrawableImageView canvas(info);
    canvas.setContentScale(1.0);
    canvas.setDisableUndo(true); // the undo record is its own cost, not the draw's
    // The matrix: picture pixels → the foreground's bottom-up rows.
    QTransform toRows;
    QRect roi;
    {
        RotateScaleMoveView* probe = tiltedOverlay(canvas, img);
        toRows = probe->contentToSuperview() * QTransform(1, 0, 0, -1, 0, kSide);
        roi = toRows.map(QPolygonF(QRectF(0, 0, kPicture, kPicture))).boundingRect().toAlignedRect().intersected(
            QRect(0, 0, kSide, kSide));
        canvas.removeBurnableViews();
    }
    RotateScaleMoveView* pending = nullptr;
    fb::Options opt;
    opt.prepare = [&] { pending = tiltedOverlay(canvas, img); };
    opt.prepareRef = [] {};
#ifdef INKORA_HAVE_OPENCV
    cv::setNumThreads(1);
    const cv::Mat src(kPicture, kPicture, CV_8UC4, const_cast<uchar*>(img.constBits()), size_t(img.bytesPerLine()));
    MutableUIImage& fg = *info->foreground();
    cv::Mat dst(kSide, kSide, CV_8UC4, fg.rawData(), size_t(fg.bytesPerRow()));
    // Row-vector QTransform → column-vector homography, moved into the rectangle.
    const QTransform local = toRows * QTransform::fromTranslate(-roi.x(), -roi.y());
    const cv::Matx33d H(local.m11(), local.m21(), local.m31(), local.m12(), local.m22(), local.m32(), local.m13(),
                        local.m23(), local.m33());
    const auto r = fb::compare(
        {"burn tilted picture overlay", "cv::warpPerspective INTER_LINEAR", 1,
         "1024^2 picture, scale 2, rotX 30 rotY 20, into 4096^2 (" + std::to_string(roi.width()) + "x" +
             std::to_string(roi.height()) + " touched)",
         "<= 2.0 and < 120 ms"},
        [&] {
            canvas.burnBurnableViews();
            (void)pending;
        },
        [&] {
            cv::Mat sub = dst(cv::Rect(roi.x(), roi.y(), roi.width(), roi.height()));
            cv::warpPerspective(src, sub, H, sub.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
        },
        opt);
#else
    const auto r = fb::absolute({"burn tilted picture overlay", "", 1, "1024^2 picture, scale 2, into 4096^2", ""},
                                [&] { canvas.burnBurnableViews(); }, opt);
#endif
    std::printf("burn: ours %.1f ms (goal under 120 ms)\n", r.oursMs);
}

// The worst channel difference between two images over `region`, and where the
// pixels that differ by more than 2 lie: within 2 pixels of the picture's outline
// (`edges` red), of the frame lines (`edges` green), elsewhere; and how many of them
// lie outside `shows` (where the overlay's widget paints).
struct Difference {
    int worst = 0;
    QPoint at;
    int worstInside = 0; // the worst within `shows`
    int overTwo = 0;
    int onOutline = 0;
    int onLines = 0;
    int outsideShows = 0;
};

Difference difference(const QImage& a, const QImage& b, const QRegion& region, const QImage& edges,
                      const QRegion& shows)
{
    Difference d;
    for (const QRect& r : region)
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            const auto* pe = reinterpret_cast<const QRgb*>(edges.constScanLine(y));
            for (int x = r.left(); x <= r.right(); ++x) {
                const int m = std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                                        std::abs(qBlue(pa[x]) - qBlue(pb[x])),
                                        std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
                if (m > d.worst) {
                    d.worst = m;
                    d.at = QPoint(x, y);
                }
                const bool inside = shows.contains(QPoint(x, y));
                if (inside)
                    d.worstInside = std::max(d.worstInside, m);
                if (m > 2) {
                    ++d.overTwo;
                    d.onOutline += qRed(pe[x]) != 0;
                    d.onLines += qRed(pe[x]) == 0 && qGreen(pe[x]) != 0;
                    d.outsideShows += !inside;
                }
            }
        }
    return d;
}

void dragRow()
{
    namespace fb = inkora::bench;
    const QImage img = picture();
    QImage white(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    auto info = DrawingInfo::create(platform::Image::fromQImage(white), nullptr, QStringLiteral("drag.img"),
                                    QDir(platform::Paths::documents()).filePath(QStringLiteral("drag.img")));
    ImageScrollView scroll(QRectF(0, 0, 1024, 1024));
    auto* canvas = new DrawableImageView(info);
    scroll.displayView(canvas);
    scroll.show();
    QApplication::processEvents();
    scroll.setZoomScale(0.25);
    QApplication::processEvents();
    RotateScaleMoveView* v = tiltedOverlay(*canvas, img);
    QApplication::processEvents();
    const double s = canvas->contentScale();
    const QTransform toCanvas = QTransform::fromScale(s, s);
    // The two places a move goes between: the projected rectangle (the widget the
    // overlay takes on the canvas), the content's transform and the frame lines'
    // transform at each, in canvas pixels.
    struct Place {
        QPointF center;
        QRect rect;
        QTransform content;
        QTransform lines;
    };
    auto placeAt = [&](QPointF c) {
        v->setCenter(c);
        QApplication::processEvents();
        const QPointF o = v->frame().topLeft();
        return Place{c, v->geometry(), v->contentToSuperview() * toCanvas,
                     (v->borderExpands ? v->contentToSuperview() : QTransform::fromTranslate(o.x(), o.y())) *
                         toCanvas};
    };
    const QPointF c = v->center();
    const Place places[2] = {placeAt(c), placeAt(c + QPointF(8, 4))};
    (void)placeAt(c);
    const QRegion dirty = QRegion(places[0].rect) + QRegion(places[1].rect);
    int step = 0;
    auto move = [&] {
        ++step;
        v->setCenter(places[step % 2].center);
        QApplication::processEvents();
    };

    // The first reference: the overlay's picture alone (at the resolution the screen
    // draws it: zoom 0.25 × scale 2) through the same transform, smooth sampling and
    // no antialiasing, into an image the size of the canvas on screen.
    QImage shown(canvas->width(), canvas->height(), QImage::Format_ARGB32_Premultiplied);
    const QImage content = img.scaled(kPicture / 2, kPicture / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    fb::compare({"drag tilted picture overlay (picture only, no antialiasing)",
                 "QPainter picture only, no antialiasing", 1, "1024^2 picture, scale 2, tilted, on 4096^2 at 25%",
                 "time per move"},
                move, [&] {
                    ++step;
                    shown.fill(Qt::white);
                    QPainter p(&shown);
                    p.setRenderHint(QPainter::SmoothPixmapTransform);
                    p.setTransform(v->contentToSuperview() * toCanvas);
                    p.drawImage(QRectF(0, 0, kPicture, kPicture), content);
                });

    // The second: what the window repaints for a move, by QPainter into an image of
    // the canvas's size: the checkerboard and both layers in the dirty region (the old
    // and new projected rectangles), the same picture the overlay draws (the same
    // bytes) through the same transform with antialiasing and smooth sampling, then
    // the two frame lines with the line views' colours and widths, without
    // antialiasing as they draw.
    const RenderedOverlayContent rendered =
        renderOverlayContent(v->contentView(), v->contentBounds().size(), v->cachePixelScale());
    const fb::PainterLayers layers(*info);
    const OverlayFrameLineView* line1 = v->borderView();
    const OverlayFrameLineView* line2 = v->borderView2();
    QImage same(canvas->width(), canvas->height(), QImage::Format_ARGB32_Premultiplied);
    same.fill(Qt::transparent);
    auto repaint = [&](const Place& at) {
        QPainter p(&same);
        for (const QRect& r : dirty)
            layers.paint(p, r, s);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        p.setTransform(at.content);
        p.drawImage(rendered.rect, rendered.image);
        p.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing, false);
        p.setTransform(at.lines);
        for (const auto& [line, rect] : {std::pair{line1, v->borderRect()}, std::pair{line2, v->border2Rect()}}) {
            QPen pen(line->color(), line->lineWidth());
            pen.setCosmetic(false);
            p.setPen(pen);
            const double hw = line->lineWidth() / 2;
            p.drawRect(rect.adjusted(hw, hw, -hw, -hw));
        }
    };
    const QRect box = dirty.boundingRect();
    fb::compare({"drag tilted picture overlay (same work)", "QPainter checker+layers+picture AA+frame lines", 1,
                 "1024^2 picture, scale 2, tilted, on 4096^2 at 25%, dirty " + std::to_string(box.width()) + "x" +
                     std::to_string(box.height()),
                 "time per move"},
                move, [&] {
                    ++step;
                    repaint(places[step % 2]);
                });

    // The same work shown: the reference's repaint for the move back to the first
    // place against a grab of the canvas there, over the dirty region less the
    // overlay's handles (which the reference leaves out).
    step = 1;
    move();
    repaint(places[0]);
    const QImage grabbed = canvas->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QRegion compared = dirty;
    for (const char* name : {"rotateIcon", "resizeIcon", "moreIcon"})
        if (auto* h = v->findChild<QWidget*>(QString::fromLatin1(name)); h && h->isVisible())
            compared -= QRect(h->mapTo(canvas, QPoint(0, 0)), h->size());
    // The edges: the picture's projected outline and the frame lines.
    QImage edges(canvas->width(), canvas->height(), QImage::Format_ARGB32_Premultiplied);
    edges.fill(Qt::transparent);
    {
        QPainter e(&edges);
        e.setPen(QPen(Qt::red, 4));
        e.drawPolygon(places[0].content.map(QPolygonF(rendered.rect)));
        e.setPen(QPen(Qt::green, 4));
        e.drawPolygon(places[0].lines.map(QPolygonF(v->borderRect())));
    }
    const QRegion shows =
        v->mask().isEmpty() ? QRegion(v->geometry()) : v->mask().translated(v->geometry().topLeft());
    const Difference d = difference(grabbed, same, compared, edges, shows);
    std::printf("drag same work: worst channel difference %d at (%d, %d) over the %dx%d dirty region (%d inside the "
                "overlay widget's mask); %d pixels differ by more than 2: %d on the picture's outline, %d on the frame "
                "lines, %d elsewhere; %d of them outside the overlay widget's mask\n",
                d.worst, d.at.x(), d.at.y(), box.width(), box.height(), d.worstInside, d.overTwo, d.onOutline,
                d.onLines, d.overTwo - d.onOutline - d.onLines, d.outsideShows);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("INKORA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    QDir().mkpath(platform::Paths::documents());
    inkora::bench::rowsOnly(argc, argv);
    burnRow();
    dragRow();
    return 0;
}
