#include "settings/AccountsUnavailableViewController.h"

#include "platform/foundation/Strings.h"

#include <QPointer>

namespace inkora {

AccountsUnavailableViewController::AccountsUnavailableViewController()
{
    setTitle(platform::localized(QStringLiteral("Accounts")));
}

void AccountsUnavailableViewController::createBlocks()
{
    QPointer<AccountsUnavailableViewController> weak(this);
    addCell(
        [weak](TableViewCell* cell, const IndexPath&) {
            if (weak)
                weak->labelForCell(cell, platform::localized(QStringLiteral("Text_OnlineServicesNotAvailable")),
                                   TableViewCellAccessoryType::None);
        },
        0, 0, 66);
}

} // namespace inkora
