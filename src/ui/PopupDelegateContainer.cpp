// Part of the popup manager.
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
