/*
 * Shows a drawing as two pixel layers over a checkerboard and takes the strokes of the drawing
 * tools into the foreground layer. Tools report changed areas to drawToolDidUpdateRect, which
 * gathers them in m_changeBounds and, when asked, has drawTool draw into the foreground's context.
 * The end of a stroke goes through finishStroke, which hands the gathered area to the two-argument
 * drawToolDidFinish. While a tool is buffered, paintRegion draws its stroke over a scratch copy of
 * the foreground at each repaint. Drawing rows count from the top, whereas the foreground's bytes
 * hold the bottom row first.
 */
#include "canvas/PaintingViewUIKit.h"
#include "base/PremultipliedOver.h"

#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIGraphics.h"
#include "ui/ImageScrollView.h"
#include "tools/BaseDrawTool.h"
#include "tools/CalligraphyStrokeDrawTool.h"
#include "tools/CloneStampDrawTool.h"
#include "tools/EraserDrawTool.h"
#include "tools/EyeDropperDrawTool.h"
#include "tools/FillDrawTool.h"
#include "tools/PenDrawTool.h"
#include "tools/RecolorDrawTool.h"
#include "tools/SoftDrawTool.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace inkora {

namespace {

// The checkerboard shown under transparent pixels: 8-pixel squares of the drawing.
constexpr int kCheckerCell = 8;
// Both shades have alpha 255. Blending premultiplied layers over them keeps alpha at 255, which
// the plain copies at the end of paintRegion rely on.
constexpr std::uint32_t kCheckerLight = 0xffffffffu;
constexpr std::uint32_t kCheckerDark = 0xffd6d6d6u;

// Takes drawing coordinates, so the squares grow with the zoom: (9, 3) gives 1 + 0, odd, hence
// dark, and (0, 0) is light.
inline std::uint32_t checker(int x, int y)
{
    return (((x / kCheckerCell) + (y / kCheckerCell)) & 1) ? kCheckerDark : kCheckerLight;
}

#if defined(__SSE2__)
// over() on four pixels at once, the same rounding per channel.
inline __m128i over4(__m128i top, __m128i bottom)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i inv = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(top, 24));
    inv = _mm_or_si128(inv, _mm_slli_epi32(inv, 16)); // 255 − alpha in both 16-bit halves
    const __m128i round = _mm_set1_epi16(0x80);
    // Divides the product by 255 with rounding, without a division: 200 × 128 is 25600, plus 100
    // and 128 makes 25828, and the shift leaves 100. The largest sum, 65407 for 255 × 255, still
    // fits in 16 unsigned bits, so the shifts must be the logical ones.
    auto mul = [&](__m128i px, __m128i a) {
        __m128i t = _mm_mullo_epi16(px, a);
        t = _mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), round);
        return _mm_srli_epi16(t, 8);
    };
    // Widening the bytes to 16 bits leaves room for two pixels in a register, so pixels 0 and 1 go
    // here and 2 and 3 below. Each pixel's inverse alpha is doubled to cover its four channels.
    const __m128i lo = mul(_mm_unpacklo_epi8(bottom, zero), _mm_unpacklo_epi32(inv, inv));
    const __m128i hi = mul(_mm_unpackhi_epi8(bottom, zero), _mm_unpackhi_epi32(inv, inv));
    // The 32-bit addition carries nothing from one channel into the next as long as top is
    // premultiplied: a channel is then at most alpha, and the scaled bottom at most 255 − alpha.
    return _mm_add_epi32(top, _mm_packus_epi16(lo, hi));
}
#endif

} // namespace

PaintingViewUIKit::PaintingViewUIKit(const QRectF& frame, QWidget* parent)
    : QWidget(parent)
{
    // Qt erases nothing beneath an opaque widget, so painting has to replace the exposed pixels
    // itself; whatever it left out would show stale content.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    m_changeBounds = QRectF();
    setFrame(frame);
    // Tools are made after the object is complete enough to answer them (createDrawTools
    // is virtual; subclasses call it again only if they need other tools).
    PaintingViewUIKit::createDrawTools();
    createPinger();
}

PaintingViewUIKit::~PaintingViewUIKit()
{
    // The tools are shared and may outlive the view. Clearing their delegate keeps them from
    // calling into a destroyed object.
    for (auto& tool : m_allDrawTools)
        if (tool)
            tool->setDelegate(nullptr);
}

