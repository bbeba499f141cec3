/*
 * Draws text with an outline, a stacked 3D extrusion, a shadow and a gradient shine, over a
 * background with an optional border. A change to the text, font or effects goes through
 * resetTimer, which marks the cached image stale and fits the font at once or, with an update
 * delay, after the last change; until then a plain fill is drawn. paintEvent rebuilds the cache
 * through renderedImage and render, which calls drawTextInRect for the text passes. Sizes come
 * from bounds, which handleScaling can enlarge beyond the widget's own.
 */
#include "ui/OutlineLabel.h"

#include "settings/AppearanceProxies.h"

#include "ui/GlyphCoverage.h"

#include "base/MutableUIImage.h"
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIGraphics.h"
#include "base/DeviceHardware.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace inkora {

using platform::Color;
using platform::GraphicsContext;

namespace {

constexpr double kMaxCoordinate = 2147483646.0;
// The largest bitmap a label renders into (pixels), so that an absurd frame fails
// quietly instead of exhausting memory.
constexpr double kMaxRenderPixels = 16384.0 * 16384.0;

std::optional<Color>& proxyTextColor()
{
    return appearanceProxies().outlineLabelTextColor;
}
std::optional<Color>& proxyShadowColor()
{
    return appearanceProxies().outlineLabelShadowColor;
}

bool usable(const QRectF& r)
{
    const double v[4] = {r.x(), r.y(), r.width(), r.height()};
    for (double d : v)
        if (!std::isfinite(d) || d > kMaxCoordinate)
            return false;
    return r.width() > 0 && r.height() > 0;
}

double alphaOf(const std::optional<Color>& c)
{
    return c ? c->alpha() : 0.0;
}

bool isClear(const std::optional<Color>& c)
{
    return !c || *c == Color::clearColor();
}

// NaN never equals itself, so a stored NaN would defeat the setters' equality test and schedule a
// redraw on every call.
double finiteOr(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
}

// Grows outwards to whole numbers: a span from 0.3 to 10.2 becomes 0 to 11, so nothing at the
// edges is cut.
QRectF integral(const QRectF& r)
{
    const double x0 = std::floor(r.left()), y0 = std::floor(r.top());
    const double x1 = std::ceil(r.right()), y1 = std::ceil(r.bottom());
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

} // namespace

// --- construction ---

OutlineLabel::OutlineLabel(QWidget* parent) : QWidget(parent)
{
    init();
}

OutlineLabel::OutlineLabel(const QRectF& frame, QWidget* parent) : QWidget(parent)
{
    init();
    setFrame(frame);
}

OutlineLabel::~OutlineLabel()
{
    // Invalidates a pending timer: its callback checks the generation through a
    // guarded pointer.
    ++m_timerGeneration;
}

// Assigns the members directly instead of calling the setters, so no timer starts and no font is
// fitted during construction. The appearance colours are copied at this point, and only where the
// label has none, so changing them later leaves existing labels as they are.
void OutlineLabel::init()
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    m_font = OutlineTextLayout::fontWithPointSize(QWidget::font(), 17);
    m_backgroundColor = Color::clearColor();
    m_borderColor = Color::clearColor();
    m_shadowAmount = 1;
    m_shadowOutline = true;
    m_textAlpha = 1;
    m_backgroundAlpha = 1;
    m_outlineFlatness = 1;
    m_fillFlatness = 1;
    m_drawsAsynchronously = true;
    if (!m_textColor && proxyTextColor())
        m_textColor = proxyTextColor();
    if (!m_shadowColor && proxyShadowColor())
        m_shadowColor = proxyShadowColor();
}

void OutlineLabel::setTextColorForAppearanceProxy(const OptColor& color)
{
    proxyTextColor() = color;
}

void OutlineLabel::setShadowColorForAppearanceProxy(const OptColor& color)
{
    proxyShadowColor() = color;
}

std::optional<Color> OutlineLabel::textColorForAppearanceProxy()
{
    return proxyTextColor();
}

std::optional<Color> OutlineLabel::shadowColorForAppearanceProxy()
{
    return proxyShadowColor();
}

// --- setters: an equal value does nothing; a change schedules the redraw ---

#define INKORA_SET_AND_RESET(member, value)                                                                        \
    do {                                                                                                           \
        if (member == (value))                                                                                     \
            return;                                                                                                \
        member = (value);                                                                                          \
        resetTimer();                                                                                              \
    } while (0)

