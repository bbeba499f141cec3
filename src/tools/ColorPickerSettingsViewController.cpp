#include "tools/ColorPickerSettingsViewController.h"
