/*
 * Builds toolbar items, makes new pictures from existing ones, fits sizes and fonts, cleans file
 * names and thins and smooths point lists, in functions that need no object. Much of the picture
 * work meets in resizeImage: barItemWithImage sends its icon through it, and editImage ends there
 * when its result lies outside the size limits. editImage itself chooses between a stretch, a
 * plain rearrangement of pixels by turnedImage and a drawing through a transform. Functions such
 * as resizeImage and editImage answer unusable input with nullptr, which a caller has to test for.
 * What lasts between calls sits in function-local statics: the identifier of UDID, the extension
 * list and the word-splitting expression.
 */
#include "ui/Helpers.h"

#include "platform/foundation/Defaults.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/device/DeviceProfile.h"
#include "ui/AreaDownscale.h"
#include "base/DeviceHardware.h"
#include "base/FreeFunctions.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>

namespace inkora {

using platform::BlendMode;
using platform::Color;
using platform::GraphicsContext;
using platform::Image;
using platform::ImageOrientation;
using platform::ImagePtr;
using platform::PixelStorage;
namespace UIGraphics = platform::UIGraphics;

namespace {

bool usableSize(const QSizeF& s)
{
    // The finite tests are needed beside the comparisons because infinity is greater than 0 and
    // would pass them; resizeImage divides by these sides.
    return std::isfinite(s.width()) && std::isfinite(s.height()) && s.width() > 0 && s.height() > 0;
}

// A colour counts as clear only when it has red, green and blue components and an
// alpha of 0 (a pattern colour never does).
bool isClear(const Color& c)
{
    double r = 0, g = 0, b = 0, a = 0;
    return c.getRed(&r, &g, &b, &a) && a <= 0;
}

// The stored pixels of `image` inside `rect` (pixels, y down), without a copy; null
// when the rectangle misses the image.
ImagePtr croppedImage(const Image& image, const QRectF& rect)
{
    const QRectF bounds(0, 0, image.pixelWidth(), image.pixelHeight());
    // Rounding to whole pixels comes before the cut at the picture's edges, so the row and column
    // taken below lie inside the storage.
    const QRectF r = platform::rectIntersection(platform::rectIntegral(rect), bounds);
    if (platform::rectIsNull(r) || r.width() < 1 || r.height() < 1)
        return nullptr;
    auto storage = image.pixels();
    const int x = int(r.x());
    const int y = int(r.y());
    auto* first = const_cast<std::uint8_t*>(storage->row(y)) + std::size_t(x) * 4;
    // The new storage points into the old rows, so it keeps the old row length although its own
    // rows are shorter. The empty function holds `storage` by value, which keeps the shared pixels
    // alive as long as the crop exists.
    auto sub = PixelStorage::wrap(first, int(r.width()), int(r.height()), storage->bytesPerRow(), [storage] {});
    return Image::create(std::move(sub), image.scale(), ImageOrientation::Up);
}

// A quarter-turn multiple and flips on whole pixels are a pure rearrangement of the
// pixels: the result a drawing context would give, without resampling. Pixel (X, Y)
// of the result is the picture turned clockwise by `degrees` (0, 90, 180 or 270),
// then mirrored across its own width (flipHorizontal) and height (flipVertical).
ImagePtr turnedImage(const Image& image, bool flipHorizontal, bool flipVertical, int degrees)
{
    const int w = image.pixelWidth(), h = image.pixelHeight();
    // A quarter turn exchanges the sides: a 3 × 2 picture becomes 2 × 3.
    const bool swap = degrees == 90 || degrees == 270;
    const int W = swap ? h : w, H = swap ? w : h;
    auto out = PixelStorage::allocate(W, H);
    if (!out)
        return nullptr;
    // The turn: source = (p + m00·X' + m01·Y', q + m10·X' + m11·Y').
    int p = 0, q = 0, m00 = 1, m01 = 0, m10 = 0, m11 = 1;
    // Each case gives the source pixel for a result pixel. At 90 degrees that is (Y', h - 1 - X'),
    // so in a picture 2 rows high the result's top left pixel comes from (0, 1), the bottom left
    // one. Other values of `degrees` leave the identity.
    switch (degrees) {
    case 90: m00 = 0; m01 = 1; q = h - 1; m10 = -1; m11 = 0; break;
    case 180: p = w - 1; m00 = -1; q = h - 1; m11 = -1; break;
    case 270: p = w - 1; m00 = 0; m01 = -1; m10 = 1; m11 = 0; break;
    default: break;
    }
    // The flips: X' = cx + kx·X, Y' = cy + ky·Y.
    const int cx = flipHorizontal ? W - 1 : 0, kx = flipHorizontal ? -1 : 1;
    const int cy = flipVertical ? H - 1 : 0, ky = flipVertical ? -1 : 1;
    // Putting the flips into the turn leaves one start and one step per axis, so the loops need no
    // cases. For 90 degrees with a horizontal flip the start becomes (0, 0) and pixel (X, Y) reads
    // (Y, X).
    const std::ptrdiff_t x0 = p + m00 * cx + m01 * cy, ax = m00 * kx, bx = m01 * ky;
    const std::ptrdiff_t y0 = q + m10 * cx + m11 * cy, ay = m10 * kx, by = m11 * ky;
    // Counted in pixels rather than bytes, because `src` steps by whole 4-byte pixels; the rows of
    // a crop are farther apart than its width.
    const std::ptrdiff_t stride = image.bytesPerRow() / 4;
    const auto* src = reinterpret_cast<const std::uint32_t*>(image.bytes());
    // In tiles, so that a turn reads its columns from rows still in the cache.
    constexpr int kTile = 64;
    for (int ty = 0; ty < H; ty += kTile)
        for (int tx = 0; tx < W; tx += kTile)
            for (int Y = ty; Y < std::min(H, ty + kTile); ++Y) {
                auto* d = reinterpret_cast<std::uint32_t*>(out->row(Y));
                const std::ptrdiff_t sx = x0 + Y * bx, sy = y0 + Y * by;
                for (int X = tx; X < std::min(W, tx + kTile); ++X)
                    std::memcpy(d + X, src + (sy + X * ay) * stride + (sx + X * ax), 4);
            }
    return Image::create(std::move(out), 1.0);
}

} // namespace

// --- text ---

QSizeF StringHelpers::sizeWithFont(const QString& text, const QFont& font, const QSizeF& maxSize,
                                   LineBreakMode lineBreak)
{
    // Modes other than the two wrapping ones add no flag, so the text breaks just at its own line
    // ends.
    int flags = Qt::AlignLeft | Qt::AlignTop;
    switch (lineBreak) {
    case LineBreakMode::WordWrap: flags |= Qt::TextWordWrap; break;
    case LineBreakMode::CharWrap: flags |= Qt::TextWrapAnywhere; break;
    default: break;
    }
    // A side that is zero, negative or not finite means no limit. FLT_MAX stands in for it, as the
    // layout rectangle needs a finite number.
    const double w = std::isfinite(maxSize.width()) && maxSize.width() > 0 ? std::min(maxSize.width(), double(FLT_MAX)) : double(FLT_MAX);
    const double h = std::isfinite(maxSize.height()) && maxSize.height() > 0 ? std::min(maxSize.height(), double(FLT_MAX)) : double(FLT_MAX);
    const QFontMetricsF metrics(font);
    const QRectF r = metrics.boundingRect(QRectF(0, 0, w, h), flags, text);
    if (r.isEmpty())
        return QSizeF(0, 0);
    // The extent is taken from the origin, not from the left edge of the ink, and the height is
    // capped before rounding. The width is capped after it: text 41.2 wide under a limit of 40.5
    // rounds to 42 and is returned as 41.
    const QRectF integral = platform::rectIntegral(QRectF(0, 0, r.right(), std::min(r.bottom(), h)));
    return QSizeF(std::min(integral.width(), std::ceil(w)), integral.height());
}

bool StringHelpers::wordsFitWidth(const QString& text, const QFont& font, double width)
{
    const QFontMetricsF metrics(font);
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // Empty parts are skipped, so text that is empty or all whitespace has no word to fail and
    // gives true.
    for (const QString& word : text.split(space, Qt::SkipEmptyParts))
        if (metrics.horizontalAdvance(word) > width)
            return false;
    return true;
}

// --- toolbar items ---

Helpers::BarItem Helpers::barItemWithImage(const platform::ConstImagePtr& image, BarAction action, double width)
{
    const bool pad = DeviceHardware::isIPad();
    const double side = pad ? 28 : 24;
    const double boxSide = pad ? 32 : 30;
    // The icon is rendered in device pixels, so a screen scale that is zero, negative or not
    // finite is replaced by 1 before it multiplies or divides anything.
    double scale = platform::DeviceProfile::current().screenScale;
    if (!(scale > 0) || !std::isfinite(scale))
        scale = 1;

    auto* button = new QToolButton;
    button->setAutoRaise(true); // the highlight shows while pressed
    button->setFocusPolicy(Qt::NoFocus);
    const int w = std::max(1, platform::truncatedInt(std::round(width)));
    button->setFixedSize(w, 44);

    auto* box = new QWidget(button);
    // The box and the label lie on top of the button; without this attribute they would take the
    // presses meant for it.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setFixedSize(int(boxSide), int(boxSide));
    // With a width of 44 and a 30 point box this gives (7, 8): centred, then one point down.
    box->move((w - int(boxSide)) / 2, (44 - int(boxSide)) / 2 + 1);

    auto* icon = new QLabel(box);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon->setFixedSize(int(side), int(side));
    icon->setAlignment(Qt::AlignCenter);
    icon->move(int((boxSide - side) / 2), int((boxSide - side) / 2));
    // At scale 2 a 24 point icon is made 48 pixels wide, and the pixel ratio set below brings it
    // back to 24 points. The clear fill colour makes resizeImage return the picture itself instead
    // of a silhouette. If it returns nullptr, the button stays without an icon but still works.
    if (auto resized = resizeImage(image, QSizeF(side * scale, side * scale), 0, Color::clearColor())) {
        // The copy gives the pixmap pixels of its own, as `resized` goes away at the end of this
        // block.
        QPixmap pixmap = QPixmap::fromImage(resized->qimage().copy());
        pixmap.setDevicePixelRatio(scale);
        icon->setPixmap(pixmap);
    }

    auto item = platform::BarButtonItem::withCustomView(button);
    item->setAction(std::move(action));
    // The button's connection must not hold the item strongly, or the item would live as long as
    // the button that serves as its view. A press after the item is gone does nothing.
    std::weak_ptr<platform::BarButtonItem> weak = item;
    QObject::connect(button, &QToolButton::clicked, button, [weak] {
        if (auto strong = weak.lock())
            strong->trigger();
    });
    return item;
}

Helpers::BarItem Helpers::barItemWithSystemItem(platform::BarButtonItem::SystemItem item, BarAction action)
{
    return platform::BarButtonItem::withSystemItem(item, std::move(action));
}

Helpers::BarItem Helpers::barItemWithTitle(const QString& title, BarAction action)
{
    return barItemWithTitle(title, true, std::move(action));
}

Helpers::BarItem Helpers::barItemWithTitle(const QString& title, bool doneStyle, BarAction action)
{
    return platform::BarButtonItem::withTitle(
        title, doneStyle ? platform::BarButtonItem::Style::Done : platform::BarButtonItem::Style::Plain,
        std::move(action));
}

Helpers::BarItem Helpers::flexSpace()
{
    return platform::BarButtonItem::flexibleSpace();
}

Helpers::BarItem Helpers::fixedSpaceWithWidth(double width)
{
    return platform::BarButtonItem::fixedSpace(width);
}

// --- images ---

ImagePtr Helpers::resizeImage(const Image* image, const QSizeF& size, double cornerRadiusPercent,
                              const std::optional<Color>& fillColor, bool mirrorDown)
{
    if (!image || image->isNull())
        return nullptr;
    const QSizeF is = image->size();
    if (!usableSize(is) || !usableSize(size))
        return nullptr;
    // The smaller ratio makes both sides fit: 100 × 50 into 30 × 30 gives 0.3 and so 30 × 15.
    const double ratio = std::min(size.width() / is.width(), size.height() / is.height());
    // Rounding can pass the target, so it is capped again: a side of 10.7 rounds to 11 and returns
    // to 10.7. The result may therefore have a fraction, which the direct path below checks for.
    const double w = std::min(std::round(is.width() * ratio), size.width());
    const double h = std::min(std::round(is.height() * ratio), size.height());
    // Very long pictures can lose a side: 1000 × 1 into 100 × 100 has a height of 0.1, which
    // rounds to 0. Written with a negation so that NaN is refused too.
    if (!(w >= 1) || !(h >= 1))
        return nullptr;

    ImagePtr drawn;
    const bool rounded = cornerRadiusPercent > 0 && cornerRadiusPercent < 1;
    // Shrinking by a third or more on both sides is an average over each new pixel's
    // source area (what the high-quality draw's box filter gives), made directly; up
    // to 256 source pixels a side, where its fixed-point weights stay fine enough.
    const double shrinkX = image->pixelWidth() / w, shrinkY = image->pixelHeight() / h;
    const auto shrinks = [](double f) { return f >= 4.0 / 3.0 && f <= 256; };
    // The direct average has no clip path and reads stored pixels as they lie, so it takes just
    // square-cornered, upright pictures with whole target sides. Should it return nullptr, `drawn`
    // stays empty and the drawing below does the work.
    if (!rounded && image->orientation() == ImageOrientation::Up && w == std::trunc(w) && h == std::trunc(h) &&
        shrinks(shrinkX) && shrinks(shrinkY))
        drawn = areaDownscaledImage(*image, int(w), int(h), mirrorDown);
    if (!drawn) {
        UIGraphics::ImageContext ctx(QSizeF(w, h), false, 1.0);
        GraphicsContext* c = ctx.context();
        c->setInterpolationQuality(is == size ? platform::InterpolationQuality::None
                                              : platform::InterpolationQuality::High);
        if (rounded) {
            // One radius serves both directions, the mean of the two shares: 100 × 50 at 0.1 gives
            // (10 + 5) / 2 = 7.5. Inside this block the path hides the flag of the same name.
            const float radius = (float(w * cornerRadiusPercent) + float(h * cornerRadiusPercent)) / 2.0f;
            platform::Path rounded;
            rounded.addRoundedRect(QRectF(0, 0, w, h), radius, radius);
            // The clip has to be in place before the picture is drawn, since it affects just later
            // drawing.
            c->addPath(rounded);
            c->clip();
        }
        const QRectF target(0, 0, std::trunc(w), std::trunc(h));
        if (mirrorDown)
            c->drawImage(target, *image);
        else
            c->drawImageInRect(*image, target);
        drawn = ctx.image();
    }
    // Without a visible fill colour the work ends here; otherwise `drawn` serves merely as the
    // mask for a second context, and its own colours do not reach the result.
    if (!drawn || !fillColor || isClear(*fillColor))
        return drawn;

    UIGraphics::ImageContext ctx(QSizeF(w, h), false, 1.0);
    GraphicsContext* c = ctx.context();
    c->setInterpolationQuality(platform::InterpolationQuality::None);
    c->setFillColorWithColor(*fillColor);
    // Moving the origin down by the height and turning the y axis over lets the mask stand upright
    // in a context whose y runs downwards.
    c->translateCTM(0, h);
    c->scaleCTM(1, -1);
    // The mask is stretched by one pixel on each side: a 30 × 15 picture is laid over 32 × 17. The
    // context stays 30 × 15, so whatever lies beyond its edge is cut off.
    const QRectF grown(-1, -1, w + 2, h + 2);
    c->clipToMask(grown, *drawn);
    c->fillRect(grown);
    return ctx.image();
}

ImagePtr Helpers::tintedImageFromImage(const Image* image, const Color& color, int blendMode)
{
    if (!image || image->isNull())
        return nullptr;
    const QSizeF s = image->size();
    if (!(s.width() >= 1) || !(s.height() >= 1))
        return nullptr;
    UIGraphics::ImageContext ctx(s, false, image->scale());
    GraphicsContext* c = ctx.context();
    const QRectF rect(0, 0, s.width(), s.height());
    c->setFillColorWithColor(color);
    // The same turn of the y axis as in resizeImage, here for both the picture and the mask, so
    // the two cover each other exactly.
    c->translateCTM(0, s.height());
    c->scaleCTM(1, -1);
    c->setBlendMode(blendMode);
    // The picture goes in first because the fill blends with what is already there. Clipping to
    // the picture's own shape then keeps the colour off the transparent parts.
    c->drawImage(rect, *image);
    c->clipToMask(rect, *image);
    c->fillRect(rect);
    return ctx.image();
}

ImagePtr Helpers::shadowedImage(const Image* image, double radius)
{
    if (!image || image->isNull() || !usableSize(image->size()))
        return nullptr;
    UIGraphics::ImageContext ctx(image->size(), false, image->scale());
    GraphicsContext* c = ctx.context();
    // The shadow is set before the layer begins, so it is cast once by the finished layer. The
    // zero offset spreads it evenly to all sides.
    c->setShadowWithColor(QSizeF(0, 0), radius, Color::blackColor());
    c->beginTransparencyLayer();
    c->drawImageAtPoint(*image, QPointF(0, 0), BlendMode::Copy, 1.0);
    c->endTransparencyLayer();
    return ctx.image();
}

ImagePtr Helpers::imageFromView(QWidget* view)
{
    if (!view)
        return nullptr;
    return imageFromView(view, QRectF(QPointF(0, 0), QSizeF(view->size())));
}

ImagePtr Helpers::imageFromView(QWidget* view, const QRectF& rect)
{
    if (!view || view->width() < 1 || view->height() < 1)
        return nullptr;
    const QRectF bounds(QPointF(0, 0), QSizeF(view->size()));
    QImage shot = view->grab(QRect(QPoint(0, 0), view->size())).toImage();
    // A grab on a dense screen holds more pixels than the view has points. With the ratio at 1 and
    // the size brought back, a 100 × 50 view grabbed as 200 × 100 becomes 100 × 50, and `rect` can
    // be used directly as pixels.
    shot.setDevicePixelRatio(1.0);
    if (shot.size() != view->size())
        shot = shot.scaled(view->size());
    const bool opaque = view->testAttribute(Qt::WA_OpaquePaintEvent) || view->autoFillBackground();
    // A view that paints its whole area needs no transparency, and this format drops the alpha
    // channel.
    if (opaque)
        shot = shot.convertToFormat(QImage::Format_RGB32);
    if (rect != bounds) {
        // The part of `rect` outside the view is left out rather than padded, so the result can be
        // smaller than asked for; no overlap at all gives nullptr.
        const QRect cut = platform::rectIntegral(rect).toRect().intersected(shot.rect());
        if (cut.isEmpty())
            return nullptr;
        shot = shot.copy(cut);
    }
    return Image::fromQImage(shot, 1.0);
}

ImagePtr Helpers::fixOrientation(const ImagePtr& image)
{
    if (!image || image->isNull())
        return image;
    const ImageOrientation o = image->orientation();
    if (o == ImageOrientation::Up)
        return image;
    const double w = image->size().width();
    const double h = image->size().height();
    // The transform carries the stored picture onto the upright canvas. Each step added later acts
    // on the picture earlier, so the mirroring in the second switch comes before the turn from the
    // first.
    QTransform t;
    switch (o) {
    case ImageOrientation::Down:
    case ImageOrientation::DownMirrored:
        t = platform::affineTransformTranslate(t, w, h);
        t = platform::affineTransformRotate(t, M_PI);
        break;
    case ImageOrientation::Left:
    case ImageOrientation::LeftMirrored:
        t = platform::affineTransformTranslate(t, w, 0);
        t = platform::affineTransformRotate(t, M_PI_2);
        break;
    case ImageOrientation::Right:
    case ImageOrientation::RightMirrored:
        // The shift brings the turned picture back onto the canvas. Pixels stored 40 × 30 and
        // shown turned have w = 30 and h = 40; the turn alone sends corner (40, 30) to (30, -40),
        // and the shift moves it to (30, 0).
        t = platform::affineTransformTranslate(t, 0, h);
        t = platform::affineTransformRotate(t, -M_PI_2);
        break;
    default: break;
    }
    switch (o) {
    case ImageOrientation::UpMirrored:
    case ImageOrientation::DownMirrored:
        t = platform::affineTransformTranslate(t, w, 0);
        t = platform::affineTransformScale(t, -1, 1);
        break;
    case ImageOrientation::LeftMirrored:
    case ImageOrientation::RightMirrored:
        // The mirror acts on the stored picture, whose width is h in the sideways orientations,
        // hence h here and w above.
        t = platform::affineTransformTranslate(t, h, 0);
        t = platform::affineTransformScale(t, -1, 1);
        break;
    default: break;
    }
    const auto pw = platform::checkedInt(w);
    const auto ph = platform::checkedInt(h);
    if (!pw || !ph)
        return nullptr;
    auto storage = PixelStorage::allocate(*pw, *ph);
    if (!storage)
        return nullptr;
    {
        // The context draws straight into `storage`. It is flushed and ends with this block,
        // before the storage is handed to the new image.
        GraphicsContext c(storage);
        c.concatCTM(t);
        // The rectangle has the shape of the stored pixels, before any turn, so the sides are
        // exchanged when the orientation swaps them.
        if (Image::orientationSwapsSize(o))
            c.drawImage(QRectF(0, 0, h, w), *image);
        else
            c.drawImage(QRectF(0, 0, w, h), *image);
        c.flush();
    }
    return Image::create(std::move(storage), 1.0, ImageOrientation::Up);
}

Color Helpers::colorAtPoint(const QPointF& point, const Image& image)
{
    if (image.isNull() || !std::isfinite(point.x()) || !std::isfinite(point.y()))
        return Color::rgb(0, 0, 0, 0);
    const double fx = std::floor(point.x());
    const double fy = std::floor(point.y());
    // The range is tested on the floored doubles, before they become int, so huge values cannot
    // overflow. In a picture 10 wide, 9.9 reads column 9, while -0.5 floors to -1 and gives clear.
    if (fx < 0 || fy < 0 || fx >= image.pixelWidth() || fy >= image.pixelHeight())
        return Color::rgb(0, 0, 0, 0);
    const std::uint8_t* p = image.pixels()->row(int(fy)) + std::size_t(fx) * 4;
    // The bytes lie in the order blue, green, red, alpha, so red is taken from index 2.
    return Color::rgb(p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, p[3] / 255.0);
}

QTransform Helpers::applyTransformInContext(GraphicsContext* context, bool flipVertical, bool flipHorizontal,
                                            double rotateDegrees)
{
    // Starts from the identity, so the returned transform holds just these steps and nothing the
    // context already had. The context may be null when only the transform is wanted.
    QTransform t;
    if (flipVertical) {
        t = platform::affineTransformScale(t, 1, -1);
        if (context)
            context->scaleCTM(1, -1);
    }
    if (flipHorizontal) {
        t = platform::affineTransformScale(t, -1, 1);
        if (context)
            context->scaleCTM(-1, 1);
    }
    if (rotateDegrees != 0) {
        const double radians = rotateDegrees * M_PI / 180.0;
        t = platform::affineTransformRotate(t, radians);
        if (context)
            context->rotateCTM(radians);
    }
    return t;
}

ImagePtr Helpers::editImage(const ImagePtr& image, bool flipHorizontal, bool flipVertical, double rotateDegrees,
                            const QRectF& cropRect, const QSizeF& minSize, const QSizeF& maxSize,
                            const QSizeF& resize, bool invertY)
{
    if (!image || image->isNull())
        return nullptr;
    const bool cropValid = platform::isValidRect(cropRect);
    const bool transformWanted = rotateDegrees != 0 || flipHorizontal || flipVertical;

    ImagePtr result = image;
    // Only a size with two positive sides can be drawn into; any other asks for no resize.
    const bool resizeWanted = resize.width() > 0 && resize.height() > 0 && std::isfinite(resize.width()) &&
                              std::isfinite(resize.height());
    // A resize takes precedence: flips, turn and crop are ignored in this branch, and the picture
    // is stretched without keeping its proportions.
    if (resizeWanted) {
        UIGraphics::ImageContext ctx(resize, false, 1.0);
        GraphicsContext* c = ctx.context();
        c->setInterpolationQuality(platform::InterpolationQuality::High);
        c->drawImageInRect(*image, QRectF(QPointF(0, 0), resize), BlendMode::Copy, 1.0);
        result = ctx.image();
    } else if (transformWanted || cropValid) {
        const QSizeF is = image->size();
        QRectF crop = constrainRect(cropRect, is);
        crop = QRectF(std::trunc(crop.x()), std::trunc(crop.y()), std::trunc(crop.width()), std::trunc(crop.height()));
        const QSizeF drawn = cropValid ? crop.size() : is;
        double angle = rotateDegrees;
        QSizeF contextSize = drawn;
        // Exactly 0 and 180 keep the sides, and any other angle swaps them: 40 × 30 at 90 degrees
        // needs a 30 × 40 context. With invertY these angles also gain half a turn, so 90 becomes
        // 270.
        if (!(angle == 0 || angle == 180)) {
            contextSize.transpose();
            if (invertY)
                angle += 180;
        }
        ImagePtr bitmap = image;
        if (cropValid) {
            if (invertY)
                crop.moveTop(image->pixelHeight() - crop.y() - crop.height());
            bitmap = croppedImage(*image, crop);
        }
        // Brings the angle into 0 up to 360, negative ones included: -90 becomes 270 and 450
        // becomes 90.
        const double turn = std::fmod(std::fmod(angle, 360.0) + 360.0, 360.0);
        // Pixels can just be rearranged if the picture is upright at scale 1 and the turn is a
        // quarter multiple. The size test also rejects a crop that croppedImage had to trim at the
        // edge, as its pixels no longer match `drawn` one to one.
        if (bitmap && bitmap->scale() == 1.0 && bitmap->orientation() == platform::ImageOrientation::Up &&
            (turn == 0 || turn == 90 || turn == 180 || turn == 270) &&
            drawn == QSizeF(bitmap->pixelWidth(), bitmap->pixelHeight())) {
            result = turnedImage(*bitmap, flipHorizontal, flipVertical, int(turn));
        } else {
            UIGraphics::ImageContext ctx(contextSize, false, 1.0);
            GraphicsContext* c = ctx.context();
            // With the origin in the middle, flips and turn work about the centre and the picture
            // is drawn from minus half its size. Set after the turn, the shift would itself be
            // turned.
            c->translateCTM(contextSize.width() / 2, contextSize.height() / 2);
            applyTransformInContext(c, flipVertical, flipHorizontal, angle);
            c->scaleCTM(1, -1);
            // A crop that misses the picture leaves `bitmap` null, and the result is then an empty
            // context of the expected size.
            if (bitmap)
                c->drawImage(QRectF(-drawn.width() / 2, -drawn.height() / 2, drawn.width(), drawn.height()), *bitmap);
            result = ctx.image();
        }
    }
    if (!result)
        return nullptr;

    const QSizeF rs = result->size();
    // Enlarging needs both sides below the minimum, while one side above the maximum is enough to
    // shrink. With a minimum of 100 × 100, 50 × 200 is left alone, but 50 × 80 grows by 1.25 to 63
    // × 100. An enlarged picture returns at once and is not held against the maximum.
    if (rs.width() < minSize.width() && rs.height() < minSize.height())
        return resizeImage(result.get(), minSize);
    // A limit without a positive side sets no limit (it would turn every picture into nothing).
    if (maxSize.width() > 0 && maxSize.height() > 0 && (rs.width() > maxSize.width() || rs.height() > maxSize.height()))
        return resizeImage(result.get(), maxSize);
    return result;
}

const QStringList& Helpers::imageExtensions()
{
    static const QStringList list = {QStringLiteral("JPG"), QStringLiteral("JPEG"), QStringLiteral("PNG"),
                                     QStringLiteral("TIFF"), QStringLiteral("TIF"), QStringLiteral("BMP"),
                                     QStringLiteral("JPF"), QStringLiteral("J2K"), QStringLiteral("JP2"),
                                     QStringLiteral("GIF")};
    return list;
}

bool Helpers::isImageExtension(const QString& extension)
{
    // The list is upper case, so the argument is raised to match. It must come without its dot:
    // "jpg" is found, ".jpg" is not.
    return !extension.isEmpty() && imageExtensions().contains(extension.toUpper());
}

// --- geometry and text ---

QRectF Helpers::constrainRect(const QRectF& rect, const QSizeF& size)
{
    // The origin is not taken into account, so the result can still reach past the size: x = 80
    // with width 30 in a width of 100 stays as it is.
    return QRectF(rect.x(), rect.y(), std::min(rect.width(), size.width()), std::min(rect.height(), size.height()));
}

QRectF Helpers::fitSize(const QSizeF& size, const QRectF& rect, bool intValues)
{
    // Both sides of `size` are divisors and must not be zero. For example, 100 × 50 in a 60 × 60
    // rectangle at (10, 10) gives 0.6, so 60 × 30 at (10, 25).
    const double ratio = std::min(rect.width() / size.width(), rect.height() / size.height());
    const double w = std::round(size.width() * ratio);
    const double h = std::round(size.height() * ratio);
    const double x = rect.x() + (rect.width() - w) / 2;
    const double y = rect.y() + (rect.height() - h) / 2;
    if (!intValues)
        return QRectF(x, y, w, h);
    return QRectF(platform::truncatedInt(x), platform::truncatedInt(y), platform::truncatedInt(w),
                  platform::truncatedInt(h));
}

QFont Helpers::fontWithFont(const QFont& font, const QString& text, const QSizeF& size)
{
    QFont f = font;
    // A font set in pixels reports no point size, and the loop below counts in points, so the
    // pixel number is taken over as the starting point size.
    if (f.pointSizeF() <= 0 && f.pixelSize() > 0)
        f.setPointSizeF(f.pixelSize());
    auto measure = [&](const QFont& g) {
        // The height is left unlimited here; with the real limit the measurement would be capped
        // and could not show by how much the text is too high.
        return StringHelpers::sizeWithFont(text, g, QSizeF(size.width(), FLT_MAX), LineBreakMode::WordWrap).height();
    };
    double height = measure(f);
    // Shrinking stops at 1 point: a text that fits at no size keeps the smallest.
    while (height >= size.height() && height != 0 && f.pointSizeF() - 1 >= 1) {
        // The fraction of the starting size is kept: 12.5 goes to 11.5 and so on, stopping at 1.5.
        // Text exactly as high as the limit is still made smaller, and text without height leaves
        // the font unchanged.
        f.setPointSizeF(f.pointSizeF() - 1);
        height = measure(f);
    }
    return f;
}

// --- identifiers and file names ---

QString Helpers::createUUID()
{
    return NewUUIDString();
}

QString Helpers::UDID()
{
    static std::once_flag once;
    static QString udid;
    // The first call reads or makes the value, and calls from other threads wait until it is done.
    // Later calls return the copy in memory, so a change to the stored value shows only after a
    // restart.
    std::call_once(once, [] {
        auto& defaults = platform::Defaults::standard();
        const QString key = QStringLiteral("__UDID2__");
        QString value = defaults.stringForKey(key);
        if (value.isEmpty() || value == QLatin1String("00000000-0000-0000-0000-000000000000")) {
            value = createUUID();
            defaults.setString(key, value);
            defaults.synchronize();
        }
        udid = value;
    });
    return udid;
}

namespace {

bool isFileNameCharacter(QChar c)
{
    // Marks are accepted so that letters written with separate accents keep them.
    if (c.isLetter() || c.isMark())
        return true;
    switch (c.category()) {
    // Just decimal digits pass; a superscript two belongs to another number category and is
    // dropped. Tab is tested by itself below because it counts as a control character, not as a
    // space.
    case QChar::Number_DecimalDigit:
    case QChar::Separator_Space: return true;
    default: break;
    }
    return c == QLatin1Char('\t') || QStringLiteral("-_!=@,.").contains(c);
}

int utf8Length(QChar c)
{
    const ushort u = c.unicode();
    // Three bytes suffice as the largest case because sanitizeFileName drops surrogates before it
    // asks; "é" takes 2 bytes and "€" 3.
    return u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
}

} // namespace

QString Helpers::sanitizeFileName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    int bytes = 0;
    for (QChar c : name) {
        // Characters outside the 16-bit range, such as emoji, arrive as surrogate pairs and are
        // dropped in both halves. Path separators fail the second test, so "a/b:c.txt" becomes
        // "abc.txt".
        if (c.isSurrogate() || !isFileNameCharacter(c))
            continue;
        out.append(c);
        bytes += utf8Length(c);
    }
    // Whole characters are removed from the end, so no UTF-8 sequence is split: 100 characters of
    // 3 bytes lose 16 and end at 252 bytes. An extension is the first thing to go.
    while (bytes > 254 && !out.isEmpty()) {
        bytes -= utf8Length(out.back());
        out.chop(1);
    }
    // Names the file system gives another meaning (or none) are replaced.
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        return generateFileName();
    return out;
}

