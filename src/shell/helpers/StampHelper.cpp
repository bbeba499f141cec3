#include "shell/helpers/StampHelper.h"

namespace inkora {

void StampHelper::startStamp(const QString&)
{
    // The feature is still to come: say so rather than do nothing.
    showNotAvailableYet("Title_Stamps");
}

} // namespace inkora