void PaintingViewUIKit::setFrame(const QRectF& frame)
{
    // m_boundsSize stays in drawing units and the widget gets the scaled size rounded up: 101 wide
    // at scale 0.5 becomes 51 pixels. Negative sizes count as 0.
    m_boundsSize = QSizeF(std::max(0.0, frame.width()), std::max(0.0, frame.height()));
    move(frame.topLeft().toPoint());
    resize(int(std::ceil(m_boundsSize.width() * m_scale)), int(std::ceil(m_boundsSize.height() * m_scale)));
}

void PaintingViewUIKit::setContentScale(double scale)
{
    // Written as a negation so that NaN is refused too, along with zero, negative and infinite
    // scales. An unchanged scale causes no resize or repaint.
    if (!(scale > 0) || !std::isfinite(scale) || scale == m_scale)
        return;
    m_scale = scale;
    resize(int(std::ceil(m_boundsSize.width() * m_scale)), int(std::ceil(m_boundsSize.height() * m_scale)));
    update();
}

void PaintingViewUIKit::createDrawTools()
{
    DrawToolDelegate* self = this;
    for (const ToolRow& row : toolTable())
        m_allDrawTools[std::size_t(row.canvasIndex)] = row.create(self);
    // The typed members share ownership with the generic tools. A cast gives null when the tool is
    // of another class, so a typed pointer has to be tested before use.
    m_penDrawTool = std::dynamic_pointer_cast<PenDrawTool>(drawToolFor(ToolNumber::Pen));
    m_eraserDrawTool = std::dynamic_pointer_cast<EraserDrawTool>(drawToolFor(ToolNumber::Eraser));
    m_eyeDropperDrawTool = std::dynamic_pointer_cast<EyeDropperDrawTool>(drawToolFor(ToolNumber::EyeDropper));
    m_fillDrawTool = std::dynamic_pointer_cast<FillDrawTool>(drawToolFor(ToolNumber::FloodFill));
    m_recolorDrawTool = std::dynamic_pointer_cast<RecolorDrawTool>(drawToolFor(ToolNumber::Recolor));
    m_softDrawTool = std::dynamic_pointer_cast<SoftDrawTool>(drawToolFor(ToolNumber::SoftBrush));
    m_calligraphyPenDrawTool =
        std::dynamic_pointer_cast<CalligraphyStrokeDrawTool>(drawToolFor(ToolNumber::CalligraphyPen));
    m_currentDrawTool = m_penDrawTool;
}

std::shared_ptr<BaseDrawTool> PaintingViewUIKit::toolAtIndex(int index) const
{
    if (index < 0 || index >= int(m_allDrawTools.size()))
        return nullptr;
    return m_allDrawTools[std::size_t(index)];
}

void PaintingViewUIKit::setForeground(const MutableUIImagePtr& image)
{
    // The image is shared with the caller, and drawTool draws straight into it, so finished
    // strokes appear in the caller's image as well.
    m_foreground = image;
    if (m_foreground) {
        refreshRect();
        handleBackgroundOnTop();
    } else {
        update();
    }
}

void PaintingViewUIKit::setBackground(const MutableUIImagePtr& image)
{
    // Unlike the foreground, the background is held through an image object of the view's own.
    m_background = image ? image->shallowCopy() : nullptr;
    if (m_background) {
        refreshBackgroundRect();
        handleBackgroundOnTop();
    } else {
        update();
    }
}

void PaintingViewUIKit::refreshRect()
{
    update();
}

void PaintingViewUIKit::refreshRect(const QRectF& rect)
{
    const QRect r = widgetRectForBounds(rect);
    if (!r.isEmpty())
        update(r);
}

void PaintingViewUIKit::refreshBackgroundRect()
{
    update();
}

void PaintingViewUIKit::setBackgroundOnTop(bool onTop)
{
    if (onTop == m_backgroundOnTop)
        return;
    m_backgroundOnTop = onTop;
    handleBackgroundOnTop();
}

void PaintingViewUIKit::hideDrawingViews()
{
    // paintRegion then treats both layers as absent and only the checkerboard shows; the images
    // themselves are kept.
    m_layersHidden = true;
    update();
}

