/*
 * Keeps two lists of picker colours in memory and mirrors them in one JSON settings file, with the
 * pictures of image colours stored beside it under their MD5 digest. A change is placed in its
 * list, noted as pending and then trimmed to the limit; saving takes the lock file, reads the file
 * again, replays the pending changes over it and writes the result. The lists belong to the main
 * thread, while hashing, encoding and thumbnail reading may run on workers, so the root folder and
 * the thumbnail cache have their own mutexes. The root must be known before the migration, and the
 * migration must run before the first load.
 */
#include "color/VMColorPickerStore.h"
#include "color/CustomColor.h"

#include "base/ColorValues.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/ImageIO.h"
#include "platform/uikit/Application.h"
#include "settings/VMColorPickerLook.h"
#include "base/DeviceHardware.h"
#include "base/FreeFunctions.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>

#include <cmath>

namespace inkora {

// The limit holds for each list by itself, both on reading and after placing a colour. The code
// that applies it raises values below 1 to 1, so a list is never trimmed to nothing.
qint64 VMColorPickerStoreMaxColors = 200;
// Widening 0.9f gives about 0.89999998 and not the double 0.9, so a comparison with 0.9 fails.
double VMColorPickerJPEG2000Quality = double(0.9f);
// Both encodings are stored under the same "_full.img" name, so the name of a file does not tell
// which setting wrote it.
bool VMColorPickerUsePNG = false;
double VMColorPickerThumbnailSizeInPointsPad = 54;

namespace {

// 16 MiB, or 16,777,216 bytes. A larger file is not loaded into memory; it counts as unreadable
// and nothing is salvaged from it.
constexpr qint64 kMaxSettingsBytes = 16LL * 1024 * 1024;

// State that outlives a single store, so that the static path and size functions work without an
// instance. rootMutex guards rootMade and root, which workers reach through fullPathForHash.
struct Shared {
    std::mutex rootMutex;
    bool rootMade = false;
    QString root;
    bool sizesMade = false;
    double thumbPixels = 0;
    double thumbPoints = 0;
    // Lives until the program ends (never destroyed at exit, when the
    // notification centre may be gone already).
    VMColorPickerStore* store = nullptr;
};

Shared& shared()
{
    static Shared s;
    return s;
}

// Prefers a "VMColorPicker" folder in the container of the app group. With no group set, or when
// no container is given for it, the folder is made under the documents folder instead.
QString computeRoot()
{
    QString root;
    const QString group = VMColorPickerSharedAppGroup;
    if (!group.isEmpty() && DeviceHardware::isIOS8()) {
        const QString container = platform::Paths::appGroupContainer(group);
        if (!container.isEmpty())
            root = platform::Paths::join(container, QStringLiteral("VMColorPicker"));
    }
    if (root.isEmpty())
        root = platform::Paths::join(platform::Paths::documents(), QStringLiteral("VMColorPicker"));
    QDir().mkpath(root);
    return root;
}

// The root is worked out on the first call and then kept, so a later change of the app group has
// no effect until resetForTesting clears the flag. The path is returned by value because the
// stored string may only be touched under the lock.
QString rootFolder()
{
    Shared& s = shared();
    std::lock_guard lock(s.rootMutex);
    if (!s.rootMade) {
        s.root = computeRoot();
        s.rootMade = true;
    }
    return s.root;
}

// At a screen scale of 2, the 54 points of the pad give 108 pixels, and 108 / 2 gives the 54
// points back. The scale is held at 1 or more, which also keeps the division valid if the device
// reports 0.
void makeSizes()
{
    Shared& s = shared();
    if (s.sizesMade)
        return;
    const double scale = std::max(1.0, platform::DeviceProfile::current().screenScale);
    const double points = DeviceHardware::isIPad() ? VMColorPickerThumbnailSizeInPointsPad
                                                   : VMColorPickerThumbnailSizeInPointsPhone;
    s.thumbPixels = scale * points;
    s.thumbPoints = s.thumbPixels / scale;
    s.sizesMade = true;
}

// Writes to a temporary name beside the target and moves it over the target.
bool writeAtomically(const QString& path, const QByteArray& data)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // A short write or an error (-1) differs from the size and drops the temporary file, so the
    // old target stays as it was.
    if (f.write(data) != data.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

// Each complete element object of the array after "key": in a text that may be
// cut short or damaged elsewhere. Strings are skipped with their escapes.
QList<QByteArray> salvageArray(const QByteArray& text, const QByteArray& key)
{
    QList<QByteArray> out;
    const qsizetype at = text.indexOf("\"" + key + "\"");
    if (at < 0)
        return out;
    qsizetype i = text.indexOf('[', at);
    if (i < 0)
        return out;
    ++i;
    int depth = 0;
    qsizetype start = -1;
    bool inString = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character too, so that an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{') {
            if (depth++ == 0)
                start = i;
        } else if (c == '}') {
            if (depth > 0 && --depth == 0 && start >= 0) {
                out << text.mid(start, i - start + 1);
                start = -1;
            }
        } else if (c == ']' && depth == 0) {
            // Only a bracket outside all objects ends the array; one that closes an array inside a
            // colour object is passed over.
            break;
        }
    }
    return out;
}

// A colour of the file, or nullptr when it names nothing usable.
VMColorPickerColor::Ptr colourFromObject(const QJsonObject& o)
{
    VMColorPickerColor::Ptr c = VMColorPickerColor::initWithDictionary(o.toVariantMap());
    if (!c->fullImageHash().isEmpty()) {
        // The hash becomes part of a file name, so only 32 hexadecimal digits are let through. It
        // is then lowered, because hashes are compared as plain strings when matching colours and
        // when looking for other users of a file.
        if (!VMColorPickerStore::isValidHash(c->fullImageHash()))
            return nullptr;
        c->setFullImageHash(c->fullImageHash().toLower());
    }
    if (!c->rgbColor() && c->fullImageHash().isEmpty())
        return nullptr;
    return c;
}

// lists[0] is Recent and lists[1] is Favorites. With exists set and readable false the lists may
// still hold salvaged colours, and the callers move the file aside.
struct ReadResult {
    bool exists = false;
    bool readable = false; // parsed as the expected object
    VMColorPickerStore::ColorList lists[2];
    QString error;
};

// Drops null colours and whatever lies beyond the limit. New colours go in at the front, so the
// ones lost here are those at the far end.
void appendTrimmed(VMColorPickerStore::ColorList& list, const VMColorPickerColor::Ptr& c)
{
    if (c && qint64(list.size()) < std::max<qint64>(1, VMColorPickerStoreMaxColors))
        list.push_back(c);
}

ReadResult readSettings(const QString& path)
{
    ReadResult r;
    QFile f(path);
    if (!f.exists())
        return r;
    r.exists = true;
    if (!f.open(QIODevice::ReadOnly)) {
        r.error = f.errorString();
        return r;
    }
    if (f.size() > kMaxSettingsBytes) {
        r.error = QStringLiteral("the file is too large");
        return r;
    }
    const QByteArray data = f.readAll();
    if (data.isEmpty()) {
        // With exists false the callers do not move the file aside, and the next save simply
        // replaces it.
        r.exists = false; // an empty file is no file
        return r;
    }
    const char* keys[2] = {"Recent", "Favorites"};
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error == QJsonParseError::NoError && doc.isObject()) {
        r.readable = true;
        const QJsonObject top = doc.object();
        // Entries that are not objects or name no usable colour are skipped one by one, so a bad
        // entry does not cost the rest of the list.
        for (int l = 0; l < 2; ++l)
            for (const QJsonValue& v : top.value(QLatin1String(keys[l])).toArray())
                if (v.isObject())
                    appendTrimmed(r.lists[l], colourFromObject(v.toObject()));
        return r;
    }
    r.error = err.error != QJsonParseError::NoError ? err.errorString() : QStringLiteral("the top level is not an object");
    // Whatever complete colour objects the damaged text still holds.
    for (int l = 0; l < 2; ++l)
        for (const QByteArray& part : salvageArray(data, keys[l])) {
            const QJsonDocument one = QJsonDocument::fromJson(part);
            if (one.isObject())
                appendTrimmed(r.lists[l], colourFromObject(one.object()));
        }
    return r;
}

QJsonArray toArray(const VMColorPickerStore::ColorList& list)
{
    QJsonArray a;
    for (const auto& c : list)
        a.append(QJsonObject::fromVariantMap(c->dictionary()));
    return a;
}

// Moves an unreadable settings file out of the way (it is never written over).
void keepAside(const QString& path)
{
    QString aside = path + QStringLiteral(".unreadable");
    // The first damaged file gets the plain ".unreadable" name. When that is taken, 17 digits of
    // UTC time down to the millisecond are added, because QFile::rename does not replace an
    // existing file.
    if (QFile::exists(aside))
        aside += QLatin1Char('.') + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    if (!QFile::rename(path, aside))
        aside.clear();
    platform::Log::line(__func__, __LINE__,
                        aside.isEmpty() ? QStringLiteral("The colour settings could not be moved aside: %1").arg(path)
                                        : QStringLiteral("The unreadable colour settings were kept as %1").arg(aside));
}

bool sameColour(const VMColorPickerColor& a, const VMColorPickerColor& b)
{
    // Two plain colours are the same when their hex texts agree, so differences too small to show
    // there are ignored. Otherwise the hashes decide, and two empty hashes never match. Alpha is
    // left to findColor.
    if (a.rgbColor() && b.rgbColor())
        return ColorValues::rgbHex(*a.rgbColor()) == ColorValues::rgbHex(*b.rgbColor());
    return !a.fullImageHash().isEmpty() && a.fullImageHash() == b.fullImageHash();
}

} // namespace

