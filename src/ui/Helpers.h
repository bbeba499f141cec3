#pragma once
// Helpers: class functions every screen uses for toolbar items, resizing, tinting,
// shadows, snapshots, orientation fixing, the crop-rotate-flip-resize step of the
// image editor, fitting, font fitting, file names and the installation
// identifier. Image functions never change their input; they draw into new
// contexts of scale 1 (sizes are pixel sizes of the result) unless said otherwise.
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/BarButtonItem.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <optional>
#include <vector>

class QWidget;

namespace inkora {

// Line-break modes (NSLineBreakMode numbers).
enum class LineBreakMode {
    WordWrap = 0,
    CharWrap = 1,
    Clip = 2,
    TruncateHead = 3,
    TruncateTail = 4,
    TruncateMiddle = 5,
};

// Text measuring added to strings.
namespace StringHelpers {
// The bounding size of `text` drawn with `font` within `maxSize` (measured from the
// line-fragment origin), made integral outwards.
QSizeF sizeWithFont(const QString& text, const QFont& font, const QSizeF& maxSize,
                    LineBreakMode lineBreak = LineBreakMode::WordWrap);
// Whether every word of `text` fits on a line `width` wide in `font`, so that
// wrapping at word boundaries never has to break a word.
bool wordsFitWidth(const QString& text, const QFont& font, double width);
} // namespace StringHelpers

class Helpers {
public:
    Helpers() = delete;

    // --- toolbar items ---
    using BarItem = platform::BarButtonItem::Ptr;
    using BarAction = platform::BarButtonItem::Action;
    // An item whose custom view is a button of `width` × 44 points showing the image
    // as an icon (28 points on a pad, 24 on a phone, in a 32 / 30 point box one point
    // below the centre); a press runs the action.
    static BarItem barItemWithImage(const platform::ConstImagePtr& image, BarAction action, double width = 44);
    static BarItem barItemWithSystemItem(platform::BarButtonItem::SystemItem item, BarAction action);
    // A text item, in the done style (bold) unless doneStyle is false.
    static BarItem barItemWithTitle(const QString& title, BarAction action);
    static BarItem barItemWithTitle(const QString& title, bool doneStyle, BarAction action);
    static BarItem flexSpace();
    static BarItem fixedSpaceWithWidth(double width);

    // --- images ---
    // The resize core: the image fitted into `size` keeping its proportions (each side
    // rounded, at most the target's), corners rounded by the fraction (strictly
    // between 0 and 1) of the sides, and, with a fill colour that is not clear, the
    // image's silhouette in that colour one point larger on every side. With
    // `mirrorDown` the stored pixels are drawn the Core Graphics way into the
    // flipped context, so the picture shows upside down. nullptr for a null or empty
    // image or a target with a zero side.
    static platform::ImagePtr resizeImage(const platform::Image* image, const QSizeF& size,
                                          double cornerRadiusPercent = 0,
                                          const std::optional<platform::Color>& fillColor = std::nullopt,
                                          bool mirrorDown = false);
    static platform::ImagePtr resizeImage(const platform::ConstImagePtr& image, const QSizeF& size,
                                          double cornerRadiusPercent = 0,
                                          const std::optional<platform::Color>& fillColor = std::nullopt,
                                          bool mirrorDown = false)
    {
        return resizeImage(image.get(), size, cornerRadiusPercent, fillColor, mirrorDown);
    }
    // The colour laid over the image's opaque parts under the blend mode (14: the
    // image keeps its lightness and takes the colour's hue and saturation); the
    // image's scale is kept. nullptr below 1 point in either side.
    static platform::ImagePtr tintedImageFromImage(const platform::Image* image, const platform::Color& color,
                                                   int blendMode = 14);
    // The image with a black shadow of the blur around its shape, cut at the image's
    // bounds; same size and scale.
    static platform::ImagePtr shadowedImage(const platform::Image* image, double radius);
    // A snapshot of the view at scale 1, cut to `rect` when it differs from the
    // view's bounds; nullptr for an empty view.
    static platform::ImagePtr imageFromView(QWidget* view);
    static platform::ImagePtr imageFromView(QWidget* view, const QRectF& rect);
    // The image redrawn with orientation up (at scale 1, its point size); an image
    // already up is returned itself.
    static platform::ImagePtr fixOrientation(const platform::ImagePtr& image);
    // The colour of the pixel at `point` (stored pixels, y down) with premultiplied
    // components; clear outside the image.
    static platform::Color colorAtPoint(const QPointF& point, const platform::Image& image);
    // The image editor's step: either stretched to `resize` (when not 0 × 0), or
    // flipped, rotated and cropped (crop in pixels; y from the bottom with invertY),
    // then kept within the minimum and maximum sizes.
    static platform::ImagePtr editImage(const platform::ImagePtr& image, bool flipHorizontal, bool flipVertical,
                                        double rotateDegrees, const QRectF& cropRect, const QSizeF& minSize,
                                        const QSizeF& maxSize, const QSizeF& resize, bool invertY);
    // Scale (1, −1) when flipping vertically, then (−1, 1) when flipping
    // horizontally, then the rotation; each also applied to the context when given.
    static QTransform applyTransformInContext(platform::GraphicsContext* context, bool flipVertical,
                                              bool flipHorizontal, double rotateDegrees);
    // Whether the extension (any case) is one of the image file extensions.
    static bool isImageExtension(const QString& extension);

