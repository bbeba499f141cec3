#pragma once
// The full picker's own texts and images, found from either program: the
// photo-editing program reaches the application's copy two folders up ("../../").
#include "platform/graphics/Image.h"

#include <QString>
#include <QVariant>

#include <initializer_list>

namespace inkora {

// The text of a key in the strings table "VMColorPickerLocalizable" of
// VMColorPicker.bundle, else of "../../VMColorPicker.bundle"; the empty text when
// neither has it. The text is then a format: "%@" / "%d" / "%f" / "%.Nf" take the
// arguments in order.
QString VMCPTR(const QString& key, std::initializer_list<QVariant> arguments = {});

// The picker's image of a bundle-relative name ("images/dark/vmcolorpicker-wheel-dark.png");
// nullptr for an empty name or when no source has it.
platform::ImagePtr VMColorPickerImage(const QString& name);

// The two bundle folders searched, in order.
QString VMColorPickerBundlePath();
QString VMColorPickerParentBundlePath();
// For tests: forget the loaded tables and the image cache.
void VMColorPickerResetResources();

} // namespace inkora