// --- life cycle ---

VMColorPickerStore& VMColorPickerStore::sharedInstance()
{
    // The store is built inside call_once, so its constructor must not lead back here: the call
    // would wait for itself.
    Shared& s = shared();
    static std::once_flag once;
    std::call_once(once, [&] {
        if (!s.store)
            s.store = new VMColorPickerStore;
    });
    return *s.store;
}

void VMColorPickerStore::resetForTesting()
{
    Shared& s = shared();
    sharedInstance();
    delete s.store;
    s.store = nullptr;
    {
        // The root and size flags are cleared before the new store is made, since its constructor
        // reads both. References to the old store are invalid afterwards.
        std::lock_guard lock(s.rootMutex);
        s.rootMade = false;
        s.root.clear();
    }
    s.sizesMade = false;
    s.store = new VMColorPickerStore;
}

VMColorPickerStore::VMColorPickerStore()
{
    makeSizes();
    m_root = rootFolder();
    migrateAndLoadColors();
    // The observers are added last, when the lists are already loaded, and they capture this, so
    // the destructor has to remove them.
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(QLatin1String(platform::Application::willResignActiveNotification), this,
                       [this](const platform::Notification&) { saveColorSettings(); });
    center.addObserver(QLatin1String(platform::Application::didBecomeActiveNotification), this,
                       [this](const platform::Notification&) {
                           // The lists are read before the notification goes out, so that its
                           // receivers find the new contents. Colours written by the other program
                           // while this one was inactive come in here.
                           loadColorSettings();
                           platform::NotificationCenter::defaultCenter().post(QLatin1String(kListsReloadedNotification), this);
                       });
}

