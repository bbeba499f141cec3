#pragma once
#include "platform/graphics/GraphicsContext.h"
#include "tools/BaseDrawTool.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace inkora {

// The paint bucket. A tap fills the region of the foreground connected to the tapped
// pixel and close to its colour. A drag shows a live preview of the region under the
// finger together with the tolerance panel; moving or the slider updates the preview,
// a tap moves it, OK fills and Cancel drops it.
//
// The preview and the panel are shown by the screens: the tool keeps their state
// (preview(), isToleranceViewShowing()) and tells a host through the handlers below.
class FillDrawTool : public BaseDrawTool {
public:
    // What the canvas shows over itself while previewing: the mask over the frame,
    // painted in the colour; `flipped` for a pattern colour (the overlay is drawn
    // upside down and its layer geometry-flipped).
    struct Preview {
        platform::ImageMask mask;
        QRectF frame;
        platform::Color color;
        bool flipped = false;
    };

    // The screens' side of the preview and the panel.
    struct Host {
        // The preview changed (shown or moved); nullopt when it is removed.
        std::function<void(const std::optional<Preview>&)> previewChanged;
        // Show the panel with the slider at the tolerance / hide it (animated).
        std::function<void(double tolerance)> showToleranceView;
        std::function<void()> hideToleranceView;
        // The theme changed: build the panel again in the new colours.
        std::function<void()> rebuildToleranceView;
    };

    // The warning shown when a fill of an empty foreground covers the whole layer.
    static const QString kEmptyForegroundTitle;
    static const QString kEmptyForegroundMessage;
    // Shows that warning (title, message, one button "OK"); nothing until the shell
    // installs its alert.
    static void setEmptyForegroundAlert(std::function<void(const QString& title, const QString& message)> alert);

    ~FillDrawTool() override;

    void setupDefaults() override;
    void reset() override;
    void beginAtPoint(QPointF point, bool isTap) override;
    void moved(QPointF point) override;
    void tapped(QPointF point) override;
    void drawToContext(platform::GraphicsContext& context) override;

    // The mask with only its selected pixels letting paint through, fully.
    static platform::ImageMask selectedPixelsOnly(const platform::ImageMask& mask);

    void handleTap(QPointF point, bool forceFill);
    void handleMove(QPointF point);
    void floodFillAtPoint(QPointF point, bool burn);
    void themeChanged();
    void toleranceSliderChanged(double value);
    void doneTapped();
    void cancelTapped();
    void showToleranceView();
    void hideToleranceView();
    void freeMask();

    double fillTolerance() const { return m_fillTolerance; }
    void setFillTolerance(double tolerance) override { m_fillTolerance = static_cast<float>(tolerance); }
    bool colorReplace() const { return m_colorReplace; }
    void setColorReplace(bool on) override { m_colorReplace = on; }
    bool disableDynamicTolerance() const { return m_disableDynamicTolerance; }
    void setDisableDynamicTolerance(bool on) { m_disableDynamicTolerance = on; }
    const platform::ImageMask& mask() const { return m_mask; }
    QRectF maskRect() const { return m_maskRect; }
    const std::optional<Preview>& preview() const { return m_preview; }
    bool isToleranceViewShowing() const { return m_toleranceViewShowing; }
    void setHost(Host host) { m_host = std::move(host); }

    // Whether the empty-foreground warning applies to the first preferred language.
    static bool warnsForLanguage(const QString& firstPreferredLanguage);

private:
    void checkEmptyForeground();

    float m_fillTolerance = 0.2f;
    bool m_colorReplace = false;
    bool m_disableDynamicTolerance = false;
    platform::ImageMask m_mask;
    QRectF m_maskRect;
    std::optional<Preview> m_preview;
    bool m_toleranceViewShowing = false;
    Host m_host;
};

} // namespace inkora