// INKORA_SET_AND_RESET returns from the setter itself when the value is equal, so a statement
// placed after it would run only on a change.
void OutlineLabel::setText(const QString& text)
{
    INKORA_SET_AND_RESET(m_text, text);
}

void OutlineLabel::setFont(const QFont& font)
{
    const QFont f = OutlineTextLayout::unhinted(font);
    if (f == m_font && m_lastFont && *m_lastFont == f)
        return;
    // The requested font is kept apart from m_font, which fitting may have shrunk. With 20
    // requested and 14 installed, a request for 14 records 14 as the new starting size and needs
    // no redraw, because the label already draws with it.
    m_lastFont = f;
    if (f == m_font)
        return;
    setFontBase(f);
    resetTimer();
}

// Installs a font for the fitting loops and leaves m_lastFont and the timer alone. Going through
// setFont instead would call resetTimer, which fits the font again and would recurse.
void OutlineLabel::setFontBase(const QFont& font)
{
    m_font = OutlineTextLayout::unhinted(font);
    requestRedraw();
}

void OutlineLabel::setTextColor(const OptColor& color)
{
    INKORA_SET_AND_RESET(m_textColor, color);
}

void OutlineLabel::setShadowColor(const OptColor& color)
{
    INKORA_SET_AND_RESET(m_shadowColor, color);
}

void OutlineLabel::setShadowOffset(const QSizeF& offset)
{
    INKORA_SET_AND_RESET(m_shadowOffset, offset);
}

void OutlineLabel::setTextAlignment(int alignment)
{
    INKORA_SET_AND_RESET(m_textAlignment, alignment);
}

void OutlineLabel::setLineBreakMode(int mode)
{
    INKORA_SET_AND_RESET(m_lineBreakMode, mode);
}

void OutlineLabel::setNumberOfLines(qint64 lines)
{
    INKORA_SET_AND_RESET(m_numberOfLines, std::max<qint64>(0, lines));
}

void OutlineLabel::setContentMode(int mode)
{
    if (m_contentMode == mode)
        return;
    m_contentMode = mode;
    requestRedraw();
}

void OutlineLabel::setHidden(bool hidden)
{
    // Applied even when m_hidden is equal, because setVisible may have changed the widget without
    // touching m_hidden.
    QWidget::setVisible(!hidden);
    if (m_hidden == hidden)
        return;
    m_hidden = hidden;
    resetTimer();
}

void OutlineLabel::setVisible(bool visible)
{
    // Only the widget: an overlay hides the label it carries as a child and draws
    // it through its own transform, and the text must still be drawn then.
    QWidget::setVisible(visible);
}

void OutlineLabel::setUpdateDelay(double seconds)
{
    INKORA_SET_AND_RESET(m_updateDelay, finiteOr(seconds, 0));
}

void OutlineLabel::setOutlineColor(const OptColor& color)
{
    INKORA_SET_AND_RESET(m_outlineColor, color);
}

void OutlineLabel::setOutlineSize(double size)
{
    INKORA_SET_AND_RESET(m_outlineSize, finiteOr(size, 0));
}

void OutlineLabel::setThreeDColor(const OptColor& color)
{
    INKORA_SET_AND_RESET(m_threeDColor, color);
}

void OutlineLabel::setThreeDSize(std::int64_t size)
{
    INKORA_SET_AND_RESET(m_threeDSize, size);
}

void OutlineLabel::setShadowAmount(double amount)
{
    INKORA_SET_AND_RESET(m_shadowAmount, finiteOr(amount, 0));
}

void OutlineLabel::setTextAlpha(double alpha)
{
    INKORA_SET_AND_RESET(m_textAlpha, std::clamp(finiteOr(alpha, 1), 0.0, 1.0));
}

void OutlineLabel::setShadowOutline(bool on)
{
    INKORA_SET_AND_RESET(m_shadowOutline, on);
}

void OutlineLabel::setShine(bool on)
{
    INKORA_SET_AND_RESET(m_shine, on);
}

void OutlineLabel::setAdjustFontSizeSmallerToFitFrame(bool on)
{
    INKORA_SET_AND_RESET(m_adjustSmaller, on);
}

