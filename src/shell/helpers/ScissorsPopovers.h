#pragma once
#include <memory>

class QWidget;

namespace inkora {

class DrawableImageView;
class ScissorsDrawTool;

// Shows the scissors' options and confirmation lists as popovers at the lasso on
// the canvas and reports the choices back to the tool; while the lasso is drawn, a
// magnifier in the top-left corner of `screen` shows the pixels under the pointer.
void installScissorsPopovers(DrawableImageView* canvas, const std::shared_ptr<ScissorsDrawTool>& scissors,
                             QWidget* screen = nullptr);

} // namespace inkora