void PaintingViewUIKit::showDrawingViews()
{
    m_layersHidden = false;
    update();
}

QRect PaintingViewUIKit::widgetRectForBounds(const QRectF& r) const
{
    if (!platform::isValidRect(r))
        return {};
    const double s = m_scale;
    // Edges move outwards so that partly covered screen pixels are repainted too: at scale 0.5,
    // drawing columns 3 to 6 become 1.5 to 3 and widen to 1 to 3. A rectangle wholly outside the
    // widget gives an empty result.
    const double x0 = std::floor(r.left() * s), y0 = std::floor(r.top() * s);
    const double x1 = std::ceil(r.right() * s), y1 = std::ceil(r.bottom() * s);
    const QRectF w(x0, y0, x1 - x0, y1 - y0);
    if (!platform::isValidRect(w.intersected(QRectF(QPointF(0, 0), QSizeF(width(), height())))))
        return {};
    return w.toAlignedRect().intersected(rect());
}

void PaintingViewUIKit::setCurrentDrawTool(const std::shared_ptr<BaseDrawTool>& tool)
{
    const auto clone = cloneStampDrawTool();
    if (clone && m_currentDrawTool == clone && tool == clone) {
        // The clone stamp keeps its source point; only its size follows the settings.
        if (auto* c = dynamic_cast<CloneStampDrawTool*>(clone.get()))
            c->updateSize();
        return;
    }
    // The old tool drops its state even when the same tool is chosen again, the clone stamp aside.
    // A null argument resets the current tool but leaves it selected; clearCurrentDrawTool is the
    // way to have none.
    if (m_currentDrawTool)
        m_currentDrawTool->reset();
    if (tool)
        m_currentDrawTool = tool;
}

void PaintingViewUIKit::clearCurrentDrawTool()
{
    // The first reset acts on the tool, the second on the pointer. The tool itself lives on in
    // m_allDrawTools if it came from there.
    if (m_currentDrawTool)
        m_currentDrawTool->reset();
    m_currentDrawTool.reset();
}

void PaintingViewUIKit::drawTool(BaseDrawTool& tool)
{
    // A temporary tool never reaches the foreground's pixels by this path; it shows only through
    // the live drawing of paintRegion while it is buffered.
    if (tool.isTemporary() || !m_foreground)
        return;
    if (m_flushing)
        return; // a tool that asks for another flush from inside its drawing is drawn already
    platform::GraphicsContext& ctx = m_foreground->getContext();
    m_flushing = true;
    ctx.saveGState();
    {
        // The inner block pops the pushed context before the graphics state is restored, so the
        // two are undone in the reverse of the order they were set up.
        platform::UIGraphics::PushContext pushed(&ctx);
        tool.drawToContext(ctx);
    }
    ctx.restoreGState();
    ctx.flush();
    m_flushing = false;
    // A tool that finished from inside its own drawing (the fill tool does) has its
    // finish handled now that the context is back as it was.
    std::vector<BaseDrawTool*> finished;
    // The list is emptied before it is worked through, because finishStroke can call drawTool
    // again, and that nested call swaps out the same member.
    finished.swap(m_finishedDuringFlush);
    for (BaseDrawTool* t : finished)
        finishStroke(*t);
}

void PaintingViewUIKit::drawToolDidFinish(BaseDrawTool&, const QRectF&) {}

QSizeF PaintingViewUIKit::size() const
{
    return m_foreground ? QSizeF(m_foreground->width(), m_foreground->height()) : QSizeF(0, 0);
}

void PaintingViewUIKit::drawToolDidUpdateRect(BaseDrawTool& tool, const QRectF& rect, bool shouldFlush)
{
    // A change wholly outside the drawing leaves r invalid: it is neither gathered nor repainted,
    // though a requested flush still happens.
    const QRectF r = wholePixelsOfChange(rect);
    if (platform::isValidRect(r)) {
        // Invalid bounds mean that this stroke has changed nothing yet, so the first rectangle
        // replaces them. Later ones extend them: columns 10 to 15 and then 20 to 25 make 10 to 25.
        if (platform::isValidRect(m_changeBounds))
            m_changeBounds = platform::rectUnion(m_changeBounds, r);
        else
            m_changeBounds = r;
    }
    // Comes after the gathering because a tool may finish inside its own drawing. drawTool then
    // runs finishStroke before returning, and that hands on m_changeBounds, which must already
    // include this rectangle.
    if (shouldFlush)
        drawTool(tool);
    if (platform::isValidRect(r))
        refreshRect(r);
}