void OutlineLabel::setAdjustFontSizeBiggerToFitFrame(bool on)
{
    INKORA_SET_AND_RESET(m_adjustBigger, on);
}

#undef INKORA_SET_AND_RESET

void OutlineLabel::setFillFlatness(double flatness)
{
    // 1 is the finest setting, and fillText compares with exactly 1 to choose the cached glyph
    // coverage, so smaller values are raised to it.
    m_fillFlatness = std::max(finiteOr(flatness, 1), 1.0);
}

void OutlineLabel::setOutlineFlatness(double flatness)
{
    m_outlineFlatness = std::max(finiteOr(flatness, 1), 1.0);
}

void OutlineLabel::setCornerRadius(double radius)
{
    m_cornerRadius = std::max(0.0, finiteOr(radius, 0));
    m_clipsToBounds = m_cornerRadius > 0;
    requestRedraw();
}

void OutlineLabel::setBorderWidth(double width)
{
    m_borderWidth = std::max(0.0, finiteOr(width, 0));
    requestRedraw();
}

void OutlineLabel::setBorderColor(const OptColor& color)
{
    // The layer repaints itself; only the text passes wait for the timer.
    if (alphaOf(color) == 0)
        m_borderColor = Color::clearColor();
    else
        m_borderColor = color->withAlphaComponent(m_backgroundAlpha);
    requestRedraw();
}

// The colour's own alpha only tells clear from visible; what is stored carries the background
// alpha. A colour with alpha 0.3 on a label at background alpha 1 is therefore stored opaque.
void OutlineLabel::setBackgroundColor(const OptColor& color)
{
    if (alphaOf(color) == 0)
        m_backgroundColor = Color::clearColor();
    else
        m_backgroundColor = color->withAlphaComponent(m_backgroundAlpha);
    requestRedraw();
}

void OutlineLabel::setBackgroundAlpha(double alpha)
{
    m_backgroundAlpha = std::clamp(finiteOr(alpha, 1), 0.0, 1.0);
    if (!isClear(m_backgroundColor))
        m_backgroundColor = m_backgroundColor->withAlphaComponent(m_backgroundAlpha);
    if (!isClear(m_borderColor))
        m_borderColor = m_borderColor->withAlphaComponent(m_backgroundAlpha);
    resetTimer();
}

// --- redraw scheduling ---

void OutlineLabel::requestRedraw()
{
    m_cacheDirty = true;
    update();
}

void OutlineLabel::resetTimer()
{
    if (m_updateDelay > 0) {
        // Each change raises the generation, so only the callback of the last one matches. With a
        // delay of 0.3 seconds and changes at 0, 0.1 and 0.2, the callbacks at 0.3 and 0.4 do
        // nothing and the one at 0.5 finishes the update.
        const quint64 generation = ++m_timerGeneration;
        QPointer<OutlineLabel> self(this);
        platform::Dispatch::mainAfter(m_updateDelay, [self, generation] {
            if (self && self->m_timerGeneration == generation)
                self->timerFired();
        });
        m_waitingForTimer = true;
        // Shows the quick form at once (the platform's label redraws for any change).
        requestRedraw();
        return;
    }
    ++m_timerGeneration;
    requestRedraw();
    adjustFontSmaller();
    adjustFontBigger();
    m_waitingForTimer = false;
}

void OutlineLabel::timerFired()
{
    m_waitingForTimer = false;
    requestRedraw();
    adjustFontSmaller();
    adjustFontBigger();
}

// False also for a disabled label, which therefore stays at the plain fill, without outline,
// extrusion, shadow or shine.
bool OutlineLabel::settled() const
{
    return isEnabled() && !m_waitingForTimer;
}

bool OutlineLabel::outlinePassApplies() const
{
    return settled() && m_outlineSize > 0 && alphaOf(m_outlineColor) > 0;
}

bool OutlineLabel::extrusionApplies() const
{
    return settled() && m_threeDSize >= 1 && m_threeDColor && m_threeDColor->alpha() != 0;
}

// --- geometry and fitting ---

