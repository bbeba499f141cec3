/*
 * Keeps a shadow record as a dynamic property on a widget and turns it into context state for
 * drawing. setOnView limits the numbers before storing them, and ofView reads the record back.
 * applyTo then sets the context's shadow from it, or clears it.
 */
#include "ui/LayerShadow.h"

#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

Q_DECLARE_METATYPE(inkora::LayerShadow)

namespace inkora {

namespace {
constexpr const char* kProperty = "inkoraLayerShadow";

double finiteOr(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
}
} // namespace

LayerShadow LayerShadow::ofView(const QWidget* view)
{
    if (!view)
        return {};
    const QVariant v = view->property(kProperty);
    return v.canConvert<LayerShadow>() ? v.value<LayerShadow>() : LayerShadow{};
}

void LayerShadow::setOnView(QWidget* view, const LayerShadow& shadow)
{
    if (!view)
        return;
    LayerShadow s = shadow;
    // std::clamp lets NaN through, so finiteOr comes first: a NaN opacity becomes 0 and one of 1.7
    // becomes 1.
    s.opacity = std::clamp(finiteOr(s.opacity, 0), 0.0, 1.0);
    s.radius = std::clamp(finiteOr(s.radius, 0), 0.0, 1000.0);
    s.offset = QSizeF(std::clamp(finiteOr(s.offset.width(), 0), -100000.0, 100000.0),
                      std::clamp(finiteOr(s.offset.height(), 0), -100000.0, 100000.0));
    view->setProperty(kProperty, QVariant::fromValue(s));
    view->update();
}

void LayerShadow::applyTo(platform::GraphicsContext& context) const
{
    if (!casts()) {
        // Clears a shadow that earlier drawing may have left in the context.
        context.setShadowWithColor(QSizeF(0, 0), 0, std::nullopt);
        return;
    }
    // A colour alpha of 0.8 at opacity 0.5 gives 0.4.
    const platform::Color c = color->withAlphaComponent(color->alpha() * opacity);
    // A layer's shadow radius is the Gaussian's standard deviation; the context's blur
    // is twice that.
    context.setShadowWithColor(offset, radius * 2, c);
}

} // namespace inkora
