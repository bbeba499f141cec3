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
//   against QPainter drawing the overlay's picture through the same transform into an
//   image the size of the canvas on screen.
#ifdef INKORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "Fair.h"
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "canvas/MutableUIImage.h"
#include "overlays/OverlayPictureView.h"
#include "overlays/RotateScaleMoveView.h"
#include "platform/foundation/Paths.h"
#include "sources/ImageScrollView.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPolygonF>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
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
    const QPointF c = v->center();
    int step = 0;
    // The reference: the overlay's picture (at the resolution the screen draws it:
    // zoom 0.25 × scale 2) through the same transform.
    QImage shown(canvas->width(), canvas->height(), QImage::Format_ARGB32_Premultiplied);
    const double s = canvas->contentScale();
    const QImage content = img.scaled(kPicture / 2, kPicture / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    fb::compare({"drag tilted picture overlay", "QPainter same transform", 1,
                 "1024^2 picture, scale 2, tilted, on 4096^2 at 25%", "time per move"},
                [&] {
                    ++step;
                    v->setCenter(c + QPointF((step % 2) ? 8 : 0, (step % 2) ? 4 : 0));
                    QApplication::processEvents();
                },
                [&] {
                    ++step;
                    shown.fill(Qt::white);
                    QPainter p(&shown);
                    p.setRenderHint(QPainter::SmoothPixmapTransform);
                    p.setTransform(v->contentToSuperview() * QTransform::fromScale(s, s));
                    p.drawImage(QRectF(0, 0, kPicture, kPicture), content);
                });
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
