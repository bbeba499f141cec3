#include "shell/helpers/ShapeHelper.h"

namespace inkora {

void ShapeHelper::startShapes() {}

} // namespace inkora