QRectF PaintingViewUIKit::wholePixelsOfChange(const QRectF& rect) const
{
    // A tool's rectangle covers every pixel it touched, partly touched ones too:
    // widen it to whole pixels (never cut it), so that the undo record, the kept copy
    // of the layer and the repaint all hold the last partly painted column and row.
    // An invalid rectangle stands for the whole drawing.
    const QRectF whole = bounds();
    if (!platform::isValidRect(rect))
        return whole;
    // Columns 2.3 to 7.1, for example, become 2 to 8, and the result is then limited to the
    // drawing.
    const double x0 = std::floor(rect.left()), y0 = std::floor(rect.top());
    const double x1 = std::ceil(rect.right()), y1 = std::ceil(rect.bottom());
    const QRectF r = QRectF(x0, y0, x1 - x0, y1 - y0).intersected(whole);
    // Empty here means that no pixel of the drawing changed, whereas an invalid input has already
    // returned the whole drawing.
    return platform::isValidRect(r) ? r : QRectF();
}

void PaintingViewUIKit::drawToolDidFinish(BaseDrawTool& tool)
{
    // While the tool is still drawing, the context holds its pushed state, so the finish is only
    // noted, once per tool, and drawTool handles it after restoring the context.
    if (m_flushing) {
        if (std::find(m_finishedDuringFlush.begin(), m_finishedDuringFlush.end(), &tool) == m_finishedDuringFlush.end())
            m_finishedDuringFlush.push_back(&tool);
        return;
    }
    finishStroke(tool);
}

void PaintingViewUIKit::finishStroke(BaseDrawTool& tool)
{
    if (std::find(m_finishing.begin(), m_finishing.end(), &tool) != m_finishing.end())
        return; // a finish reported again while this one is being handled
    m_finishing.push_back(&tool);
    // Takes the tool off the list on each way out, exceptions included. Finishes of other tools
    // may nest within this one, and since they end first, the last entry is the right one to
    // remove.
    struct Done {
        std::vector<BaseDrawTool*>& list;
        ~Done() { list.pop_back(); }
    } done{m_finishing};
    // The stroke goes into the foreground before the buffered flag drops. Dropping the flag
    // without drawing would lose the stroke, and keeping it would paint the stroke a second time
    // over itself, making translucent colour denser. A temporary tool is skipped by drawTool and
    // stays buffered.
    if (tool.isBuffered()) {
        drawTool(tool);
        tool.setIsBuffered(tool.isTemporary());
        refreshRect(m_changeBounds);
    }
    if (!tool.isTemporary()) {
        // Copied and cleared before the call, so that changes made while the finish is handled
        // start a new area. For a temporary tool the area goes on growing.
        const QRectF changed = m_changeBounds;
        m_changeBounds = QRectF();
        drawToolDidFinish(tool, changed);
    }
}

std::uint8_t* PaintingViewUIKit::pixelAtX(int x, int y)
{
    const MutableUIImagePtr& top = m_backgroundOnTop ? m_background : m_foreground;
    const MutableUIImagePtr& other = m_backgroundOnTop ? m_foreground : m_background;
    if (!top)
        return other ? other->getPixelAt(x, y) : nullptr;
    // The lower layer answers only where the top pixel has alpha 0. A half-transparent top pixel
    // is returned as it is, unblended, and a null from the top layer is passed on without asking
    // the other.
    std::uint8_t* p = top->getPixelAt(x, y);
    if (p && p[3] == 0 && other)
        return other->getPixelAt(x, y);
    return p;
}

platform::ImageMask PaintingViewUIKit::newMaskFromPoint(QPointF point, double tolerance, bool colorReplace,
                                                         QRectF* rect, bool alphaOnly)
{
    // Without a foreground the mask is empty and *rect is left unwritten.
    if (!m_foreground)
        return {};
    return m_foreground->newMaskFromPoint(point, tolerance, colorReplace, rect, alphaOnly);
}

