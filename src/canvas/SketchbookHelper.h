#pragma once
// The sketchbook: the user's shelf of saved drawings, kept in Documents/Sketchbook.
//
//   __sketches__.json   the index: [{"DateLastModified", "Hash", "Title"}, ...], newest first
//   <hash>.full         the entry's drawing, a compressed document without undo history
//   <hash>.thumb.png    its thumbnail within 256 × 256, corners rounded at 5 %
//
// Writes never leave the shelf half changed: an entry's files are written under
// temporary names and moved onto its own names before the index that names them is
// replaced atomically. A drawing saved again keeps its hash; the version it replaces
// is kept aside until the new index is in place, and the files of a deleted entry
// are removed only once the index no longer names them. A failure at any step
// leaves the index, the lists and the files as they were.
#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QRecursiveMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The application only: the photo-editing program has none of this.
#ifndef INKORA_EXTENSION

namespace inkora {

class DrawingInfo;

// One saved drawing.
class SketchbookEntry {
public:
    QString dateLastModified; // "yyyy-MM-ddTHH:mm:ssZ", UTC
    QString hashString;       // names the entry's files
    QString title;            // the caption under the thumbnail
};
using SketchbookEntryPtr = std::shared_ptr<SketchbookEntry>;

class SketchbookHelper {
public:
    static constexpr int kThumbnailSide = 256;
    static constexpr double kThumbnailCornerRadiusPercent = 0.05;

    // The one store of the process; loads the index when first asked for.
    static SketchbookHelper& sharedInstance();

    // A store over the same folder (tests use their own; the program uses the shared one).
    SketchbookHelper();
    SketchbookHelper(const SketchbookHelper&) = delete;
    SketchbookHelper& operator=(const SketchbookHelper&) = delete;

    // The entries in display order (newest first after every write of the index).
    const QList<SketchbookEntryPtr>& sketches() const { return m_sketches; }
    // The same entries by hash.
    const QHash<QString, SketchbookEntryPtr>& dictionary() const { return m_dictionary; }

    // Documents/Sketchbook, created (with its parents) on every call.
    static QString getSketchbookDirectory();
    static QString getSketchesFileName();
    static QString getImageFileNameForEntry(const SketchbookEntry& entry);
    static QString getThumbnailFileNameForEntry(const SketchbookEntry& entry);

    // Reads the index in file order. A missing, unreadable or malformed index is an
    // empty sketchbook; entries without a usable hash are skipped.
    void loadSketches();
    // Sorts newest first and replaces the index file atomically; false when it could
    // not be written (the old index then stays).
    bool saveSketches();
    void sortSketches();

    // Adds the drawing (image null) or the bare image (drawing null) under the title
    // (empty: the drawing's file name, else the current time). A drawing that carries
    // the hash of a listed entry replaces that entry and keeps the hash. On success
    // the drawing carries the entry's hash and title. Answers the error, or nothing
    // on success.
    platform::OptionalError saveDrawInfo(DrawingInfo* info, const platform::ImagePtr& image,
                                         const QString& title = QString());
    // Writes the entry's files and, on success, lists it. An entry whose hash is
    // already listed replaces that one under the same hash.
    platform::OptionalError saveInfo(DrawingInfo* info, const platform::ImagePtr& image,
                                     const SketchbookEntryPtr& entry);
    // Drops the entry with that hash from the lists and deletes its files; the index
    // file is not written. Nothing for an empty or unknown hash.
    void cleanupFilesForIdentifier(const QString& hash);
    // Removes the entry: the index without it is written first, then its files are
    // deleted. False (and nothing changed) when the index could not be written.
    bool deleteEntry(const SketchbookEntryPtr& entry);

    // Whether a text can name an entry's files: one plain path component.
    static bool isUsableHash(const QString& hash);
    // The ISO form of a UTC time as the index stores it.
    static QString isoDate(const QDateTime& time);

    // --- for tests ---
    // Thumbnail and Document: writing them under their temporary names; Rename:
    // moving them onto the entry's names (it fails after the document has moved);
    // Index: replacing the index; RemoveOld: removing the replaced version.
    enum class WriteStep { Thumbnail, Document, Index, RemoveOld, Rename };
    // Makes the given write step fail as if the disk had refused it.
    static void setFailingStepForTesting(std::optional<WriteStep> step);
    // The clock the store stamps entries with (nullptr: the real UTC time).
    static void setClockForTesting(std::function<QDateTime()> clock);

private:
    platform::OptionalError writeEntry(DrawingInfo* info, const platform::ImagePtr& image,
                                       const SketchbookEntryPtr& entry, const SketchbookEntryPtr& replaced);
    bool writeIndex();
    static QDateTime now();

    QRecursiveMutex m_lock;
    QList<SketchbookEntryPtr> m_sketches;
    QHash<QString, SketchbookEntryPtr> m_dictionary;
};

} // namespace inkora

#endif // INKORA_EXTENSION