VMColorPickerStore::~VMColorPickerStore()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void VMColorPickerStore::migrateAndLoadColors()
{
    migrateColorsFromDocumentsDirectoryToSharedFolder();
    migrateOldFavoriteColors();
    loadColorSettings();
}

void VMColorPickerStore::migrateColorsFromDocumentsDirectoryToSharedFolder()
{
#ifndef INKORA_EXTENSION
    if (VMColorPickerSharedAppGroup.isEmpty())
        return;
    const QString documents = platform::Paths::join(platform::Paths::documents(), QStringLiteral("VMColorPicker"));
    // There is nothing to move when both paths name the same folder, which is the case when
    // computeRoot fell back to the documents folder.
    if (QDir::cleanPath(documents) == QDir::cleanPath(m_root) || !QFileInfo(documents).isDir())
        return;
    // The shared folder was made on first use; move only into an empty one.
    QDir shared(m_root);
    if (!shared.isEmpty())
        return;
    // The empty folder is removed to free its name for the rename. If the move fails it is made
    // again, so that later writes still have a place to go.
    shared.removeRecursively();
    if (!QDir().rename(documents, m_root))
        QDir().mkpath(m_root);
#endif
}

void VMColorPickerStore::migrateOldFavoriteColors()
{
    // The earlier colour picker's keyed archive of favourites is a format of the
    // mobile platform that never existed on this one: there is nothing to import.
}

