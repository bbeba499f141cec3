/*
 * Builds a table with a single cell that tells the user the online services are not available.
 */
#include "settings/AccountsUnavailableViewController.h"

// The application only: the photo-editing program has no settings screen.
#ifndef INKORA_EXTENSION

#include "platform/foundation/Strings.h"

#include <QPointer>

namespace inkora {

AccountsUnavailableViewController::AccountsUnavailableViewController()
{
    setTitle(platform::localized(QStringLiteral("Accounts")));
}

void AccountsUnavailableViewController::createBlocks()
{
    // The block captures a guarded pointer rather than the controller itself, so a call after the
    // controller is gone leaves the cell untouched.
    QPointer<AccountsUnavailableViewController> weak(this);
    addCell(
        [weak](TableViewCell* cell, const IndexPath&) {
            if (weak)
                weak->labelForCell(cell, platform::localized(QStringLiteral("Text_OnlineServicesNotAvailable")),
                                   TableViewCellAccessoryType::None);
        },
        0, 0, 66.0);
}

} // namespace inkora

#endif // INKORA_EXTENSION
