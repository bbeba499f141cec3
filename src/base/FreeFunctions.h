#pragma once
// Free functions every subsystem calls: the Documents and shared "Textures"
// folders, byte alignment, JSON that never throws, new identifiers, one-colour
// images, and images and data files of the shared resource bundle "KRFR.bundle".
// Usable from any thread (the image functions are meant for the main thread).
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

#include <QByteArray>
#include <QSizeF>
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

// --- images (need the graphics layer) ---

// An image of `size` points at scale 1 (so as many pixels) filled with the colour;
// nullptr when the size gives no pixel.
platform::ImagePtr ImageFromColorAndSize(const platform::Color& color, const QSizeF& size);
// ImageFromColorAndSize with the size 1 by 1.
platform::ImagePtr ImageFromColor(const platform::Color& color);

// An image of the resource bundle by bundle-relative path ("images/theme/..."),
// nullptr when there is none. Sources, first hit wins:
//  1. an empty name: nothing;
//  2. with `namedLookupFirst`: the named image "KRFR.bundle/<name>", then
//     "../../KRFR.bundle/<name>" (named images resolve against the resource
//     folder, pick the "@2x" variant on screens of scale 2 and more, add ".png"
//     to a name without extension, and are kept by the named-image cache);
//  3. the image cache, by the name exactly as passed;
//  4. the named image of the name's last path component, then "../../" + it;
//  5. the file <resources>/KRFR.bundle/<name>, then <resources>/../../KRFR.bundle/<name>
//     (a hit goes into the image cache);
//  6. the file <stem>@2x.<ext> in either bundle, redrawn at half its pixel size
//     on screens of scale below 1.9 (a hit goes into the image cache).
// The image cache lives for the whole process; files removed afterwards are
// still answered from it.
platform::ImagePtr KRIMG2(const QString& name, bool namedLookupFirst);
// The named-image lookup the loaders use: a name relative to the resource
// folder, ".png" added without extension, the "@2x" file preferred on screens of
// scale 2 and more; hits are kept. nullptr when there is none.
platform::ImagePtr NamedImage(const QString& name);
// KRIMG2 with the named lookup first.
platform::ImagePtr KRIMG(const QString& name);

// For tests: whether the image cache has been made, and emptying both caches.
bool ResourceImageCacheExists();
void ClearResourceImageCaches();

// The bundle folders the loaders search, in order (for tests and diagnostics).
QString ResourceBundlePath();       // <resources>/KRFR.bundle
QString ParentResourceBundlePath(); // <resources>/../../KRFR.bundle

} // namespace inkora
