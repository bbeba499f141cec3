#pragma once
// Free functions every subsystem calls: the Documents and shared "Textures"
// folders, byte alignment, JSON that never throws, new identifiers, and data
// files of the shared resource bundle "KRFR.bundle". Usable from any thread.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QtGlobal>

namespace inkora {

// The app-group identifier shared by both programs ("group." + the product's
// bundle identifier). A process-wide setting; "group.com.inkora.app" until the
// edition sets it. An empty identifier turns the shared container off.
QString AppGroupName();
void SetAppGroupName(const QString& groupName);

// The user's Documents folder (asked anew on every call).
QString DocumentsDirectory();
// The shared "Textures" folder: in the app-group container of AppGroupName() on
// system version 8 and later, else (or without a container) in Documents. Made
// once and created once; the same path on every later call. (A test that changes
// INKORA_HOME, the group or the device profile gets the path for its own setting.)
QString TexturesDirectory();

// The smallest multiple of `alignment` not below `count`; 0 for an alignment of
// 0, and 0 when that multiple does not fit in 64 bits.
quint64 ByteAlign(quint64 count, quint64 alignment);

// Compact JSON text of a map or list of strings, numbers, booleans, nulls, maps
// and lists; a null QByteArray for anything else (a bare value, a date, raw bytes,
// NaN or an invalid QVariant).
QByteArray JsonData(const QVariant& object);
// The parsed map or list; an invalid QVariant for empty or malformed text or a
// bare value at the top level. JSON null reads as QVariant::fromValue(nullptr).
QVariant JsonObject(const QByteArray& data);

// A new random UUID: 36 upper-case characters, 8-4-4-4-12 joined by hyphens.
QString NewUUIDString();

// The bytes of a file of the resource bundle (a bundle-relative path): from the
// program's own KRFR.bundle; when that is missing or empty, from the one two
// folders up ("../../KRFR.bundle", where the photo-editing program finds the
// application's). A null QByteArray when neither has it.
QByteArray KRDAT(const QString& name);

// The bundle folders the loaders search, in order (for tests and diagnostics).
QString ResourceBundlePath();       // <resources>/KRFR.bundle
QString ParentResourceBundlePath(); // <resources>/../../KRFR.bundle

} // namespace inkora
