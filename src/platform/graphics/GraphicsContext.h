#pragma once
// GraphicsContext: a Core Graphics bitmap context over Cairo, drawing on bytes the
// caller owns (4 bytes B, G, R, A, premultiplied: bitmap info 8194), or on 8-bit
// alpha-only bytes.
//
// Coordinates are those of Core Graphics: the origin is bottom-left and y grows
// upwards, so user y = 0 is the LAST memory row of the bitmap. Every method keeps the
// Core Graphics name (CGContextStrokePath → strokePath, CGContextSetShadowWithColor →
// setShadowWithColor, …) and the current path lives in the context as it does there.
//
// Drawing an image "the Core Graphics way" (drawImage: CGContextDrawImage) puts the
// image's first row at the top (max y) of the rectangle and ignores its orientation;
// drawing it "the UIKit way" (drawImageInRect: -[UIImage drawInRect:]) assumes a
// flipped, y-down user space (as in an image context, UIGraphics.h) and honours the
// orientation: the picture's top lands at the rectangle's min y.
//
// The bytes are wrapped, never copied. After drawing, call flush() before reading the
// bytes (every drawing call of this class already leaves the surface flushed), and
// markDirty() after writing them by hand.
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;

namespace inkora::platform {

namespace graphics_internal {
class Scratch;
}

// Core Graphics blend-mode numbers (CGBlendMode).
enum class BlendMode : int {
    Normal = 0,
    Multiply = 1,
    Screen = 2,
    Overlay = 3,
    Darken = 4,
    Lighten = 5,
    ColorDodge = 6,
    ColorBurn = 7,
    SoftLight = 8,
    HardLight = 9,
    Difference = 10,
    Exclusion = 11,
    Hue = 12,
    Saturation = 13,
    Color = 14,
    Luminosity = 15,
    Clear = 16,
    Copy = 17,
    SourceIn = 18,
    SourceOut = 19,
    SourceAtop = 20,
    DestinationOver = 21,
    DestinationIn = 22,
    DestinationOut = 23,
    DestinationAtop = 24,
    XOR = 25,
    PlusDarker = 26,
    PlusLighter = 27,
};
inline constexpr int kBlendModeCount = 28;
// A number outside 0 … 27 counts as normal.
BlendMode blendModeFromInt(int mode);

enum class LineCap { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin { Miter = 0, Round = 1, Bevel = 2 };
// CGInterpolationQuality numbers.
enum class InterpolationQuality { Default = 0, None = 1, Low = 2, High = 3, Medium = 4 };
// CGPathDrawingMode numbers.
enum class PathDrawingMode { Fill = 0, EOFill = 1, Stroke = 2, FillStroke = 3, EOFillStroke = 4 };
// CGGradientDrawingOptions bits.
enum GradientDrawingOptions : unsigned {
    GradientDrawsBeforeStartLocation = 1,
    GradientDrawsAfterEndLocation = 2,
};

// A colour gradient (CGGradient) in RGB: colours at locations 0 … 1.
class Gradient {
public:
    Gradient() = default;
    // Locations empty: spread evenly from 0 to 1 (CGGradientCreateWithColors with NULL).
    Gradient(std::vector<Color> colors, std::vector<double> locations = {});
    // CGGradientCreateWithColorComponents with an RGB space: count × 4 components.
    static Gradient withComponents(const double* rgba, const double* locations, std::size_t count);

    struct Stop {
        double location;
        double rgba[4];
    };
    const std::vector<Stop>& stops() const { return m_stops; }
    bool isEmpty() const { return m_stops.empty(); }

private:
    std::vector<Stop> m_stops;
};

// An 8-bit mask for clipToMask and drawImageMask.
//  - Kind::ImageMask is a Core Graphics image mask (CGImageMaskCreate): a sample of 0
//    paints, 255 masks out (with the default decode).
//  - Kind::Alpha is an alpha mask (a grey image or an alpha-only bitmap): 255 paints.
// Samples are copied on creation and shared between copies of the mask.
class ImageMask {
public:
    enum class Kind { ImageMask, Alpha };