// --- lists ---

VMColorPickerStore::ColorList* VMColorPickerStore::colorsForList(qint64 list)
{
    if (list == Recent)
        return &m_recent;
    if (list == Favorites)
        return &m_favorites;
    return nullptr;
}

void VMColorPickerStore::record(bool upsert, qint64 list, const VMColorPickerColor::Ptr& color)
{
    // Nothing is noted during a replay: replayPending is walking m_pending at that moment, and
    // adding to the vector would break its loop.
    if (!m_replaying && color && (list == Recent || list == Favorites))
        m_pending.push_back({upsert, list, color->copyWithoutImages()});
}

// Applies the noted changes in the order they were made, so a later one wins. With A and then B
// pending, B ends up in front of A, ahead of what the file held. The entries stay in m_pending
// until a save succeeds, so a failed save loses none of them.
void VMColorPickerStore::replayPending()
{
    m_replaying = true;
    for (const Change& c : m_pending) {
        ColorList* l = colorsForList(c.list);
        if (c.upsert) {
            findAndReplaceColor(c.color->copyWithoutImages(), *l, true);
            trim(c.list);
        } else {
            deleteColor(*c.color, c.list);
        }
    }
    m_replaying = false;
}

// Take a list of red at alpha 0.5 and red at alpha 1. Looking for red at 1 gives index 1 with
// alphaMatch true; looking for red at 0.25 gives index 0 with alphaMatch false. The alphas are
// compared exactly.
qint64 VMColorPickerStore::findColor(const VMColorPickerColor& color, const ColorList& list, bool* alphaMatch)
{
    qint64 any = -1;
    for (qint64 i = 0; i < qint64(list.size()); ++i) {
        if (!sameColour(color, *list[size_t(i)]))
            continue;
        if (list[size_t(i)]->alpha() == color.alpha()) {
            if (alphaMatch)
                *alphaMatch = true;
            return i;
        }
        if (any < 0)
            any = i;
    }
    if (alphaMatch)
        *alphaMatch = false;
    return any;
}

// Returns the given colour when the list holds a match, with or without equal alpha, and nullptr
// when it does not. Any match also clears the images of both the entry and the given colour, even
// with option 0, which the bool overload uses just for this and for the answer.
VMColorPickerColor::Ptr VMColorPickerStore::findAndReplaceColor(const VMColorPickerColor::Ptr& color, ColorList& list,
                                                                int option)
{
    bool alphaMatch = false;
    const qint64 at = findColor(*color, list, &alphaMatch);
    if (at < 0)
        return nullptr;
    list[size_t(at)]->clearImages();
    color->clearImages();
    // The images are read back from the files when shown.
    VMColorPickerColor::Ptr copy = color->copyWithoutImages();
    switch (option) {
    case 1:
        // Only an entry of equal alpha is replaced. If the list holds red at alpha 1 and red at
        // 0.5 arrives, the old entry stays and the new one goes in front, giving two entries.
        if (alphaMatch)
            list.erase(list.begin() + at);
        list.insert(list.begin(), copy);
        break;
    case 2:
        if (!alphaMatch)
            list.push_back(copy);
        break;
    case 3:
        if (alphaMatch)
            list.erase(list.begin() + at);
        break;
    default:
        break;
    }
    return color;
}

// Works on a match in the list itself first, and places the colour anew only when there is none.
// The list may receive a copy, so the returned colour need not be the object stored in it; use
// findColor to locate the entry. The list must be m_recent or m_favorites, because its address
// selects the other one.
VMColorPickerColor::Ptr VMColorPickerStore::findAndReplaceColor(const VMColorPickerColor::Ptr& color, ColorList& list,
                                                                bool moveToFront)
{
    if (findAndReplaceColor(color, list, moveToFront ? 1 : 2))
        return color;
    ColorList& other = (&list == &m_recent) ? m_favorites : m_recent;
    const bool inOther = findAndReplaceColor(color, other, 0) != nullptr;
    // A copy keeps the images held in memory; files are not read for it.
    VMColorPickerColor::Ptr placed =
        inOther ? color
                : (color->imageInMemory() || color->thumbnailInMemory() ? VMColorPickerColor::initWithClone(*color)
                                                                       : color->copyWithoutImages());
    if (moveToFront)
        list.insert(list.begin(), placed);
    else
        list.push_back(placed);
    return color;
}

