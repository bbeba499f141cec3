#pragma once
#include <QString>

namespace inkora {

// What the settings store asks of the rest of the program: the app-group
// identifier, the device's system version and screen scale, the Documents and
// shared textures folders, and the process-wide high-resolution flag. Each one
// forwards to its owner once that exists; until then the value lives here.
namespace SettingsEnvironment {

// The app-group identifier ("group." + the product's bundle identifier); an
// empty identifier turns the shared suite off. Default "group.com.inkora.app".
QString groupName();
void setGroupName(const QString& name);

// System version 8 or later (the version text read as a number).
bool isIOS8();
// The main screen's scale.
double screenScale();

// The program's Documents folder.
QString documentsDirectory();
// The shared "Textures" folder: in the app-group container when there is one,
// else in Documents.
QString texturesDirectory();

// The process-wide "allow high-resolution photos" flag that the largest
// suggested image size reads. NO when the program starts.
bool allowsHighResImages();
void setAllowsHighResImages(bool on);

} // namespace SettingsEnvironment

} // namespace inkora