QString Helpers::generateFileName()
{
    // The C locale keeps the digits the same whatever the user's language. The time is exact to
    // the second, so two calls within one second return the same name.
    QString text = QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
        QLatin1Char('Z');
    const int dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        text.truncate(dot);
    // A colon is not among the characters sanitizeFileName accepts, so the generated name avoids
    // it as well.
    text.replace(QLatin1Char(':'), QLatin1Char('_'));
    return text;
}

// --- offered, unused by the program ---

ImagePtr Helpers::imageWithImage(const Image* image, const QSizeF& size)
{
    if (!image || image->isNull() || !usableSize(size))
        return nullptr;
    UIGraphics::ImageContext ctx(size, false, 1.0);
    // The picture is stretched over the whole size, whereas resizeImage keeps the proportions.
    ctx.context()->drawImageInRect(*image, QRectF(QPointF(0, 0), size));
    return ctx.image();
}

ImagePtr Helpers::loadImageFromFile(const QString& pathOrName)
{
    if (pathOrName.isEmpty())
        return nullptr;
    const QFileInfo info(pathOrName);
    // A readable file at the given path comes first, with a relative path taken from the current
    // directory; anything else is looked up in the resources.
    if (info.isFile() && info.isReadable())
        return platform::ImageIO::readFile(pathOrName);
    return platform::ImageIO::readFile(platform::Paths::join(platform::Paths::resources(), pathOrName));
}

