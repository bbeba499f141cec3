#pragma once
// The shadow a view's layer casts under everything it shows (colour, offset, opacity,
// blur radius), separate from a text label's own glow. Any view can carry one: the
// record lives on the widget, the overlay paints it on screen and burns it in.
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"

#include <QSizeF>

#include <optional>

class QWidget;

namespace inkora {

struct LayerShadow {
    std::optional<platform::Color> color; // none: the layer casts no shadow
    QSizeF offset{0, -3};                 // points; y down on screen
    double opacity = 0;                   // 0 … 1
    double radius = 3;                    // blur radius, points

    bool casts() const { return color && opacity > 0 && color->alpha() > 0; }
    bool operator==(const LayerShadow& o) const
    {
        return color == o.color && offset == o.offset && opacity == o.opacity && radius == o.radius;
    }

    // The record a widget carries (the defaults when it has none).
    static LayerShadow ofView(const QWidget* view);
    // Stores the record on the widget and repaints it.
    static void setOnView(QWidget* view, const LayerShadow& shadow);

    // Sets the context's shadow to this one (the colour at colour alpha × opacity; a
    // layer's radius is the Core Graphics blur of twice its size), in a y-down space.
    void applyTo(platform::GraphicsContext& context) const;
};

} // namespace inkora