    ImageMask() = default;
    // 8-bit samples, `bytesPerRow` apart (≥ width).
    static ImageMask create(int width, int height, const std::uint8_t* samples, int bytesPerRow, Kind kind);
    // Takes over width × height tightly packed samples without copying them.
    static ImageMask adopt(int width, int height, std::vector<std::uint8_t>&& samples, Kind kind);
    // 1-bit samples (most significant bit first), as CGImageMaskCreate with 1 bit per
    // component; a bit of 0 paints.
    static ImageMask fromBits(int width, int height, const std::uint8_t* bits, int bytesPerRow);
    // The alpha of an image's stored pixels (orientation ignored), as an alpha mask.
    static ImageMask fromImageAlpha(const Image& image);
    // The luminance of an image's stored pixels (unpremultiplied, over black), as an
    // alpha mask: how Core Graphics uses a grey image as a mask.
    static ImageMask fromImageGray(const Image& image);

    bool isNull() const { return !m_samples; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    Kind kind() const { return m_kind; }
    // Row-major samples, width bytes a row.
    const std::uint8_t* samples() const { return m_samples ? m_samples->data() : nullptr; }
    // How much a sample lets through (0 … 255): 255 − sample for an image mask.
    std::uint8_t coverageAt(int x, int y) const;

private:
    int m_width = 0;
    int m_height = 0;
    Kind m_kind = Kind::Alpha;
    std::shared_ptr<const std::vector<std::uint8_t>> m_samples;
};

class GraphicsContext {
public:
    enum class Format {
        BGRA8Premultiplied, // bitmap info 8194
        Alpha8,             // alpha only, one byte a pixel
    };

    // Over caller-owned bytes (kept alive by the caller for the context's life).
    // bytesPerRow: at least width × 4 (BGRA) or the Cairo stride for A8 (a multiple of
    // 4, see strideForWidth). An unusable geometry gives a context with isValid() false,
    // on which every call does nothing.
    GraphicsContext(std::uint8_t* data, int width, int height, int bytesPerRow,
                    Format format = Format::BGRA8Premultiplied);
    // Over an image's storage, which the context keeps alive.
    explicit GraphicsContext(std::shared_ptr<PixelStorage> pixels);
    // A context that owns zeroed bytes; nullptr when the size is unusable.
    static std::unique_ptr<GraphicsContext> create(int width, int height, Format format = Format::BGRA8Premultiplied);
    // The row length Cairo needs for a width (A8 rows are padded to 4 bytes).
    static int strideForWidth(int width, Format format);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    bool isValid() const;
    int width() const { return m_width; }
    int height() const { return m_height; }
    int bytesPerRow() const { return m_bytesPerRow; }
    Format format() const { return m_format; }
    std::uint32_t bitmapInfo() const { return m_format == Format::Alpha8 ? 7u : kBitmapInfo8194; }
    std::uint8_t* data() { return m_data; }
    const std::uint8_t* data() const { return m_data; }
    // The shared storage when the context was made over one (or owns one).
    const std::shared_ptr<PixelStorage>& pixels() const { return m_pixels; }

    // Finish pending Cairo work so the bytes are current.
    void flush();
    // Tell Cairo the bytes were written by hand.
    void markDirty();
    void markDirtyRect(int x, int y, int width, int height); // memory-row coordinates

    // CGBitmapContextCreateImage: an image of the current bytes (a copy, as there); an
    // alpha-only context gives black at its alpha.
    ImagePtr makeImage() const;
    // CGBitmapContextCreateImage of an alpha-only context, as an alpha mask.
    ImageMask makeAlphaMask() const;

    // --- graphics state ---
    void saveGState();
    void restoreGState();
    int gStateDepth() const;

    // --- current transformation ---
    void translateCTM(double tx, double ty);
    void scaleCTM(double sx, double sy);
    void rotateCTM(double radians);
    void concatCTM(const QTransform& transform);
    // The CTM in Core Graphics' device space (y up, origin bottom-left; identity in a
    // new bitmap context).
    QTransform getCTM() const;
    // Replaces the CTM (in the same space as getCTM).
    void setCTM(const QTransform& transform);
    // The space patterns and shadows are measured in: identity for a plain bitmap
    // context; an image context (UIGraphics) sets its flipped, scaled space here.
    QTransform baseCTM() const { return m_base; }
    void setBaseCTM(const QTransform& base);
    QPointF convertPointToDeviceSpace(const QPointF& p) const;
    QPointF convertPointToUserSpace(const QPointF& p) const;
    QRectF convertRectToDeviceSpace(const QRectF& r) const;
    QRectF convertRectToUserSpace(const QRectF& r) const;
    QSizeF convertSizeToDeviceSpace(const QSizeF& s) const;
    QSizeF convertSizeToUserSpace(const QSizeF& s) const;
    // The matrix from user space to memory pixels (x right, y down from the first row).
    QTransform userToPixelTransform() const;