void OutlineLabel::setFrame(const QRectF& frame)
{
    const QRectF f(finiteOr(frame.x(), 0), finiteOr(frame.y(), 0), finiteOr(frame.width(), 0),
                   finiteOr(frame.height(), 0));
    const auto clampInt = [](double v) { return int(std::clamp(std::round(v), -1e7, 1e7)); };
    const QRect r(clampInt(f.x()), clampInt(f.y()), std::max(0, clampInt(f.width())),
                  std::max(0, clampInt(f.height())));
    // An unchanged geometry brings no resize event, so the fit is done here.
    if (r == geometry()) {
        adjustFontSmaller();
        adjustFontBigger();
        return;
    }
    setGeometry(r); // resizeEvent fits the font
    // Qt holds back the resize event of a hidden widget until it is shown, so the fit is done now.
    // It is skipped when the widget's size limits altered the requested size.
    if (!isVisible() && r.size() == size()) {
        adjustFontSmaller();
        adjustFontBigger();
    }
}

void OutlineLabel::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    m_cacheDirty = true;
    adjustFontSmaller();
    adjustFontBigger();
}

void OutlineLabel::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) {
        m_drawsAsynchronously = isEnabled();
        requestRedraw();
    }
}

// After handleScaling this is the enlarged size, not the widget's. Layout, fitting and drawing
// work in that larger space, and paintEvent scales the result back by m_contentScale.
QRectF OutlineLabel::bounds() const
{
    if (m_scaledBounds)
        return QRectF(QPointF(0, 0), *m_scaledBounds);
    return QRectF(0, 0, width(), height());
}

TextLayoutRequest OutlineLabel::request(double width) const
{
    TextLayoutRequest r;
    r.text = m_text;
    r.font = m_font;
    r.width = width;
    r.numberOfLines = m_numberOfLines;
    r.alignment = m_textAlignment;
    r.lineBreakMode = m_lineBreakMode;
    return r;
}

QSizeF OutlineLabel::sizeThatFits(const QSizeF& size) const
{
    return OutlineTextLayout::measure(request(size.width()));
}

void OutlineLabel::sizeToFit()
{
    const QSizeF s = OutlineTextLayout::measure(request(0));
    setFrame(QRectF(pos(), s));
}

void OutlineLabel::adjustFontSmaller()
{
    if (m_text.isEmpty() || !m_adjustSmaller || m_adjustBigger || !usable(QRectF(geometry())))
        return;
    // Each fit starts again from lastFont() and not from the size shrunk before; otherwise a label
    // once made narrow could not regain its size when widened.
    setFontBase(lastFont());
    const QRectF b = bounds();
    // Leaves 4 points in all on each axis, and the text must measure strictly less: in a label 100
    // wide it must stay under 96.
    const double w = b.width() - 4, h = b.height() - 4;
    for (int i = 0; i < 999; ++i) {
        const QSizeF m = sizeThatFits(QSizeF(w, h));
        if (m.width() < w && m.height() < h)
            break;
        // Sizes at or below zero draw nothing: the smallest size tried is 1 point.
        const double next = OutlineTextLayout::pointSize(m_font) - 1;
        if (next < 1)
            break;
        setFontBase(OutlineTextLayout::fontWithPointSize(m_font, next));
    }
}

// Looks for the largest size whose text height fits: it climbs in growing steps until one is too
// tall, comes back by 2, then tries 1 more. If 57 is the largest that fits and the start is 40, it
// goes through 44, 48, 54 and 60, then 58 and 56, and keeps 57.
void OutlineLabel::adjustFontBigger()
{
    if (m_text.isEmpty() || !m_adjustBigger || m_adjustSmaller || !usable(QRectF(geometry())))
        return;
    double s = DeviceHardware::isIPad() ? 50 : 40;
    const QRectF r = calculateRectForText();
    const double w = r.width(), h = r.height();
    const auto heightAt = [this, w](double size) {
        TextLayoutRequest q = request(w);
        q.font = OutlineTextLayout::fontWithPointSize(m_font, size);
        return OutlineTextLayout::measure(q).height();
    };
    const auto install = [this](double size) { setFontBase(OutlineTextLayout::fontWithPointSize(m_font, size)); };
    install(s);
    int k = 1;
    for (; k <= 999 && heightAt(s) <= h; ++k) {
        s += k <= 2 ? 4 : k <= 4 ? 6 : k <= 6 ? 8 : 12;
        install(s);
    }
    if (k > 999)
        return;
    while (heightAt(s) > h && s > 6) {
        s -= 2;
        install(s);
    }
    install(s + 1);
    if (heightAt(s + 1) > h)
        install(s);
}

