#pragma once
// OutlineLabel: the program's text renderer. A label that draws its text in several
// passes (3-D extrusion, outline stroke under the fill, a shadow that serves as glow,
// a "shine" gradient) over its layer's background, border and rounded corners; sizes
// its font to its frame; shows a quick fill-only form while changes are pending and
// the full form after a quiet delay; re-renders sharply when an owner scales it.
//
// Everything is drawn through one function, render(), into a GraphicsContext whose user
// space is y-down in points: the widget draws into a cached bitmap at its device pixel
// ratio, and burning an overlay into the drawing calls the same function.
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "ui/LayerShadow.h"
#include "ui/OutlineTextLayout.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

namespace inkora {

class OutlineLabel : public QWidget {
    Q_OBJECT
public:
    using Color = platform::Color;
    using OptColor = std::optional<platform::Color>;

    explicit OutlineLabel(QWidget* parent = nullptr);
    explicit OutlineLabel(const QRectF& frame, QWidget* parent = nullptr);
    ~OutlineLabel() override;

    // --- the class-wide appearance (the theme's label colours) ---
    // Labels made afterwards, and labels whose colour is still unset, take these.
    static void setTextColorForAppearanceProxy(const OptColor& color);
    static void setShadowColorForAppearanceProxy(const OptColor& color);
    static OptColor textColorForAppearanceProxy();
    static OptColor shadowColorForAppearanceProxy();

    // --- label properties ---
    QString text() const { return m_text; }
    void setText(const QString& text);
    QFont font() const { return m_font; }
    void setFont(const QFont& font);
    QFont lastFont() const { return m_lastFont ? *m_lastFont : m_font; }
    double fontPointSize() const { return OutlineTextLayout::pointSize(m_font); }
    OptColor textColor() const { return m_textColor; }
    void setTextColor(const OptColor& color);
    OptColor shadowColor() const { return m_shadowColor; }
    void setShadowColor(const OptColor& color);
    QSizeF shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(const QSizeF& offset);
    int textAlignment() const { return m_textAlignment; }
    void setTextAlignment(int alignment);
    int lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(int mode);
    qint64 numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(qint64 lines);
    // 5 is "top": a short text starts at the top of the bounds.
    int contentMode() const { return m_contentMode; }
    void setContentMode(int mode);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    void setVisible(bool visible) override;

    // --- outline label properties ---
    double updateDelay() const { return m_updateDelay; }
    void setUpdateDelay(double seconds);
    bool allowHandleScaling() const { return m_allowHandleScaling; }
    void setAllowHandleScaling(bool on) { m_allowHandleScaling = on; }
    OptColor outlineColor() const { return m_outlineColor; }
    void setOutlineColor(const OptColor& color);
    double outlineSize() const { return m_outlineSize; }
    void setOutlineSize(double size);
    OptColor threeDColor() const { return m_threeDColor; }
    void setThreeDColor(const OptColor& color);
    std::int64_t threeDSize() const { return m_threeDSize; }
    void setThreeDSize(std::int64_t size);
    double shadowAmount() const { return m_shadowAmount; }
    void setShadowAmount(double amount);
    double padding() const { return m_padding; }
    void setPadding(double padding) { m_padding = padding; }
    OptColor borderColor() const { return m_borderColor; }
    void setBorderColor(const OptColor& color);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    bool clipsToBounds() const { return m_clipsToBounds; }
    OptColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const OptColor& color);
    double textAlpha() const { return m_textAlpha; }
    void setTextAlpha(double alpha);
    double backgroundAlpha() const { return m_backgroundAlpha; }
    void setBackgroundAlpha(double alpha);
    double outlineFlatness() const { return m_outlineFlatness; }
    void setOutlineFlatness(double flatness);
    double fillFlatness() const { return m_fillFlatness; }
    void setFillFlatness(double flatness);
    bool shadowOutline() const { return m_shadowOutline; }
    void setShadowOutline(bool on);
    bool adjustFontSizeSmallerToFitFrame() const { return m_adjustSmaller; }
    void setAdjustFontSizeSmallerToFitFrame(bool on);
    bool adjustFontSizeBiggerToFitFrame() const { return m_adjustBigger; }
    void setAdjustFontSizeBiggerToFitFrame(bool on);
    bool shine() const { return m_shine; }
    void setShine(bool on);
    double rotationX() const { return m_rotationX; }
    void setRotationX(double v) { m_rotationX = v; }
    double rotationY() const { return m_rotationY; }
    void setRotationY(double v) { m_rotationY = v; }
    double rotationZ() const { return m_rotationZ; }
    void setRotationZ(double v) { m_rotationZ = v; }
    double perspectiveModifier() const { return m_perspectiveModifier; }
    void setPerspectiveModifier(double v) { m_perspectiveModifier = v; }
    bool waitingForTimer() const { return m_waitingForTimer; }
    // The layer's shadow (LayerShadow on this widget).
    LayerShadow layerShadow() const { return LayerShadow::ofView(this); }
    void setLayerShadow(const LayerShadow& shadow) { LayerShadow::setOnView(this, shadow); }
    // The layer's asynchronous drawing choice (stored; drawing is always synchronous).
    bool drawsAsynchronously() const { return m_drawsAsynchronously; }