    // --- drawing attributes ---
    void setBlendMode(int mode);
    void setBlendMode(BlendMode mode);
    BlendMode blendMode() const;
    void setAlpha(double alpha);
    double alpha() const;
    void setLineWidth(double width);
    double lineWidth() const;
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setMiterLimit(double limit);
    // CGContextSetLineDash: no lengths (or count 0) switches dashing off.
    void setLineDash(double phase, const std::vector<double>& lengths);
    void setShouldAntialias(bool on);
    void setAllowsAntialiasing(bool on);
    bool shouldAntialias() const;
    void setInterpolationQuality(InterpolationQuality quality);
    void setInterpolationQuality(int quality);
    InterpolationQuality interpolationQuality() const;
    void setFlatness(double flatness);
    // Font flags (kept for text drawing; no effect on shapes).
    void setShouldSmoothFonts(bool on);
    void setAllowsFontSmoothing(bool on);
    void setShouldSubpixelPositionFonts(bool on);
    void setAllowsFontSubpixelPositioning(bool on);
    void setShouldSubpixelQuantizeFonts(bool on);
    void setAllowsFontSubpixelQuantization(bool on);
    bool shouldSmoothFonts() const;

    // Colours. A pattern colour tiles its image, anchored at the origin of the base
    // space (the bottom-left of a bitmap context, the top-left of an image context)
    // and shifted by the pattern phase.
    void setFillColorWithColor(const Color& color);
    void setStrokeColorWithColor(const Color& color);
    // A null colour (std::nullopt) means opaque black, as a NULL CGColor does.
    void setFillColorWithColor(const std::optional<Color>& color);
    void setStrokeColorWithColor(const std::optional<Color>& color);
    void setRGBFillColor(double r, double g, double b, double a);
    void setRGBStrokeColor(double r, double g, double b, double a);
    void setGrayFillColor(double gray, double a);
    void setGrayStrokeColor(double gray, double a);
    Color fillColor() const;
    Color strokeColor() const;
    void setPatternPhase(const QSizeF& phase);

    // Shadows: offset and blur in base space (y up in a bitmap context); Core
    // Graphics' default colour (black, alpha 1/3) for setShadow; no colour or a blur
    // and offset of zero with a clear colour switches the shadow off.
    void setShadow(const QSizeF& offset, double blur);
    void setShadowWithColor(const QSizeF& offset, double blur, const std::optional<Color>& color);
    bool hasShadow() const;

    // --- the current path ---
    void beginPath();
    void moveToPoint(double x, double y);
    void addLineToPoint(double x, double y);
    void addQuadCurveToPoint(double cpx, double cpy, double x, double y);
    void addCurveToPoint(double cp1x, double cp1y, double cp2x, double cp2y, double x, double y);
    void addArc(double x, double y, double radius, double startAngle, double endAngle, int clockwise);
    void addArcToPoint(double x1, double y1, double x2, double y2, double radius);
    void addRect(const QRectF& rect);
    void addRects(const std::vector<QRectF>& rects);
    void addEllipseInRect(const QRectF& rect);
    void addLines(const std::vector<QPointF>& points);
    void addPath(const Path& path);
    void closePath();
    // CGContextReplacePathWithStrokedPath (approximated with Qt's path stroker).
    void replacePathWithStrokedPath();
    bool isPathEmpty() const;
    QPointF getPathCurrentPoint() const;
    // Bounding box of the current path in user space, control points included.
    QRectF getPathBoundingBox() const;
    bool pathContainsPoint(const QPointF& point, PathDrawingMode mode) const;
    // CGContextCopyPath: the current path in user space.
    Path copyPath() const;