QRectF OutlineLabel::calculateRectForText() const
{
    QRectF r = bounds();
    // The extra point keeps the text off the border's inner edge: a border of 2 insets each side
    // by 3, before the padding.
    if (m_borderWidth > 0)
        r.adjust(m_borderWidth + 1, m_borderWidth + 1, -(m_borderWidth + 1), -(m_borderWidth + 1));
    r.adjust(m_padding, m_padding, -m_padding, -m_padding);
    double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    double t = OutlineTextLayout::measure(request(w)).height();
    if (m_threeDSize > 1 && m_threeDColor && m_threeDColor->alpha() != 0)
        t += double(m_threeDSize);
    // Text shorter than the room is centred, except in mode 5, which puts it at y 0. In a
    // rectangle 100 high that begins at 0, 40 points of text start at 30.
    if (t < h && !m_adjustBigger) {
        y = m_contentMode == 5 ? 0 : y + (h - t) / 2;
        h = t;
    } else if (m_adjustBigger) {
        // the whole inset rectangle
    } else {
        const double d = (t - h) / 2;
        y -= d;
        h += d;
    }
    return QRectF(x, y, w, h);
}

// --- scaling and burning ---

void OutlineLabel::handleScaling(double factor)
{
    if (!m_allowHandleScaling || !(factor > 0) || !std::isfinite(factor))
        return;
    const double s = std::max(factor, 1.0);
    const QRectF b = bounds();
    // Taken while no reference exists yet, because each factor applies to the original size: 2 and
    // then 3 make a width of 100 first 200 and then 300, not 600.
    if (m_referenceBounds.isNull() && !b.isEmpty()) {
        m_referenceBounds = b;
        m_referenceFontSize = OutlineTextLayout::pointSize(m_font);
    }
    setFont(OutlineTextLayout::fontWithPointSize(m_font, s * m_referenceFontSize));
    const QRectF scaled = integral(QRectF(m_referenceBounds.x(), m_referenceBounds.y(),
                                          s * m_referenceBounds.width(), s * m_referenceBounds.height()));
    m_scaledBounds = scaled.size();
    m_contentScale = 1.0 / s;
    requestRedraw();
}

// Brings the label to its final look before it is drawn into an image: finest flatness, no delay
// and no callback pending. The setters raise the flatness zeros to 1.
void OutlineLabel::prepareToBurn()
{
    static const QSet<QString> families{QStringLiteral("EXOTICA")};
    setOutlineFlatness(0);
    setFillFlatness(0);
    setUpdateDelay(0);
    ++m_timerGeneration;
    if (m_waitingForTimer) {
        m_waitingForTimer = false;
        requestRedraw();
    }
    if (!DeviceHardware::isIOS8()) {
        m_drawsAsynchronously = true;
        return;
    }
    const double bgAlpha = alphaOf(m_backgroundColor);
    if (bgAlpha == 0 || bgAlpha == 1)
        m_drawsAsynchronously = true;
    else if (m_outlineSize == 0)
        m_drawsAsynchronously = false;
    else
        m_drawsAsynchronously = alphaOf(m_outlineColor) != 0 && families.contains(m_font.family().toUpper());
}

// --- the passes ---

std::optional<Color> OutlineLabel::extrusionColor(const Color& color, std::int64_t n, std::int64_t i)
{
    double r, g, b, a;
    if (n < 1 || i < 0 || i >= n || !color.getRed(&r, &g, &b, &a))
        return std::nullopt;
    // Spreads a darkening of 100/255 over the layers in whole 255ths. With n = 4 the step is
    // 25/255, so a bright component loses 100/255 in layer 0 and 25/255 in layer 3. Above 100
    // layers the step is 0 and the colour stays unchanged.
    const double step = std::floor(float(100.0 / double(n))) / 255.0;
    if (step <= 0)
        return Color::rgb(r, g, b, color.alpha());
    // Entry i is darkened n − i times; a component at or below the step stops
    // changing, which takes at most 256 subtractions.
    const std::int64_t times = std::min<std::int64_t>(n - i, 300);
    for (std::int64_t k = 0; k < times; ++k) {
        if (r > step)
            r -= step;
        if (g > step)
            g -= step;
        if (b > step)
            b -= step;
    }
    return Color::rgb(r, g, b, color.alpha());
}