    // --- geometry and text ---
    // Width and height each at most the size's; the origin kept.
    static QRectF constrainRect(const QRectF& rect, const QSizeF& size);
    // The size fitted into the rectangle keeping its proportions, centred; with intValues
    // all four values truncated.
    static QRectF fitSize(const QSizeF& size, const QRectF& rect, bool intValues = true);
    // The font made one point smaller at a time until the text, wrapped at the
    // width, is lower than the height (never below 1 point).
    static QFont fontWithFont(const QFont& font, const QString& text, const QSizeF& size);

    // --- identifiers and file names ---
    static QString createUUID();
    // The installation identifier: "__UDID2__" of the standard defaults, made once.
    static QString UDID();
    // The name reduced to letters, digits, whitespace and "-_!=@,.", at most 254
    // bytes of UTF-8; a name that would be "", "." or ".." becomes a generated one.
    static QString sanitizeFileName(const QString& name);
    // The current UTC time as 2014-12-20T14_31_04Z.
    static QString generateFileName();

    // --- offered, unused by the program ---
    static platform::ImagePtr imageWithImage(const platform::Image* image, const QSizeF& size);
    // An image file from a readable path, else from the resources of that name.
    static platform::ImagePtr loadImageFromFile(const QString& pathOrName);
    // A thumbnail of an image file, at most maxSize pixels, orientation applied.
    static platform::ImagePtr resizeImageURL(const QString& path, const QSizeF& maxSize);
    // A transparent image of the size (pixels).
    static platform::ImagePtr blankImageOfSize(const QSizeF& size);
    // Douglas–Peucker at tolerance 2, then a Catmull–Rom spline of 4 segments.
    static std::vector<QPointF> smoothPoints(const std::vector<QPointF>& points);
    static std::vector<QPointF> douglasPeucker(const std::vector<QPointF>& points, double epsilon);
    static double perpendicularDistance(const QPointF& point, const QPointF& lineA, const QPointF& lineB);
    static std::vector<QPointF> catmullRomSpline(const std::vector<QPointF>& points, int segments);
    // The largest image side the renderer takes (Cairo's limit).
    static int maxTextureSize();
    static QString cachesDirectory();
    // SHA-1 of the bytes as 40 upper-case hexadecimal digits.
    static QString sha1(const void* bytes, std::size_t length);
    // Runs the event loop for 0.1 seconds.
    static void runLoop();

    // The image file extensions, upper case.
    static const QStringList& imageExtensions();
};

} // namespace inkora