    // --- geometry ---
    // The frame in the parent (rounded to whole pixels for the widget); fits the font.
    void setFrame(const QRectF& frame);
    // The bounds the text is laid out in: the widget's size, or what handleScaling set.
    QRectF bounds() const;
    // The transform the owner applies when painting this label (1/s after handleScaling).
    double contentScale() const { return m_contentScale; }

    // --- operations ---
    void resetTimer();
    void adjustFontSmaller();
    void adjustFontBigger();
    QRectF calculateRectForText() const;
    // The size the text needs within `size` (the label's size-that-fits).
    QSizeF sizeThatFits(const QSizeF& size) const;
    void sizeToFit();
    void handleScaling(double factor);
    void prepareToBurn();

    // Draws the label (layer background, border, then the text passes) into a context
    // with a y-down user space in points, the label's bounds at the origin. `scale` is
    // the pixels per point of the target (for the shine's bitmap). With `layerShadow`
    // the whole picture casts the layer's shadow.
    void render(platform::GraphicsContext& context, double scale, bool layerShadow = true) const;
    // The text passes alone within `rect` (drawTextInRect:).
    void drawTextInRect(platform::GraphicsContext& context, const QRectF& rect, double scale) const;
    // A picture of the label at `scale` pixels per point (nullptr when nothing can be
    // drawn).
    platform::ImagePtr renderedImage(double scale) const;

    // The extrusion's colours, back to front, for a colour and layer count (the step
    // of darkening is ⌊float(100 / n)⌋ / 255). Empty when the colour has no RGB form.
    static std::vector<Color> extrusionColors(const Color& color, std::int64_t n);
    // Entry i of that list (nullopt without an RGB form).
    static std::optional<Color> extrusionColor(const Color& color, std::int64_t n, std::int64_t i);
    // The quick and full renderings drawn so far (tests).
    int renderCount() const { return m_renderCount; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

    // Installs a font without recording it as the last font or scheduling a redraw
    // (the base label's own setter).
    void setFontBase(const QFont& font);
    void requestRedraw();

private:
    void init();
    void timerFired();
    bool settled() const;
    bool outlinePassApplies() const;
    bool extrusionApplies() const;
    TextLayoutRequest request(double width) const;
    void drawText(platform::GraphicsContext& c, const QRectF& rect, const OptColor& color) const;
    // Fills the text within `rect` in `color` (the fill pass's drawing).
    void fillText(platform::GraphicsContext& c, const QRectF& rect, const OptColor& color) const;
    void strokeAndFill(platform::GraphicsContext& c, const QRectF& rect, const OptColor& textColor,
                       const OptColor& outlineColor, bool allowShadow, bool allowShine, double scale) const;
    void fill(platform::GraphicsContext& c, const QRectF& rect, const OptColor& textColor, bool allowShadow,
              bool allowShine, double scale) const;
    void doShine(platform::GraphicsContext& c, const QRectF& rect, double scale) const;
    void drawExtrusion(platform::GraphicsContext& c, QRectF rect, double scale) const;
    void setupShadow(platform::GraphicsContext& c, bool allowShadow, bool layer) const;

    QString m_text;
    QFont m_font;
    std::optional<QFont> m_lastFont;
    OptColor m_textColor;
    OptColor m_shadowColor;
    QSizeF m_shadowOffset{0, -1};
    int m_textAlignment = 0;
    int m_lineBreakMode = 4;
    qint64 m_numberOfLines = 1;
    int m_contentMode = 0;
    bool m_hidden = false;

    double m_updateDelay = 0;
    bool m_allowHandleScaling = false;
    OptColor m_outlineColor;
    double m_outlineSize = 0;
    OptColor m_threeDColor;
    std::int64_t m_threeDSize = 0;
    double m_shadowAmount = 1;
    double m_padding = 0;
    OptColor m_borderColor;
    double m_borderWidth = 0;
    double m_cornerRadius = 0;
    bool m_clipsToBounds = false;
    OptColor m_backgroundColor;
    double m_textAlpha = 1;
    double m_backgroundAlpha = 1;
    double m_outlineFlatness = 1;
    double m_fillFlatness = 1;
    bool m_shadowOutline = true;
    bool m_adjustSmaller = false;
    bool m_adjustBigger = false;
    bool m_shine = false;
    double m_rotationX = 0, m_rotationY = 0, m_rotationZ = 0, m_perspectiveModifier = 0;
    bool m_waitingForTimer = false;
    quint64 m_timerGeneration = 0;
    bool m_drawsAsynchronously = true;

    QRectF m_referenceBounds;
    double m_referenceFontSize = 0;
    std::optional<QSizeF> m_scaledBounds;
    double m_contentScale = 1;

    mutable platform::ImagePtr m_cache;
    mutable bool m_cacheDirty = true;
    mutable int m_renderCount = 0;
};

} // namespace inkora