platform::GraphicsContext* PaintingViewUIKit::getContext()
{
    return m_foreground ? &m_foreground->getContext() : nullptr;
}

double PaintingViewUIKit::zoomScaleForDrawTool(BaseDrawTool&)
{
    // The nearest enclosing scroll view decides; a view outside any scroll view counts as
    // unzoomed.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<ImageScrollView*>(w))
            return adjustSizeWithZoomScale() ? scroll->zoomScale() : scroll->fitScale();
    }
    return 1.0;
}

// ---------------------------------------------------------------------------
// Painting

const std::uint8_t* PaintingViewUIKit::liveForegroundRows(const QRect& d)
{
    const int w = d.width(), h = d.height();
    const std::size_t bpl = std::size_t(w) * 4;
    m_scratch.resize(bpl * std::size_t(h));
    const int H = m_foreground->height();
    const std::uint8_t* src = m_foreground->rawData();
    const std::size_t srcBpl = std::size_t(m_foreground->bytesPerRow());
    // Turns the rows over while copying: in a foreground 100 high, drawing row 0 is stored as row
    // 99. There is no range check, so d must lie within the foreground; the caller clamps it to
    // the drawing and has checked the layer's size.
    for (int i = 0; i < h; ++i)
        std::memcpy(m_scratch.data() + std::size_t(i) * bpl,
                    src + std::size_t(H - 1 - (d.y() + i)) * srcBpl + std::size_t(d.x()) * 4, bpl);
    // The context writes into m_scratch, so a stroke can be redrawn at each repaint without
    // touching the foreground. If the context is invalid, the plain copy is returned. The result
    // holds until the next call, which reuses the buffer.
    platform::GraphicsContext ctx(m_scratch.data(), w, h, int(bpl));
    if (ctx.isValid()) {
        // User space of the whole drawing, placed so that this piece lands here (rows
        // top-down, as shown).
        const QTransform t(1, 0, 0, -1, -d.x(), h + d.y());
        // For a piece at (40, 20) that is 10 rows high, t takes drawing point (40, 20) to (0, 10)
        // and (40, 30) to (0, 0).
        ctx.setBaseCTM(t);
        ctx.setCTM(t);
        ctx.saveGState();
        platform::UIGraphics::PushContext pushed(&ctx);
        m_currentDrawTool->drawToContext(ctx);
        ctx.restoreGState();
        ctx.flush();
    }
    return m_scratch.data();
}

void PaintingViewUIKit::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    QRegion region = event->region();
    const QRegion covered = coveredByChildren();
    // Areas hidden by child widgets are taken out first, which saves composing pixels that would
    // be covered anyway.
    if (!covered.isEmpty())
        region -= covered;
    for (const QRect& r : region)
        paintRegion(painter, r);
}

std::uint32_t* PaintingViewUIKit::directTarget(QPainter& painter, const QRect& e)
{
    QPaintEngine* engine = painter.paintEngine();
    // Writing bytes directly bypasses the painter, so its clip and opacity would be ignored. Such
    // a painter gets null, and paintRegion falls back to drawImage.
    if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping() || painter.opacity() != 1.0)
        return nullptr;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    const auto* image = static_cast<const QImage*>(device);
    const QImage::Format f = image->format();
    // The shown pixels are opaque: the same bytes in each of these formats.
    if (f != QImage::Format_ARGB32_Premultiplied && f != QImage::Format_ARGB32 && f != QImage::Format_RGB32)
        return nullptr;
    const QTransform t = painter.deviceTransform();
    // Only a shift by whole pixels maps one composed pixel to one image pixel: an offset of 12
    // passes, 12.5 or a scaling does not.
    if (t.type() > QTransform::TxTranslate || image->devicePixelRatio() != 1.0 || t.dx() != std::floor(t.dx()) ||
        t.dy() != std::floor(t.dy()))
        return nullptr;
    const QRect target = e.translated(int(t.dx()), int(t.dy()));
    if (!image->rect().contains(target))
        return nullptr;
    // The engine paints into these very bytes (the image is not shared while painted).
    auto* bits = const_cast<uchar*>(image->constBits());
    return reinterpret_cast<std::uint32_t*>(bits + std::ptrdiff_t(target.y()) * image->bytesPerLine()) + target.x();
}

