#include "shell/helpers/TextHelper.h"

namespace inkora {

void TextHelper::startText(const QString&, const QString&)
{
    // The feature is still to come: say so rather than do nothing.
    showNotAvailableYet("Text");
}

} // namespace inkora
