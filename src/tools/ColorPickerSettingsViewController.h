#pragma once
// The eye dropper's help page.
#include "tools/ScissorsSettingsViewController.h"

namespace inkora {

class ColorPickerSettingsViewController : public ToolHelpViewController {
    Q_OBJECT
public:
    ColorPickerSettingsViewController() : ToolHelpViewController(QStringLiteral("Text_EyeDropperHelp"), 100) {}
};

} // namespace inkora