void PaintingViewUIKit::paintRegion(QPainter& painter, const QRect& exposed)
{
    const QRect e = exposed.intersected(rect());
    if (e.isEmpty())
        return;
    const int W = int(m_boundsSize.width()), H = int(m_boundsSize.height());
    if (W <= 0 || H <= 0)
        return;
    const double s = m_scale;
    // Samples at the centre of the screen pixel: at scale 2, pixel 5 gives 5.5 / 2 = 2.75, so
    // column 2. The clamp catches the rounded-up widget edge: 101 columns at scale 0.5 fill 51
    // pixels, and pixel 50 would give 101, one past the last column.
    auto docX = [&](int px) { return std::clamp(int(std::floor((px + 0.5) / s)), 0, W - 1); };
    auto docY = [&](int py) { return std::clamp(int(std::floor((py + 0.5) / s)), 0, H - 1); };

    const int ow = e.width(), oh = e.height();
    // When the painter draws unscaled into an image of our pixel layout (the backing
    // store, a grab), the rows are composed straight into its bytes; else into m_out,
    // copied over afterwards. Every pixel is replaced either way.
    std::uint32_t* direct = directTarget(painter, e);
    std::ptrdiff_t directStride = 0;
    if (direct) {
        directStride = static_cast<const QImage*>(painter.paintEngine()->paintDevice())->bytesPerLine() / 4;
    } else if (m_out.width() < ow || m_out.height() < oh) {
        // Grows in either direction and never shrinks, so repaints of changing sizes seldom
        // allocate. It may thus be larger than the exposed area.
        m_out = QImage(std::max(ow, m_out.width()), std::max(oh, m_out.height()), QImage::Format_ARGB32_Premultiplied);
    }
    m_columns.resize(std::size_t(ow));
    for (int i = 0; i < ow; ++i)
        m_columns[std::size_t(i)] = docX(e.left() + i);

    const MutableUIImagePtr& fg = m_foreground;
    const MutableUIImagePtr& bg = m_background;
    const bool showLayers = !m_layersHidden;
    // A layer smaller than the drawing is left out altogether, because the loops below index its
    // rows and columns without further checks.
    const bool fgOk = showLayers && fg && fg->width() >= W && fg->height() >= H;
    const bool bgOk = showLayers && bg && bg->width() >= W && bg->height() >= H;

    // The live stroke of a buffered tool is drawn over a copy of the exposed rows.
    const std::uint8_t* live = nullptr;
    QRect liveRect;
    if (fgOk && m_currentDrawTool && m_currentDrawTool->isBuffered()) {
        // Columns never decrease from left to right, so the first and last entries bound the
        // drawing pixels needed.
        const int x0 = m_columns.front(), x1 = m_columns.back();
        const int y0 = docY(e.top()), y1 = docY(e.bottom());
        liveRect = QRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
        live = liveForegroundRows(liveRect);
    }
    const std::size_t fgBpl = fgOk ? std::size_t(fg->bytesPerRow()) : 0;
    const std::size_t bgBpl = bgOk ? std::size_t(bg->bytesPerRow()) : 0;
    const bool identityColumns = s == 1.0;

    for (int j = 0; j < oh; ++j) {
        const int y = docY(e.top() + j);
        auto* out = direct ? direct + std::ptrdiff_t(j) * directStride : reinterpret_cast<std::uint32_t*>(m_out.scanLine(j));
        const std::uint32_t* fgRow = nullptr;
        int fgOffset = 0;
        if (live) {
            // The scratch copy runs top-down and starts at the exposed corner, so both its row and
            // its column are taken relative to liveRect.
            fgRow = reinterpret_cast<const std::uint32_t*>(live + std::size_t(y - liveRect.y()) * liveRect.width() * 4);
            fgOffset = liveRect.x();
        } else if (fgOk) {
            // Counted from the bottom, unlike the background row below, which is read from the
            // top.
            fgRow = reinterpret_cast<const std::uint32_t*>(fg->rawData() + std::size_t(fg->height() - 1 - y) * fgBpl);
        }
        const std::uint32_t* bgRow =
            bgOk ? reinterpret_cast<const std::uint32_t*>(bg->rawData() + std::size_t(y) * bgBpl) : nullptr;
        const std::uint32_t* topRow = m_backgroundOnTop ? bgRow : fgRow;
        const std::uint32_t* bottomRow = m_backgroundOnTop ? fgRow : bgRow;
        // The offset travels with the foreground whichever way the layers are stacked, since only
        // its scratch copy can start at a column other than 0.
        const int topOffset = m_backgroundOnTop ? 0 : fgOffset;
        const int bottomOffset = m_backgroundOnTop ? fgOffset : 0;
        const int cy = y / kCheckerCell;
        if (identityColumns) {
            const int x0 = m_columns.front();
            int i = 0;
#if defined(__SSE2__)
            // Four pixels at a time: the checkerboard, then the layers over it. Four
            // opaque pixels hide what lies under them, and four zero pixels add nothing
            // (the blend gives the same bytes), so those skip the blend.
            const __m128i alphaBits = _mm_set1_epi32(int(0xFF000000u));
            const __m128i zero = _mm_setzero_si128();
            auto opaque = [&](__m128i v) {
                return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, alphaBits), alphaBits)) == 0xFFFF;
            };
            for (; i + 4 <= ow; i += 4) {
                const int x = x0 + i;
                __m128i c;
                const __m128i b =
                    bottomRow ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottomRow + (x - bottomOffset)))
                              : zero;
                if (bottomRow && opaque(b)) {
                    c = b;
                } else {
                    alignas(16) std::uint32_t cells[4];
                    for (int k = 0; k < 4; ++k)
                        cells[k] = (((x + k) / kCheckerCell + cy) & 1) ? kCheckerDark : kCheckerLight;
                    c = _mm_load_si128(reinterpret_cast<const __m128i*>(cells));
                    if (bottomRow)
                        c = over4(b, c);
                }
                if (topRow) {
                    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(topRow + (x - topOffset)));
                    if (opaque(t))
                        c = t;
                    else if (_mm_movemask_epi8(_mm_cmpeq_epi32(t, zero)) != 0xFFFF)
                        c = over4(t, c);
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), c);
            }
