#include "canvas/SketchbookHelper.h"

#ifndef INKORA_EXTENSION

#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/ImageIO.h"
#include "base/FreeFunctions.h"
#include "ui/Helpers.h"
#include "base/Typed.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMutexLocker>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace inkora {

using platform::Error;
using platform::OptionalError;

namespace {

const QString kFolder = QStringLiteral("Sketchbook");
const QString kIndexName = QStringLiteral("__sketches__.json");
const QString kTempImageName = QStringLiteral("sketchbookimage.tmp");
const QString kDateKey = QStringLiteral("DateLastModified");
const QString kHashKey = QStringLiteral("Hash");
const QString kTitleKey = QStringLiteral("Title");

std::optional<SketchbookHelper::WriteStep> g_failingStep;
std::function<QDateTime()> g_clock;

bool injectedFailure(SketchbookHelper::WriteStep step)
{
    return g_failingStep && *g_failingStep == step;
}

Error saveError(const QString& description)
{
    return Error{DrawingInfo::kErrorDomain, DrawingInfo::kErrorSaveFailed, description, {}};
}

// Beside an entry's own files while a new version is written, and while the
// version it replaces is kept for putting back.
const QString kNewSuffix = QStringLiteral(".new");
const QString kOldSuffix = QStringLiteral(".old");

void removeFile(const QString& path)
{
    QFile::remove(path); // errors ignored: a file left behind is harmless
}

// Moves a file over another in one step (the target is replaced, never missing).
bool replaceFile(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A second name for a file (a copy where the file system has no links).
bool linkFile(const QString& from, const QString& to)
{
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    return QFile::copy(from, to);
}

} // namespace

SketchbookHelper& SketchbookHelper::sharedInstance()
{
    static SketchbookHelper* instance = new SketchbookHelper; // lives until the process ends
    return *instance;
}

SketchbookHelper::SketchbookHelper()
{
    loadSketches();
}

QString SketchbookHelper::getSketchbookDirectory()
{
    const QString dir = platform::Paths::join(DocumentsDirectory(), kFolder);
    platform::Paths::ensureDir(dir);
    return dir;
}

QString SketchbookHelper::getSketchesFileName()
{
    return platform::Paths::join(getSketchbookDirectory(), kIndexName);
}

QString SketchbookHelper::getImageFileNameForEntry(const SketchbookEntry& entry)
{
    return platform::Paths::join(getSketchbookDirectory(), entry.hashString) + QStringLiteral(".full");
}

QString SketchbookHelper::getThumbnailFileNameForEntry(const SketchbookEntry& entry)
{
    return platform::Paths::join(getSketchbookDirectory(), entry.hashString) + QStringLiteral(".thumb.png");
}

bool SketchbookHelper::isUsableHash(const QString& hash)
{
    // The hash becomes a file name inside the folder: it must not reach outside it.
    return !hash.isEmpty() && hash != QLatin1String(".") && hash != QLatin1String("..")
        && !hash.contains(QLatin1Char('/')) && !hash.contains(QLatin1Char('\\')) && !hash.contains(QChar(0));
}

QString SketchbookHelper::isoDate(const QDateTime& time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QLatin1Char('Z');
}

QDateTime SketchbookHelper::now()
{
    return g_clock ? g_clock().toUTC() : QDateTime::currentDateTimeUtc();
}

void SketchbookHelper::setFailingStepForTesting(std::optional<WriteStep> step)
{
    g_failingStep = step;
}

void SketchbookHelper::setClockForTesting(std::function<QDateTime()> clock)
{
    g_clock = std::move(clock);
}

// ---------------------------------------------------------------------------------
// The index

void SketchbookHelper::loadSketches()
{
    QMutexLocker locker(&m_lock);
    m_sketches.clear();
    m_dictionary.clear();

    QFile file(getSketchesFileName());
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (bytes.isEmpty())
        return;
    const QVariant parsed = JsonObject(bytes);
    if (!isKindOf(parsed, ValueClass::Array))
        return;
    for (const QVariant& item : objectsWithClass(parsed.toList(), ValueClass::Dictionary)) {
        const QVariantMap map = item.toMap();
        auto entry = std::make_shared<SketchbookEntry>();
        entry->hashString = stringForKeyNil(map, kHashKey).value_or(QString());
        // An entry that cannot name its files (or names the files of one already
        // listed) cannot be shown, replaced or deleted: leave it out.
        if (!isUsableHash(entry->hashString) || m_dictionary.contains(entry->hashString))
            continue;
        entry->dateLastModified = stringForKeyNil(map, kDateKey).value_or(QString());
        entry->title = stringForKeyNil(map, kTitleKey).value_or(QString());
        m_sketches.append(entry);
        m_dictionary.insert(entry->hashString, entry);
    }
}

void SketchbookHelper::sortSketches()
{
    QMutexLocker locker(&m_lock);
    std::stable_sort(m_sketches.begin(), m_sketches.end(),
                     [](const SketchbookEntryPtr& a, const SketchbookEntryPtr& b) {
                         return a->dateLastModified > b->dateLastModified;
                     });
}

bool SketchbookHelper::writeIndex()
{
    QVariantList list;
    list.reserve(m_sketches.size());
    for (const SketchbookEntryPtr& e : m_sketches)
        list.append(QVariantMap{{kDateKey, e->dateLastModified}, {kHashKey, e->hashString}, {kTitleKey, e->title}});
    const QByteArray json = JsonData(list);
    if (json.isNull() || injectedFailure(WriteStep::Index))
        return false;
    QSaveFile file(getSketchesFileName());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(json) != json.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool SketchbookHelper::saveSketches()
{
    QMutexLocker locker(&m_lock);
    sortSketches();
    return writeIndex();
}

// ---------------------------------------------------------------------------------
// Adding, replacing and removing

void SketchbookHelper::cleanupFilesForIdentifier(const QString& hash)
{
    QMutexLocker locker(&m_lock);
    if (hash.isEmpty())
        return;
    const SketchbookEntryPtr entry = m_dictionary.take(hash);
    if (!entry)
        return;
    m_sketches.removeAll(entry);
    removeFile(getImageFileNameForEntry(*entry));
    removeFile(getThumbnailFileNameForEntry(*entry));
}

bool SketchbookHelper::deleteEntry(const SketchbookEntryPtr& entry)
{
    QMutexLocker locker(&m_lock);
    if (!entry)
        return true;
    const SketchbookEntryPtr listed = m_dictionary.value(entry->hashString);
    if (!listed)
        return true;
    const QList<SketchbookEntryPtr> before = m_sketches;
    m_sketches.removeAll(listed);
    m_dictionary.remove(listed->hashString);
    if (!saveSketches()) {
        // The index still names the entry: keep it, files and all.
        m_sketches = before;
        m_dictionary.insert(listed->hashString, listed);
        return false;
    }
    removeFile(getImageFileNameForEntry(*listed));
    removeFile(getThumbnailFileNameForEntry(*listed));
    return true;
}

OptionalError SketchbookHelper::saveDrawInfo(DrawingInfo* info, const platform::ImagePtr& image, const QString& title)
{
    QMutexLocker locker(&m_lock);
    // The entry this drawing made before, if it is still listed: it is replaced, but
    // only once the new version is safely on disk.
    SketchbookEntryPtr replaced;
    const QString identifier = info ? info->identifier() : QString();
    if (!identifier.isEmpty())
        replaced = m_dictionary.value(identifier);

    QString name = title;
    if (name.isEmpty() && info)
        name = info->fileName();
    const QDateTime time = now();
    if (name.isEmpty())
        name = isoDate(time).replace(QLatin1Char(':'), QLatin1Char('_'));

    auto entry = std::make_shared<SketchbookEntry>();
    entry->title = name;
    entry->dateLastModified = isoDate(time);
    // The drawing keeps its identity: a replacement is written under the same hash.
    entry->hashString = isUsableHash(identifier) ? identifier : Helpers::createUUID();
    return writeEntry(info, image, entry, replaced);
}

OptionalError SketchbookHelper::saveInfo(DrawingInfo* info, const platform::ImagePtr& image,
                                         const SketchbookEntryPtr& entry)
{
    QMutexLocker locker(&m_lock);
    if (!entry)
        return saveError(QStringLiteral("There is no sketchbook entry to save."));
    // A listed hash means a replacement under the same hash.
    if (!isUsableHash(entry->hashString))
        entry->hashString = Helpers::createUUID();
    const SketchbookEntryPtr replaced = m_dictionary.value(entry->hashString);
    return writeEntry(info, image, entry, replaced);
}

OptionalError SketchbookHelper::writeEntry(DrawingInfo* info, const platform::ImagePtr& image,
                                           const SketchbookEntryPtr& entry, const SketchbookEntryPtr& replaced)
{
    if (!info && (!image || image->isNull()))
        return saveError(QStringLiteral("There is nothing to save."));
    // The new version is written beside the entry's files under temporary names and
    // moved onto them only at the end; the files it replaces are kept (linked) aside
    // until the index names the new version, so every failure can put them back.
    const QString thumbPath = getThumbnailFileNameForEntry(*entry);
    const QString docPath = getImageFileNameForEntry(*entry);
    const QString newThumb = thumbPath + kNewSuffix, newDoc = docPath + kNewSuffix;
    const QString oldThumb = thumbPath + kOldSuffix, oldDoc = docPath + kOldSuffix;
    auto dropNew = [&] {
        removeFile(newThumb);
        removeFile(newDoc);
    };

    // 1. The thumbnail.
    const QSizeF side(kThumbnailSide, kThumbnailSide);
    platform::ImagePtr thumb;
    if (image && !image->isNull())
        thumb = Helpers::resizeImage(image.get(), side, kThumbnailCornerRadiusPercent);
    else
        thumb = info->compositedImageOfSize(side, kThumbnailCornerRadiusPercent);
    const QByteArray png = thumb ? platform::ImageIO::pngData(*thumb) : QByteArray();
    if (png.isEmpty() || injectedFailure(WriteStep::Thumbnail) || !platform::ImageIO::writeFile(newThumb, png)) {
        dropNew();
        return saveError(QStringLiteral("The sketchbook thumbnail could not be written."));
    }

    // 2. A bare image goes through a temporary document.
    std::shared_ptr<DrawingInfo> temporary;
    QString temporaryPath;
    if (!info) {
        const QString tmpDir = platform::Paths::temporary();
        platform::Paths::ensureDir(tmpDir);
        temporaryPath = platform::Paths::join(tmpDir, kTempImageName);
        temporary = DrawingInfo::create(image, nullptr, QString(), temporaryPath);
        info = temporary.get();
    }
    auto dropTemporary = [&] {
        temporary.reset();
        if (!temporaryPath.isEmpty())
            removeFile(temporaryPath);
    };
    if (!info) {
        dropNew();
        dropTemporary();
        return saveError(QStringLiteral("The picture could not be made into a drawing."));
    }

    // 3. Link the drawing to the entry (undone when the save fails).
    const QString previousName = info->props().value(QStringLiteral("FileName")).toString();
    const QString previousIdentifier = info->identifier();
    auto restoreLink = [&] {
        info->setFileName(previousName);
        info->setIdentifier(previousIdentifier);
    };
    info->setFileName(entry->title);
    info->setIdentifier(entry->hashString);

    // 4, 5. The document, compressed, without its undo history.
    QVariantMap props = info->props();
    props.remove(QStringLiteral("undoState"));
    OptionalError error;
    bool saved = false;
    if (injectedFailure(WriteStep::Document))
        error = saveError(QStringLiteral("The sketchbook drawing could not be written."));
    else
        saved = info->saveToFile(newDoc, 0, props, &error);
    if (!saved) {
        dropNew();
        restoreLink();
        dropTemporary();
        return error ? error : saveError(QStringLiteral("The sketchbook drawing could not be written."));
    }

    // 6. The new files onto the entry's names, the replaced ones kept aside.
    bool keptAside = true;
    if (replaced) {
        removeFile(oldDoc);
        removeFile(oldThumb);
        keptAside = linkFile(docPath, oldDoc) && linkFile(thumbPath, oldThumb);
    }
    auto putBack = [&] {
        if (replaced) {
            replaceFile(oldDoc, docPath);
            replaceFile(oldThumb, thumbPath);
        } else {
            removeFile(docPath);
            removeFile(thumbPath);
        }
    };
    bool moved = keptAside && replaceFile(newDoc, docPath);
    moved = moved && !injectedFailure(WriteStep::Rename) && replaceFile(newThumb, thumbPath);
    if (!moved) {
        if (keptAside)
            putBack();
        removeFile(oldDoc);
        removeFile(oldThumb);
        dropNew();
        restoreLink();
        dropTemporary();
        return saveError(QStringLiteral("The sketchbook drawing could not be put in place."));
    }

    // 7. The index that names the new version in place of the old one.
    const QList<SketchbookEntryPtr> before = m_sketches;
    const QHash<QString, SketchbookEntryPtr> beforeByHash = m_dictionary;
    if (replaced) {
        m_sketches.removeAll(replaced);
        m_dictionary.remove(replaced->hashString);
    }
    m_sketches.append(entry);
    m_dictionary.insert(entry->hashString, entry);
    if (!saveSketches()) {
        m_sketches = before;
        m_dictionary = beforeByHash;
        putBack();
        dropNew();
        restoreLink();
        dropTemporary();
        return saveError(QStringLiteral("The sketchbook index could not be written."));
    }

    // 8. Only now may the old version go.
    if (!injectedFailure(WriteStep::RemoveOld)) {
        removeFile(oldDoc);
        removeFile(oldThumb);
    }
    dropTemporary();
    return std::nullopt;
}

} // namespace inkora

#endif // INKORA_EXTENSION
