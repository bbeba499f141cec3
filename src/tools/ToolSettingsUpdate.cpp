/*
 * Turns stored settings into values the drawing tools can work with and sets them on a tool. Pen
 * and calligraphy pen gather their settings into one StrokeValues and share apply(), while the
 * eraser sets its three numbers directly. Non-finite numbers are replaced before any clamping,
 * because std::clamp and std::max don't reliably remove NaN.
 */
#include "tools/ToolSettingsUpdate.h"

#include "color/ColorPickerScrollView.h"
#include "base/SelectedColor.h"
#include "settings/UserSettings.h"
#include "tools/BaseDrawTool.h"
#include "tools/StrokeDrawTool.h"

#include <algorithm>
#include <cmath>

namespace inkora {

int sanitizedBlendMode(long long blendMode)
{
    // The range is tested on the long long, before narrowing, so a huge value can't wrap into 0 to
    // 15.
    return blendMode >= 0 && blendMode <= 15 ? int(blendMode) : 0;
}

namespace {

// A value the tools can use: NaN and infinities become `fallback`.
double finiteOr(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
}

// The callers fill this by position, so the field order must match theirs. The colours are
// references, so it must not outlive the call it is built for.
struct StrokeValues {
    const SelectedColor& color;
    double opacity;
    double width;
    double glowAmount;
    const SelectedColor& glowColor;
    const SelectedColor& tintColor;
    bool smoothEdge;
    long long blendMode;
};

void apply(BaseDrawTool& tool, const StrokeValues& v)
{
    QSizeF size;
    platform::Color color = ColorPickerScrollView::getSelectedColor(v.color, true, &size);
    // A fully transparent colour keeps its alpha of 0.
    if (color.alpha() != 0)
        color = color.withAlphaComponent(std::clamp(finiteOr(v.opacity, 1), 0.0, 1.0));
    // The colour goes in with its opacity already in the alpha: a stored opacity of 1.7 is limited
    // to 1, and NaN becomes 1.
    tool.setColor(color);
    tool.setColorSize(size);
    tool.setColorImage(v.color.imageFromFileName());
    tool.setWidth(finiteOr(v.width, 1));
    // Glow and smooth edge exist on stroke tools; for another kind of tool they are skipped and
    // the rest still applies.
    if (auto* stroke = dynamic_cast<StrokeDrawTool*>(&tool)) {
        stroke->setGlowAmount(std::max(0.0, finiteOr(v.glowAmount, 0)));
        stroke->setGlowColor(v.glowColor.rgbColor());
        stroke->setSmoothEdge(v.smoothEdge);
    }
    tool.setTintColor(v.tintColor.rgbColor());
    tool.setBlendMode(sanitizedBlendMode(v.blendMode));
}

} // namespace

void BrushSettingsToolUpdate::updateStrokeDrawTool(BaseDrawTool& tool, const UserSettings& s)
{
    apply(tool, {s.brushColor(), s.brushOpacity(), s.brushWidth(), s.brushGlowAmount(), s.brushGlowColor(),
                 s.brushTintColor(), s.brushSmoothEdge(), static_cast<long long>(s.brushBlendMode())});
}

void BrushSettingsToolUpdate::updateCalligraphyDrawTool(BaseDrawTool& tool, const UserSettings& s)
{
    apply(tool, {s.calligraphyColor(), s.calligraphyOpacity(), s.calligraphyWidth(), s.calligraphyGlowAmount(),
                 s.calligraphyGlowColor(), s.calligraphyTintColor(), s.calligraphySmoothEdge(),
                 static_cast<long long>(s.calligraphyBlendMode())});
}

void EraserSettingsToolUpdate::updateEraserDrawTool(BaseDrawTool& tool, const UserSettings& s)
{
    // Each setting has its own fallback: a NaN width becomes 25, while NaN softness or opacity
    // becomes 0.
    tool.setWidth(finiteOr(s.eraserWidth(), 25));
    tool.setSoftness(std::clamp(finiteOr(s.eraserSoftness(), 0), 0.0, 1.0));
    tool.setOpacity(std::clamp(finiteOr(s.eraserOpacity(), 0), 0.0, 1.0));
}

} // namespace inkora