std::vector<Color> OutlineLabel::extrusionColors(const Color& color, std::int64_t n)
{
    std::vector<Color> list;
    if (n < 1 || n > 100000 || !color.getRed(nullptr, nullptr, nullptr, nullptr))
        return list;
    for (std::int64_t i = 0; i < n; ++i)
        list.push_back(*extrusionColor(color, n, i));
    return list;
}

// Makes the laid-out glyph outlines the current path and paints nothing; the caller fills, strokes
// or clips with them. The colour has no effect here.
void OutlineLabel::drawText(GraphicsContext& c, const QRectF& rect, const OptColor& color) const
{
    (void)color;
    // Comes before the checks, so that after an early return the caller finds an empty path and
    // not one left from earlier drawing.
    c.beginPath();
    if (m_text.isEmpty() || !std::isfinite(rect.x()) || !std::isfinite(rect.y()))
        return;
    const auto laid = OutlineTextLayout::layout(request(rect.width()), rect.height());
    if (laid->path().isEmpty())
        return;
    if (rect.x() == 0 && rect.y() == 0) {
        c.addPath(laid->path());
    } else {
        const QTransform t = QTransform::fromTranslate(rect.x(), rect.y());
        c.addPath(laid->path().transformed(t));
    }
}

void OutlineLabel::fillText(GraphicsContext& c, const QRectF& rect, const OptColor& color) const
{
    c.setFillColorWithColor(color.value_or(Color::blackColor()));
    // At the finest flatness the glyphs' cached coverage gives the fill; coarser
    // flatness, or a rotating transform, fills the outlines.
    if (m_fillFlatness == 1 && !m_text.isEmpty() && std::isfinite(rect.x()) && std::isfinite(rect.y())) {
        const auto laid = OutlineTextLayout::layout(request(rect.width()), rect.height());
        if (GlyphCoverage::fill(c, *laid, rect.topLeft()))
            return;
    }
    drawText(c, rect, color);
    if (!c.isPathEmpty())
        c.fillPath();
}

// Leaves a saved graphics state, and with layer set possibly an open transparency layer, for the
// caller to close.
void OutlineLabel::setupShadow(GraphicsContext& c, bool allowShadow, bool layer) const
{
    c.saveGState();
    if (allowShadow && isEnabled() && alphaOf(m_shadowColor) > 0 && m_shadowAmount > 0) {
        c.setShadowWithColor(m_shadowOffset, m_shadowAmount, m_shadowColor);
        if (layer)
            c.beginTransparencyLayer();
    }
}

void OutlineLabel::strokeAndFill(GraphicsContext& c, const QRectF& rect, const OptColor& textColor,
                                 const OptColor& outlineColor, bool allowShadow, bool allowShine, double scale) const
{
    // Must stay the same test as in setupShadow: it tells whether a layer was opened there, and an
    // unmatched endTransparencyLayer would upset the context's nesting.
    const bool layered = allowShadow && isEnabled() && alphaOf(m_shadowColor) > 0 && m_shadowAmount > 0;
    // The layer joins stroke and fill into one image before the shadow is cast; otherwise the fill
    // would drop a shadow of its own onto the outline.
    setupShadow(c, allowShadow, true);

    c.saveGState();
    c.setLineJoin(platform::LineJoin::Miter);
    c.setLineCap(platform::LineCap::Butt);
    // At a limit of 2, corners sharper than 60 degrees are cut off flat, which keeps long spikes
    // off pointed letters.
    c.setMiterLimit(2);
    // The stroke is centred on the glyph edge and the fill then covers its inner half, so a size
    // of 4 shows 2 points outside an opaque letter.
    c.setLineWidth(m_outlineSize);
    if (m_outlineFlatness != 1)
        c.setFlatness(m_outlineFlatness);
    c.setStrokeColorWithColor(outlineColor.value_or(Color::blackColor()));
    drawText(c, rect, outlineColor);
    if (!c.isPathEmpty())
        c.strokePath();
    c.restoreGState();

    if (m_fillFlatness != 1)
        c.setFlatness(m_fillFlatness);
    fillText(c, rect, textColor);

    if (layered)
        c.endTransparencyLayer();
    c.restoreGState();
    if (allowShine)
        doShine(c, rect, scale);
}