ImagePtr Helpers::resizeImageURL(const QString& path, const QSizeF& maxSize)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    // Just the larger side is passed on, so 200 × 100 asks for a thumbnail with a limit of 200.
    const int side = platform::truncatedInt(std::max(maxSize.width(), maxSize.height()));
    if (side < 1)
        return nullptr;
    return platform::ImageIO::readThumbnail(f.readAll(), side);
}

ImagePtr Helpers::blankImageOfSize(const QSizeF& size)
{
    const int w = platform::truncatedInt(size.width());
    const int h = platform::truncatedInt(size.height());
    return Image::create(PixelStorage::allocate(w, h), 1.0);
}

double Helpers::perpendicularDistance(const QPointF& p, const QPointF& a, const QPointF& b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double length = std::hypot(dx, dy);
    // When both ends coincide there is no line to measure from, so the distance to that point is
    // used, as happens with a closed stroke.
    if (length == 0)
        return std::hypot(p.x() - a.x(), p.y() - a.y());
    // Twice the area of the triangle divided by its base: for (5, 3) and the line from (0, 0) to
    // (10, 0) this is 30 / 10 = 3. The line counts as endless, so a point beyond its ends is not
    // measured to the nearer end.
    return std::abs(dy * p.x() - dx * p.y() + b.x() * a.y() - b.y() * a.x()) / length;
}

