#pragma once
// Applying the stored pen, calligraphy-pen and eraser settings to the canvas's tools.
// The settings screens answer these through their class methods; the canvas helper
// calls them here, so that the canvas needs no screen.
namespace inkora {

class BaseDrawTool;
class UserSettings;

// A stored blend mode the tools accept: 0 … 15, anything else normal (0).
int sanitizedBlendMode(long long blendMode);

struct BrushSettingsToolUpdate {
    // Colour (with the stored opacity unless fully transparent), texture size and
    // custom image, width, glow amount and colour, tint, smooth edge and blend mode.
    static void updateStrokeDrawTool(BaseDrawTool& tool, const UserSettings& settings);
    // The same from the calligraphy pen's settings.
    static void updateCalligraphyDrawTool(BaseDrawTool& tool, const UserSettings& settings);
};

struct EraserSettingsToolUpdate {
    // Width, softness and opacity.
    static void updateEraserDrawTool(BaseDrawTool& tool, const UserSettings& settings);
};

} // namespace inkora