void OutlineLabel::fill(GraphicsContext& c, const QRectF& rect, const OptColor& textColor, bool allowShadow,
                        bool allowShine, double scale) const
{
    setupShadow(c, allowShadow, false);
    c.setFlatness(m_fillFlatness);
    fillText(c, rect, textColor);
    c.restoreGState();
    if (allowShine)
        doShine(c, rect, scale);
}

void OutlineLabel::doShine(GraphicsContext& c, const QRectF& rect, double scale) const
{
    if (!m_shine || m_text.isEmpty() || !usable(rect))
        return;
    const double sc = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    const double pw = std::floor(sc * rect.width()), ph = std::floor(sc * rect.height());
    if (!(pw >= 1 && ph >= 1) || pw * ph > kMaxRenderPixels)
        return;
    MutableUIImagePtr image = MutableUIImage::create(int(pw), int(ph));
    if (!image)
        return; // no bitmap: this pass draws nothing
    GraphicsContext& ic = image->getContext();
    if (!ic.isValid())
        return;
    ic.saveGState();
    // A y-down space in points, as the label's own.
    ic.translateCTM(0, ph);
    ic.scaleCTM(sc, -sc);
    if (m_fillFlatness != 1)
        ic.setFlatness(m_fillFlatness);
    ic.setFillColorWithColor(m_textColor.value_or(Color::blackColor()));
    const QRectF local(0, 0, rect.width(), rect.height());
    drawText(ic, local, m_textColor);
    ic.fillPath();
    // Built again, this time as the clip that keeps the gradient inside the letters.
    drawText(ic, local, m_textColor);
    if (!ic.isPathEmpty()) {
        ic.clip();
        // Takes the brightness from the gradient and keeps the hue and saturation of the text
        // colour beneath.
        ic.setBlendMode(platform::BlendMode::Luminosity);
        const double comps[16] = {0, 0, 0, 1, 0.6, 0.6, 0.6, 1, 0.8, 0.8, 0.8, 1, 0, 0, 0, 1};
        // In a rectangle 100 high the gradient goes from black at the top to grey 0.6 at 40 and
        // 0.8 at 60, and is black again at 100.
        const double locs[4] = {0.0, 0.4, 0.6, 1.0};
        const platform::Gradient g = platform::Gradient::withComponents(comps, locs, 4);
        ic.drawLinearGradient(g, QPointF(0, 0), QPointF(0, rect.height()), 0);
    }
    ic.restoreGState();
    ic.flush();
    c.drawImageInRect(*image, rect);
}

// Paints n copies of the text, each one point to the right of and below the last, the darkest
// first. With n = 3 there are two dark layers at offsets 0 and 1, and the text in its own colour
// on top at 2.
void OutlineLabel::drawExtrusion(GraphicsContext& c, QRectF r, double scale) const
{
    const std::int64_t n = m_threeDSize;
    // The copies move by up to n - 1 points, so the rectangle gives up n to keep the last one
    // inside.
    r.setWidth(r.width() - double(n));
    r.setHeight(r.height() - double(n));
    if (!usable(r))
        return; // no room for the text once the extrusion is taken off
    const QRectF clip = c.getClipBoundingBox();
    for (std::int64_t i = 0; i < n; ++i) {
        const QRectF ri = r.translated(double(i), double(i));
        // Layers wholly right of or below the visible area draw nothing.
        if (!clip.isEmpty() && (ri.left() > clip.right() + 8 || ri.top() > clip.bottom() + 8))
            break;
        c.saveGState();
        if (i < n - 1) {
            const OptColor dark = extrusionColor(*m_threeDColor, n, i);
            const OptColor col = dark ? dark : m_textColor;
            // A soft edge in the layer's own colour, cast up and to the left, fills the step
            // between this copy and the one before.
            if (i > 0)
                c.setShadowWithColor(QSizeF(-1, -1), 3, col);
            // Only the rearmost layer asks for the label's shadow; on the others it would fall
            // onto the layers beneath.
            fill(c, ri, col, i == 0, false, scale);
        } else if (outlinePassApplies()) {
            strokeAndFill(c, ri, m_textColor, m_outlineColor, false, true, scale);
        } else {
            fill(c, ri, m_textColor, false, true, scale);
        }
        c.restoreGState();
    }
}

