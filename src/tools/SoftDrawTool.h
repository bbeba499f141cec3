#pragma once
#include "platform/graphics/Path.h"
#include "tools/StampDrawTool.h"

#include <memory>
#include <optional>

namespace inkora {

class MutableUIImage;

// The soft round brush: stamps a disc of the brush colour whose edge fades out over a
// band set by the softness. Base of the soft eraser (and of the other stamping brushes).
class SoftDrawTool : public StampDrawTool {
public:
    void setupDefaults() override;
    void reset() override;
    void refresh() override;
    void beginAtPoint(QPointF point, bool isTap) override;
    void tapped(QPointF point) override;
    void drawToContext(platform::GraphicsContext& context) override;
    void setColor(const platform::Color& color) override;
    void setOpacity(double opacity) override;
    void setAdjustedWidth(double width) override;
    void setSoftness(double softness) override;

    double softness() const { return m_softness; }
    const std::shared_ptr<MutableUIImage>& shapeImage() const { return m_shapeImage; }
    bool needsShapeImage() const { return m_needsShapeImage; }

    void ensureShapeImage();
    // The coloured stamp of the width and softness; nullptr when the width is not above
    // 0 or above 1024.
    virtual std::shared_ptr<MutableUIImage> createShapeImage(double width, double softness);
    void createShapePath(double width);
    // The fading white disc of the width and softness.
    std::shared_ptr<MutableUIImage> createShapeMask(double width, double softness);
    // A bitmap of the mask's side filled with the tool's colour through the mask.
    std::shared_ptr<MutableUIImage> colorShapeMask(const MutableUIImage& mask);
    // Sets up the context and walks the segment, one renderInContext a stamp.
    virtual void stampInContext(platform::GraphicsContext& context, QPointF from, QPointF to);
    // Draws one stamp (the hook that subclasses replace).
    virtual void renderInContext(platform::GraphicsContext& context, QPointF point);

protected:
    void setShapeImage(std::shared_ptr<MutableUIImage> image) { m_shapeImage = std::move(image); }
    // The stamp's origin for a stamp centred on the point: (⌈x − w/2⌉, ⌈y − h/2⌉), each
    // difference rounded to single precision first.
    static QPointF stampOrigin(QPointF point, double width, double height);

private:
    double m_softness = 0;
    std::shared_ptr<MutableUIImage> m_shapeImage;
    std::optional<platform::Path> m_shapePath;
    bool m_needsShapeImage = true;
};

} // namespace inkora
