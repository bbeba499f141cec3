#include "shell/helpers/ShapeHelper.h"

namespace inkora {

void ShapeHelper::startShapes()
{
    // The feature is still to come: say so rather than do nothing.
    showNotAvailableYet("Shapes");
}

} // namespace inkora