#endif
            // Takes the pixels left over from the groups of four, so the last 2 of 10, or the
            // whole row where SSE2 is absent.
            for (; i < ow; ++i) {
                const int x = x0 + i;
                std::uint32_t c = ((x / kCheckerCell + cy) & 1) ? kCheckerDark : kCheckerLight;
                if (bottomRow)
                    c = over(bottomRow[x - bottomOffset], c);
                if (topRow)
                    c = over(topRow[x - topOffset], c);
                out[i] = c;
            }
        } else if (j > 0 && y == docY(e.top() + j - 1)) {
            // Zoomed in: the same drawing row as the screen row above.
            const std::uint32_t* above =
                direct ? out - directStride : reinterpret_cast<const std::uint32_t*>(m_out.scanLine(j - 1));
            // At scale 3, screen rows 3, 4 and 5 all show drawing row 1, so the first is composed
            // and the other two are copied. This needs the rows to be done in order.
            std::memcpy(out, above, std::size_t(ow) * 4);
        } else {
            // An opaque bottom pixel hides the checkerboard and a clear top pixel adds
            // nothing: both skip their blend, which would give the same bytes.
            const int* columns = m_columns.data();
            for (int i = 0; i < ow; ++i) {
                const int x = columns[i];
                const std::uint32_t b = bottomRow ? bottomRow[x - bottomOffset] : 0;
                std::uint32_t c = (b >> 24) == 255 ? b : over(b, checker(x, y));
                if (topRow) {
                    // The whole pixel is tested, not just its alpha: a clear premultiplied pixel
                    // has all four bytes 0.
                    const std::uint32_t t = topRow[x - topOffset];
                    if (t)
                        c = over(t, c);
                }
                out[i] = c;
            }
        }
    }
    if (direct)
        return;
    // Every pixel shown is opaque (the checkerboard lies under everything), so copying
    // the rows gives what blending them would, at the cost of a copy.
    const QPainter::CompositionMode mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Only the part just composed is copied, as m_out can be larger. The mode is put back
    // afterwards because paintEvent uses the same painter for its next rectangle.
    painter.drawImage(e.topLeft(), m_out, QRect(0, 0, ow, oh));
    painter.setCompositionMode(mode);
}

} // namespace inkora
