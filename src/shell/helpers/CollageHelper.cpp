#include "shell/helpers/CollageHelper.h"

namespace inkora {

void CollageHelper::startCollage(const QString&)
{
    // The feature is still to come: say so rather than do nothing.
    showNotAvailableYet("Frames");
}

} // namespace inkora
