#pragma once
// Stand-in for ColorPickerHelper (the full colour picker), to be replaced by it: the
// same call, answered through the desktop's colour dialog. The block receives the
// chosen colour, or nothing when the dialog is cancelled.
#include "platform/graphics/Color.h"
#include "platform/uikit/Anchor.h"

#include <functional>
#include <optional>

namespace inkora {

class ColorPickerHelperStandIn {
public:
    using Block = std::function<void(const std::optional<platform::Color>& color)>;
    // Opens the dialog (not blocking) starting from `color`, beside the anchor's window.
    // `allowImport` (pictures as colours) is not offered by the dialog.
    static void presentColorPickerWithBlock(Block block, const platform::Color& color, bool allowImport,
                                            const platform::Anchor& anchor);
};

} // namespace inkora