// With a limit of 200, a list of 201 loses its last entry. Going through deleteColor also removes
// the image files that no entry needs any more.
void VMColorPickerStore::trim(qint64 list)
{
    ColorList* l = colorsForList(list);
    // Keeps deleteColor from noting these removals as changes. Otherwise a later replay would
    // delete the colour from the file as if the user had asked for it.
    m_trimming = true;
    while (l && qint64(l->size()) > std::max<qint64>(1, VMColorPickerStoreMaxColors)) {
        const VMColorPickerColor::Ptr last = l->back();
        deleteColor(*last, list);
        if (!l->empty() && l->back() == last)
            l->pop_back(); // never loops on an entry that could not be matched
    }
    m_trimming = false;
}

VMColorPickerColor::Ptr VMColorPickerStore::upsertColor(const VMColorPickerColor::Ptr& color, qint64 list, bool)
{
    if (!color)
        return nullptr;
    // createColorWithColor builds a new entry from the platform colour alone, so the alpha held by
    // the picker colour has to be put into it first.
    if (color->rgbColor())
        return createColorWithColor(color->rgbColor()->withAlphaComponent(color->alpha()), list, true);
    return createColorWithImage(color, list, true);
}

VMColorPickerColor::Ptr VMColorPickerStore::createColorWithColor(const platform::Color& color, qint64 list, bool moveToFront)
{
    ColorList* l = colorsForList(list);
    if (!l)
        return nullptr;
    VMColorPickerColor::Ptr c = VMColorPickerColor::initWithColor(color);
    findAndReplaceColor(c, *l, moveToFront);
    // Noted before trimming and independent of what the list held, so the next save can repeat the
    // placing on a freshly read list.
    record(true, list, c);
    trim(list);
    return c;
}

// A colour that already has a hash is taken as prepared and returns at once. This makes the second
// call, from createColorWithImage after upsertColorAsync, cheap on the main thread.
bool VMColorPickerStore::prepareImageColor(VMColorPickerColor& color)
{
    platform::ImagePtr image = color.image();
    if (!image)
        return false;
    if (!color.fullImageHash().isEmpty())
        return true;
    color.setFullImageHash(md5Image(*image));
    // An image whose pixels match a stored file already has its name here, so it is not encoded a
    // second time.
    const QString full = fullPathForHash(color.fullImageHash());
    if (!QFile::exists(full)) {
        if (VMColorPickerUsePNG) {
            writeAtomically(full, platform::ImageIO::pngData(*image));
        } else {
            // JPEG 2000 at this quality can change pixels, so the digest of the original may not
            // fit the decoded file. The data is decoded again, and the digest of that result
            // replaces the first one and names the file.
            const QByteArray j2k = convertToJPEG2000(*image, VMColorPickerJPEG2000Quality);
            // The hash names what a later reading of the stored file gives.
            if (auto decoded = j2k.isEmpty() ? nullptr : platform::ImageIO::readJPEG2000(j2k)) {
                if (auto again = VMColorPickerColor::initWithImage(decoded))
                    color.setFullImageHash(md5Image(*again->imageInMemory()));
                const QString path = fullPathForHash(color.fullImageHash());
                if (!QFile::exists(path))
                    writeAtomically(path, j2k);
            }
        }
        // Must come after the encoding step, which may have changed the hash; both files of a
        // colour have to carry the same one.
        const QString thumb = thumbnailPathForHash(color.fullImageHash());
        if (!QFile::exists(thumb))
            if (auto t = color.thumbnailImage())
                writeAtomically(thumb, platform::ImageIO::pngData(*t));
    }
    return true;
}

VMColorPickerColor::Ptr VMColorPickerStore::createColorWithImage(const VMColorPickerColor::Ptr& color, qint64 list,
                                                                 bool moveToFront)
{
    ColorList* l = colorsForList(list);
    if (!l || !color || !prepareImageColor(*color))
        return nullptr;
    findAndReplaceColor(color, *l, moveToFront);
    record(true, list, color);
    trim(list);
    return color;
}

