#pragma once
// The picture of a legend or table: an outer view (at most 1024 points high) holding
// one inner view with the swatches and captions. Fully transparent pixels let presses
// through; as an overlay's content it is burned through its inner view and redraws its
// captions sharp when the overlay scales it.
#include "overlays/OverlayContentRenderer.h"
#include "overlays/RotateScaleMoveView.h"
#include "platform/graphics/Color.h"
#include "tools/LegendEntryStore.h"
#include "ui/TransparentViews.h"

#include <QList>
#include <QWidget>

#include <optional>

namespace inkora {

// A filled box with an optional border and rounded corners (swatches, the picture's
// background).
class LegendBoxView : public QWidget, public OverlayDrawableContent {
    Q_OBJECT
public:
    explicit LegendBoxView(QWidget* parent = nullptr);
    std::optional<platform::Color> fillColor() const { return m_fill; }
    void setFillColor(const std::optional<platform::Color>& c);
    std::optional<platform::Color> borderColor() const { return m_border; }
    void setBorder(double width, const std::optional<platform::Color>& color);
    double borderWidth() const { return m_borderWidth; }
    double cornerRadius() const { return m_radius; }
    void setCornerRadius(double r);
    // Draws the view and its children within `size` (what lies below is cut off).
    void drawContent(platform::GraphicsContext& context, const QSizeF& size, double pixelScale) const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::optional<platform::Color> m_fill;
    std::optional<platform::Color> m_border;
    double m_borderWidth = 0;
    double m_radius = 0;
};

// What a picture is made from.
struct LegendPictureSpec {
    QList<LegendKey> keys;
    int columnCount = 0;
    bool tableMode = false;
    std::optional<platform::Color> backgroundColor;
    std::optional<platform::Color> borderColor;
    platform::Color textColor = platform::Color::blackColor();
};

class LegendUIView : public TransparentHitTestContentView, public RotateScaleMoveViewProtocol,
                     public OverlayDrawableContent {
    Q_OBJECT
public:
    static constexpr double kCellWidth = 256;
    static constexpr double kCellHeight = 64;
    static constexpr double kMaxHeight = 1024;
    static constexpr double kCornerRadius = 22;
    static constexpr double kFontSize = 22;

    explicit LegendUIView(QWidget* parent = nullptr);

    // The picture of a spec, or null when it has no keys or fewer than one column.
    static LegendUIView* create(const LegendPictureSpec& spec);

    // The inner view (or the view itself without one).
    QWidget* viewForDrawing() override;
    // Passes the scale to every descendant that takes one, depth first.
    void handleScaling(double scale) override;
    static void handleScaling(double scale, QWidget* view);

    void drawContent(platform::GraphicsContext& context, const QSizeF& size, double pixelScale) const override;
};

} // namespace inkora