std::vector<QPointF> Helpers::douglasPeucker(const std::vector<QPointF>& points, double epsilon)
{
    if (points.size() < 3)
        return points;
    // `epsilon` must not be negative. With points on one line `farthest` stays 0 and `index` too,
    // and the right part would then be the whole list again, without end.
    double farthest = 0;
    std::size_t index = 0;
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const double d = perpendicularDistance(points[i], points.front(), points.back());
        if (d > farthest) {
            farthest = d;
            index = i;
        }
    }
    if (farthest <= epsilon)
        return {points.front(), points.back()};
    // The farthest point belongs to both parts, as the end of one and the start of the other, so
    // each is simplified with it fixed. For (0, 0), (5, 3), (10, 0), a tolerance of 2 keeps all
    // three points and one of 4 keeps just the ends.
    std::vector<QPointF> left(points.begin(), points.begin() + std::ptrdiff_t(index) + 1);
    std::vector<QPointF> right(points.begin() + std::ptrdiff_t(index), points.end());
    std::vector<QPointF> a = douglasPeucker(left, epsilon);
    const std::vector<QPointF> b = douglasPeucker(right, epsilon);
    // Drops the shared point from the first part, as the second begins with it.
    a.pop_back();
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<QPointF> Helpers::catmullRomSpline(const std::vector<QPointF>& points, int segments)
{
    // A curved stretch needs a neighbour on either side, so fewer than four points come back
    // unchanged.
    if (points.size() < 4 || segments < 1)
        return points;
    std::vector<QPointF> out;
    out.push_back(points[0]);
    out.push_back(points[1]);
    // Curves run between inner points only; the first and last stretches stay straight. Five
    // points with 4 segments give 2 + 2 × 4 + 1 = 11 points.
    for (std::size_t i = 1; i + 2 < points.size(); ++i) {
        const QPointF p0 = points[i - 1], p1 = points[i], p2 = points[i + 1], p3 = points[i + 2];
        // Both ends are left out: p1 is already in the list, and p2 is added below as given,
        // without rounding error.
        for (int j = 1; j < segments; ++j) {
            const double t = double(j) / segments;
            const double t2 = t * t;
            const double t3 = t2 * t;
            // At t = 0 this yields p1 and at t = 1 p2, so the curve passes through the points.
            // Halfway, the four weigh -1/16, 9/16, 9/16 and -1/16.
            out.push_back(0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 +
                                 (3 * p1 - p0 - 3 * p2 + p3) * t3));
        }
        out.push_back(p2);
    }
    out.push_back(points.back());
    return out;
}

std::vector<QPointF> Helpers::smoothPoints(const std::vector<QPointF>& points)
{
    // Simplifying has to come first: the spline passes through the points it is given and would
    // otherwise follow every small jitter. If fewer than four points remain, they are returned
    // without a curve.
    return catmullRomSpline(douglasPeucker(points, 2.0), 4);
}

int Helpers::maxTextureSize()
{
    // Cairo image surfaces take at most 32767 pixels a side.
    return 32767;
}

QString Helpers::cachesDirectory()
{
    return platform::Paths::caches();
}

QString Helpers::sha1(const void* bytes, std::size_t length)
{
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(static_cast<const char*>(bytes), qsizetype(length)), QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.toHex().toUpper());
}

void Helpers::runLoop()
{
    QEventLoop loop;
    // The timer belongs to the local loop and ends it. Until then user input and other events are
    // handled as usual, so a caller must expect its own handlers to run before this returns.
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace inkora
