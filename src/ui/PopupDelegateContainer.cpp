// Part of the popup manager, which belongs to the application only.
#ifndef INKORA_EXTENSION
#include "ui/PopupDelegateContainer.h"

namespace inkora {

void PopupDelegateContainer::cleanup()
{
    popover.reset();
    actionSheet.reset();
    alertView.reset();
    popoverBlock = {};
    actionSheetBlock = {};
    alertViewBlock = {};
}

} // namespace inkora

#endif // INKORA_EXTENSION
