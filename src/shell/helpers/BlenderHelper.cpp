#include "shell/helpers/BlenderHelper.h"

namespace inkora {

void BlenderHelper::startWithForeground(const platform::ImagePtr&, const platform::ImagePtr&, BlendBlock) {}

} // namespace inkora