void OutlineLabel::drawTextInRect(GraphicsContext& c, const QRectF& rect, double scale) const
{
    if (!usable(rect) || m_hidden || !c.isValid())
        return;
    c.saveGState();
    c.setInterpolationQuality(platform::InterpolationQuality::High);
    c.setShouldAntialias(true);
    c.setShouldSmoothFonts(false);
    c.setShouldSubpixelPositionFonts(false);
    c.setShouldSubpixelQuantizeFonts(false);
    c.setAlpha(m_textAlpha);
    const QRectF r = calculateRectForText();
    c.clipToRect(rect);
    if (extrusionApplies()) {
        drawExtrusion(c, r, scale);
    } else {
        const bool allow = settled();
        if (outlinePassApplies())
            strokeAndFill(c, r, m_textColor, m_outlineColor, allow, allow, scale);
        else
            fill(c, r, m_textColor, allow, allow, scale);
    }
    c.setInterpolationQuality(platform::InterpolationQuality::Default);
    c.restoreGState();
}

void OutlineLabel::render(GraphicsContext& c, double scale, bool layerShadow) const
{
    const QRectF b = bounds();
    if (!usable(b) || !c.isValid())
        return;
    ++m_renderCount;
    c.saveGState();
    // When this shadow is cast, background, text and border go into one layer, so it falls once,
    // from their joint shape.
    const LayerShadow shadow = LayerShadow::ofView(this);
    const bool shadowed = layerShadow && shadow.casts();
    if (shadowed) {
        shadow.applyTo(c);
        c.beginTransparencyLayer();
    }
    platform::Path shape;
    // At most half the shorter side: a radius of 40 on a label of 100 by 30 becomes 15.
    const double radius = std::min(m_cornerRadius, std::min(b.width(), b.height()) / 2);
    if (radius > 0)
        shape.addRoundedRect(b, radius, radius);
    else
        shape.addRect(b);
    if (alphaOf(m_backgroundColor) > 0) {
        c.setFillColorWithColor(*m_backgroundColor);
        c.beginPath();
        c.addPath(shape);
        c.fillPath();
    }
    // Restoring this inner state ends the rounded clip before the border is drawn.
    c.saveGState();
    if (m_clipsToBounds) {
        c.beginPath();
        c.addPath(shape);
        c.clip();
    }
    drawTextInRect(c, b, scale);
    c.restoreGState();
    if (m_borderWidth > 0 && alphaOf(m_borderColor) > 0) {
        // The border lies inside the bounds, over the content.
        const double bw = std::min(m_borderWidth, std::min(b.width(), b.height()) / 2);
        // The stroke is centred on its path, so a width of 4 on a path moved in by 2 covers the
        // outermost 4 points. A corner radius of 10 becomes 8 on that path.
        const QRectF in = b.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
        platform::Path border;
        const double ri = std::max(0.0, radius - bw / 2);
        if (ri > 0)
            border.addRoundedRect(in, ri, ri);
        else
            border.addRect(in);
        c.setStrokeColorWithColor(*m_borderColor);
        c.setLineWidth(bw);
        c.beginPath();
        c.addPath(border);
        c.strokePath();
    }
    if (shadowed)
        c.endTransparencyLayer();
    c.restoreGState();
}

platform::ImagePtr OutlineLabel::renderedImage(double scale) const
{
    const QRectF b = bounds();
    const double sc = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    // Checked before the bitmap is allocated: 200 by 50 points at scale 2 need 40000 pixels. The
    // caller gets null for a size that is empty or too large.
    if (!usable(b) || b.width() * b.height() * sc * sc > kMaxRenderPixels)
        return nullptr;
    platform::UIGraphics::ImageContext ic(b.size(), false, sc);
    if (!ic.context() || !ic.context()->isValid())
        return nullptr;
    render(*ic.context(), sc);
    return ic.image();
}

void OutlineLabel::paintEvent(QPaintEvent*)
{
    if (m_hidden)
        return;
    const double dpr = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
    // The passes run only after a change; a plain repaint draws the stored image. When no image
    // could be made, the next paint tries again.
    if (m_cacheDirty || !m_cache) {
        m_cache = renderedImage(dpr / m_contentScale);
        m_cacheDirty = false;
    }
    if (!m_cache)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF b = bounds();
    // Brings an enlarged layout back to the widget's size: bounds 200 wide at a content scale of
    // 0.5 cover 100.
    p.drawImage(QRectF(0, 0, b.width() * m_contentScale, b.height() * m_contentScale), m_cache->qimage());
}

} // namespace inkora