    // --- painting (each consumes the current path as Core Graphics does) ---
    void fillPath();
    // Paints the fill colour through a coverage mask given in device pixels (A8 rows
    // of `stride` bytes, the stride Cairo needs for A8, placed at device (x, y)), as a
    // fill of a shape with that coverage would: with the state's alpha, blend mode,
    // clips and shadow. The bytes must stay valid during the call only. `boxes`, when
    // not empty, are device rectangles (they may overlap) outside which the coverage
    // counts as zero, whatever its bytes hold: only the pixels within them are
    // composited.
    void fillDeviceCoverage(int x, int y, int width, int height, const std::uint8_t* a8, int stride,
                            const std::vector<QRect>& boxes = {});
    void eoFillPath();
    void strokePath();
    void drawPath(PathDrawingMode mode);
    void fillRect(const QRectF& rect);
    void fillRects(const std::vector<QRectF>& rects);
    void strokeRect(const QRectF& rect);
    void strokeRectWithWidth(const QRectF& rect, double width);
    void fillEllipseInRect(const QRectF& rect);
    void strokeEllipseInRect(const QRectF& rect);
    // Pairs of points: one segment each.
    void strokeLineSegments(const std::vector<QPointF>& points);
    // CGContextClearRect: transparent pixels in the rectangle, whatever the blend mode.
    void clearRect(const QRectF& rect);

    // --- clipping (intersects; restoreGState undoes it) ---
    void clip();
    void eoClip();
    void clipToRect(const QRectF& rect);
    void clipToRects(const std::vector<QRectF>& rects);
    // CGContextClipToMask with an image: its alpha decides (255 paints). The image is
    // stretched over rect the Core Graphics way (first row at the top of rect).
    void clipToMask(const QRectF& rect, const Image& image);
    // With a mask: an image mask paints where its sample is 0, an alpha mask where 255.
    void clipToMask(const QRectF& rect, const ImageMask& mask);
    // The clip's bounding box in user space.
    QRectF getClipBoundingBox() const;

    // --- transparency layers ---
    // Drawing until the matching end goes to a transparent layer, which is then
    // composited with the alpha, blend mode, shadow and clips in force at the start.
    void beginTransparencyLayer();
    void beginTransparencyLayerWithRect(const QRectF& rect);
    void endTransparencyLayer();

    // --- gradients (fill the clip) ---
    void drawLinearGradient(const Gradient& gradient, const QPointF& start, const QPointF& end, unsigned options);
    void drawRadialGradient(const Gradient& gradient, const QPointF& startCenter, double startRadius,
                            const QPointF& endCenter, double endRadius, unsigned options);

    // --- images, the Core Graphics way (CGContextDrawImage) ---
    // The stored pixels stretched over rect, first row at the top (max y) of rect;
    // scale and orientation are ignored.
    void drawImage(const QRectF& rect, const Image& image);
    // CGContextDrawTiledImage: tiles of rect's size anchored at rect's origin, filling the clip.
    void drawTiledImage(const QRectF& rect, const Image& image);
    // An image mask drawn with the fill colour (CGContextDrawImage of a CGImageMask).
    void drawImageMask(const QRectF& rect, const ImageMask& mask);
    // CGContextDrawLayerInRect: another (BGRA) context's current bytes, the Core
    // Graphics way, without copying them.
    void drawLayerInRect(const QRectF& rect, GraphicsContext& layer);

    // --- images, the UIKit way (-[UIImage drawInRect:] and friends) ---
    // The picture upright in a y-down user space (its top at rect's min y), orientation
    // honoured, with the context's blend mode and alpha.
    void drawImageInRect(const Image& image, const QRectF& rect);
    // drawInRect:blendMode:alpha: (the mode and alpha hold for this call only).
    void drawImageInRect(const Image& image, const QRectF& rect, BlendMode mode, double alpha);
    void drawImageInRect(const Image& image, const QRectF& rect, int mode, double alpha);
    // drawAtPoint: (the image's size in points).
    void drawImageAtPoint(const Image& image, const QPointF& point);
    void drawImageAtPoint(const Image& image, const QPointF& point, BlendMode mode, double alpha);
    // drawAsPatternInRect:
    void drawImageAsPatternInRect(const Image& image, const QRectF& rect);

