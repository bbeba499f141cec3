#pragma once
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Popover.h"

#include <functional>
#include <memory>

namespace inkora {

// The record of one open popover, action sheet or alert: exactly one of the
// three popups is set, with the block that answers it.
class PopupDelegateContainer {
public:
    using Ptr = std::shared_ptr<PopupDelegateContainer>;
    using PopoverBlock = std::function<void(platform::PopoverController& popover)>;
    using ActionSheetBlock = std::function<void(platform::ActionSheet& sheet, int buttonIndex)>;
    using AlertViewBlock = std::function<void(platform::AlertView& alert, int buttonIndex)>;

    platform::PopoverController::Ptr popover;
    platform::ActionSheet::Ptr actionSheet;
    platform::AlertView::Ptr alertView;
    PopoverBlock popoverBlock;
    ActionSheetBlock actionSheetBlock;
    AlertViewBlock alertViewBlock;

    // Forgets the popup and its block (once the block has run).
    void cleanup();
};

} // namespace inkora