// The worker sets the hash on the caller's own object, so the caller should leave the colour alone
// until done runs. done gets nullptr when the image could not be prepared or the list number is
// unknown, and is not called for a null colour.
void VMColorPickerStore::upsertColorAsync(const VMColorPickerColor::Ptr& color, qint64 list,
                                          std::function<void(VMColorPickerColor::Ptr)> done)
{
    if (!color)
        return;
    platform::Dispatch::global([this, color, list, done] {
        const bool ok = color->rgbColor() || prepareImageColor(*color);
        // The lists may only change on the main thread, so the worker hands the prepared colour
        // back before it is placed and saved.
        platform::Dispatch::main([this, color, list, done, ok] {
            VMColorPickerColor::Ptr placed = ok ? upsertColor(color, list) : nullptr;
            if (placed)
                saveColorSettings();
            if (done)
                done(placed);
        });
    });
}

void VMColorPickerStore::deleteColor(const VMColorPickerColor& color, qint64 list)
{
    ColorList* l = colorsForList(list);
    if (!l)
        return;
    // Noted before the search, so a colour that is missing here but present in the file written by
    // the other program is still deleted by the next replay.
    if (!m_trimming)
        record(false, list, color.copyWithoutImages());
    bool alphaMatch = false;
    const qint64 at = findColor(color, *l, &alphaMatch);
    // A match that differs only in alpha is left in place.
    if (at < 0 || !alphaMatch)
        return;
    // Copied before the erase, since the entry may be destroyed with it. The color argument may
    // refer to that same entry and is not used afterwards.
    const QString hash = (*l)[size_t(at)]->fullImageHash();
    l->erase(l->begin() + at);
    if (hash.isEmpty())
        return;
    // The files belong to the hash and not to one entry: the other list, or an entry with another
    // alpha, may still show them.
    for (const ColorList* each : {&m_recent, &m_favorites})
        for (const auto& c : *each)
            if (c->fullImageHash() == hash)
                return;
    removeFiles(hash);
}

void VMColorPickerStore::removeFiles(const QString& hash)
{
    const QString thumb = thumbnailPathForHash(hash), full = fullPathForHash(hash);
    if (!thumb.isEmpty())
        QFile::remove(thumb);
    if (!full.isEmpty())
        QFile::remove(full);
    // Workers add thumbnails to the cache, so it is only touched under this mutex. Dropping the
    // entry stops a deleted thumbnail from being served from memory.
    std::lock_guard lock(m_cacheMutex);
    m_cache.remove(hash);
}

// --- the settings file ---

QString VMColorPickerStore::settingsPath() const
{
    return platform::Paths::join(m_root, QLatin1String(kSettingsFileName));
}

void VMColorPickerStore::loadColorSettings()
{
    m_recent.clear();
    m_favorites.clear();
    QDir().mkpath(m_root);
    QLockFile lock(platform::Paths::join(m_root, QStringLiteral(".settings.lock")));
    lock.setStaleLockTime(10000);
    // A load goes on without the lock after waiting 5 seconds, because it only reads. Moving a
    // damaged file aside needs the lock, as the other program may be working on the file.
    const bool locked = lock.tryLock(5000);
    ReadResult r = readSettings(settingsPath());
    if (r.exists && !r.readable) {
        platform::Log::line(__func__, __LINE__, QStringLiteral("Error reading VMColorPickerStore settings: %1").arg(r.error));
        // What could be read is kept, and is written by the next save.
        if (locked)
            keepAside(settingsPath());
    }
    m_recent = std::move(r.lists[0]);
    m_favorites = std::move(r.lists[1]);
    // Changes not saved yet stay on top of what was read.
    replayPending();
}

// The lock is held until the function returns and so covers reading, merging and writing as one
// step. When saving is disabled or the lock is not had within 5 seconds, the pending changes
// remain for a later save.
void VMColorPickerStore::saveColorSettings()
{
    if (m_disableSave)
        return;
    QDir().mkpath(m_root);
    QLockFile lock(platform::Paths::join(m_root, QStringLiteral(".settings.lock")));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(5000))
        return; // the other program holds it far too long: its write stands
    ReadResult disk = readSettings(settingsPath());
    if (disk.exists && !disk.readable) {
        // Never written over: the damaged file goes aside, our lists are kept whole.
        platform::Log::line(__func__, __LINE__, QStringLiteral("Error reading VMColorPickerStore settings: %1").arg(disk.error));
        keepAside(settingsPath());
    } else if (disk.readable) {
        // What the other program wrote, with this process's changes on top.
        m_recent = std::move(disk.lists[0]);
        // The lists now hold newly read colour objects, so indexes, iterators and entries taken
        // from them before a save no longer describe them. With no file on disk, the lists in
        // memory are written as they are.
        m_favorites = std::move(disk.lists[1]);
        replayPending();
    }
    const QJsonObject top{{QStringLiteral("Recent"), toArray(m_recent)}, {QStringLiteral("Favorites"), toArray(m_favorites)}};
    // The pending changes are dropped only once the new file is in place.
    if (writeAtomically(settingsPath(), QJsonDocument(top).toJson(QJsonDocument::Compact)))
        m_pending.clear();
}