    // --- projective drawing (through QPainter on the same bytes) ---
    // Draws `image` (upright, the UIKit way, in its rectangle `rect` of a y-down space)
    // through `transform` (projective allowed), which maps that space into this
    // context's user space before the CTM. Blend mode, alpha, clips and shadow apply.
    void drawImageWithTransform(const Image& image, const QRectF& rect, const QTransform& transform);

    // The Cairo context, for code that needs more (the surface is in memory rows, the
    // matrix includes the bottom-left flip).
    cairo_t* cairo() const { return m_cr; }
    cairo_surface_t* surface() const { return m_surface; }

    struct State;
    struct Layer;

private:
    using PaintFn = std::function<void(cairo_t*, double alpha, bool coverage)>;
    void init(std::uint8_t* data, int width, int height, int bytesPerRow, Format format);
    State& cur();
    const State& cur() const;
    void applyAntialias();
    void appendContinuing(const Path& p);
    void setSource(cairo_t* c, const Color& color, double alpha) const;
    cairo_pattern_t* patternFor(const Image& image) const;
    QRect deviceBounds(double x0, double y0, double x1, double y1) const;
    QRect pixelRect(double minX, double minY, double maxX, double maxY) const;
    QRect clipDeviceBounds() const;
    bool clipIsRectangular() const;
    std::unique_ptr<graphics_internal::Scratch> renderScratch(const QRect& r, const PaintFn& paint, bool coverage) const;
    // Whether run() paints into a scratch bitmap first (mask clips, shadow, modes Cairo
    // does not bound as Core Graphics does, a partial alpha under copy or clear).
    bool paintsThroughScratch(double sourceAlpha) const;
    // A picture draw with the good filter split into row bands of `box` (device
    // pixels) on the workers; false when this context's state does not allow it
    // (nothing is drawn then).
    bool drawImageInBands(cairo_surface_t* source, const QTransform& pixelToUser, int pw, int ph, const QRect& box);
    // Paints through the shape with the state's alpha, blend mode, mask clips and shadow.
    void run(const PaintFn& paint, const std::function<QRect()>& bounds, double sourceAlpha);
    bool shadowActive() const;
    void shadowGeometry(double* ox, double* oy, double* sigma) const;
    int shadowExtent() const;
    std::unique_ptr<graphics_internal::Scratch> withShadow(std::unique_ptr<graphics_internal::Scratch> u) const;
    cairo_surface_t* target() const;
    std::unique_ptr<graphics_internal::Scratch> copyOfTarget(const QRect& r) const;
    void compositeScratch(std::unique_ptr<graphics_internal::Scratch> u,
                          std::unique_ptr<graphics_internal::Scratch> coverage, double alpha, bool shadow);
    static void plusDarker(const graphics_internal::Scratch& src, graphics_internal::Scratch& dst);
    void clipToCoverage(const QRectF& rect, std::unique_ptr<graphics_internal::Scratch> coverage);
    // Fills (with the even-odd or winding rule) or strokes the current path and clears it.
    void paintCurrentPath(bool stroke, bool evenOdd = false);
    void drawImageRaw(const Image& image, const QTransform& pixelToUser, bool tiled);
    // drawImageRaw's short way for an image that lands pixel for pixel on the target;
    // false (nothing drawn) for any other placement or state.
    bool drawPixelExact(cairo_surface_t* source, const QTransform& pixelToUser);
    // Clips a gradient's drawing to where it may reach (given whether it extends before
    // its start and after its end).
    using GradientLimit = std::function<void(cairo_t*, bool before, bool after)>;
    // Paints the gradient pattern `makePattern` gives over the clip, within `limit`;
    // `pad` extends its end colours beyond its ends.
    void drawGradient(const Gradient& gradient, unsigned options, const GradientLimit& limit,
                      const std::function<cairo_pattern_t*()>& makePattern, bool pad);
    static QTransform uikitTransform(const Image& image, const QRectF& rect);

    std::uint8_t* m_data = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_bytesPerRow = 0;
    Format m_format = Format::BGRA8Premultiplied;
    std::shared_ptr<PixelStorage> m_pixels;
    std::shared_ptr<std::uint8_t[]> m_ownedBlock;
    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
    QTransform m_base;
    std::vector<State> m_states; // back() is the current state
    std::vector<Layer> m_layers;
};

} // namespace inkora::platform
