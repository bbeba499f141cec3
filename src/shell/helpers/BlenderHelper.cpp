#include "shell/helpers/BlenderHelper.h"

namespace inkora {

void BlenderHelper::startWithForeground(const platform::ImagePtr&, const platform::ImagePtr&, BlendBlock)
{
    // The feature is still to come: say so rather than do nothing.
    showNotAvailableYet("Blender");
}

} // namespace inkora