// --- files ---

bool VMColorPickerStore::isValidHash(const QString& hash)
{
    if (hash.size() != 32)
        return false;
    for (QChar c : hash)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    return true;
}

QString VMColorPickerStore::fullPathForHash(const QString& hash)
{
    if (!isValidHash(hash))
        return QString();
    return platform::Paths::join(rootFolder(), hash.toLower() + QStringLiteral("_full.img"));
}

QString VMColorPickerStore::thumbnailPathForHash(const QString& hash)
{
    if (!isValidHash(hash))
        return QString();
    return platform::Paths::join(rootFolder(), hash.toLower() + QStringLiteral("_thumb.img"));
}

// The file is read outside the lock, so a slow disk does not hold up other users of the cache. A
// failed read is not cached and is tried again next time. The cache owns the inserted pointer
// object.
platform::ImagePtr VMColorPickerStore::thumbnailImageForHash(const QString& hash)
{
    const QString path = thumbnailPathForHash(hash);
    if (path.isEmpty())
        return nullptr;
    platform::ImagePtr image = CustomColor::readCheckedImage(path);
    if (image) {
        std::lock_guard lock(m_cacheMutex);
        m_cache.insert(hash, new platform::ImagePtr(image));
    }
    return image;
}

// With a completion the return value is nullptr, so the image is delivered only once. Without one,
// an image that is neither held by the colour nor cached gives nullptr and starts no reading. A
// plain colour returns nullptr and never calls the completion.
platform::ImagePtr VMColorPickerStore::thumbnailImageForColor(const VMColorPickerColor& color,
                                                              std::function<void(platform::ImagePtr)> completion)
{
    if (color.rgbColor())
        return nullptr;
    if (platform::ImagePtr t = color.thumbnailImage()) {
        if (completion) {
            // This completion runs before the function returns, unlike the two further down, which
            // are posted to the main thread.
            completion(t);
            return nullptr;
        }
        return t;
    }
    const QString hash = color.fullImageHash();
    {
        std::lock_guard lock(m_cacheMutex);
        if (platform::ImagePtr* hit = m_cache.object(hash)) {
            // Copied while the lock is held, because the cache may delete its object as soon as
            // another thread inserts or removes an entry.
            platform::ImagePtr t = *hit;
            if (!completion)
                return t;
            platform::Dispatch::main([completion, t] { completion(t); });
            return nullptr;
        }
    }
    if (completion)
        platform::Dispatch::global([this, hash, completion] {
            platform::ImagePtr t = thumbnailImageForHash(hash);
            platform::Dispatch::main([completion, t] { completion(t); });
        });
    return nullptr;
}

double VMColorPickerStore::thumbnailSizePixels()
{
    makeSizes();
    return shared().thumbPixels;
}

double VMColorPickerStore::thumbnailSizePoints()
{
    makeSizes();
    return shared().thumbPoints;
}

QString VMColorPickerStore::md5Data(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// Digests the raw pixel bytes and not an encoded file, so the same pixels give the same name
// whatever format they came from. An image without pixels gives the digest of no bytes.
QString VMColorPickerStore::md5Image(const platform::Image& image)
{
    QCryptographicHash h(QCryptographicHash::Md5);
    const auto& px = image.pixels();
    if (px)
        h.addData(QByteArrayView(reinterpret_cast<const char*>(px->data()), qsizetype(px->byteCount())));
    return QString::fromLatin1(h.result().toHex());
}

QByteArray VMColorPickerStore::convertToJPEG2000(const platform::Image& image, double quality)
{
    return platform::ImageIO::jpeg2000Data(image, quality);
}

} // namespace inkora
