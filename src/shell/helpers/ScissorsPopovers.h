#pragma once
#include <memory>

namespace inkora {

class DrawableImageView;
class ScissorsDrawTool;

// Shows the scissors' options and confirmation lists as popovers at the lasso on
// the canvas and reports the choices back to the tool.
void installScissorsPopovers(DrawableImageView* canvas, const std::shared_ptr<ScissorsDrawTool>& scissors);

} // namespace inkora
