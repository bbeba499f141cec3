#pragma once
#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace inkora {

namespace platform {
class SerialQueue;
}

class MutableUIImage;

// One slot of the undo ring: the names of its undo and redo record files.
class UndoFile {
public:
    UndoFile() = default;
    UndoFile(QString undoName, QString redoName);

    QString undoFileName;
    QString redoFileName;
    std::optional<QByteArray> undoData; // never set by the program
    std::optional<QByteArray> redoData; // read in preference to the redo file when set
    // The folder under Documents that holds the files (set by the manager; empty is
    // the program's "UndoBuffer"). Not part of the stored state.
    QString folderName;

    QString getUndoFullPath() const;
    QString getRedoFullPath() const;
    // The record's bytes; nullopt when the file is missing.
    std::optional<QByteArray> getUndoContents() const;
    std::optional<QByteArray> getRedoContents() const;
    // Write the record as a new file of that name (not through a temporary file).
    bool setUndoContents(const QByteArray& bytes) const;
    bool setRedoContents(const QByteArray& bytes) const;
    QVariantMap serializeToDictionary() const;
    void deserializeFromDictionary(const QVariantMap& dictionary);
};

// The file-backed undo and redo history of the foreground layer: a ring of 200 slots,
// each step one rectangle of pixels compressed into a record file
// (Documents/"UndoBuffer"/"undo<N>.raw" and "redo<N>.raw", or another folder chosen by a
// FolderScope, so that two programs on one Documents folder never share records or the
// crash marker). Compressing and writing run
// on a serial queue. Called from the main thread with the document's foreground (the
// image) and temporary buffer; both are 8194 bitmaps of the drawing's size with
// invertY set.
//
// Record file: x, y, width, height as little-endian doubles, then the rectangle's
// pixels (rows in the bitmap's memory order) as one LZ4 block.
class DrawUndoManager {
public:
    static constexpr int kSlotCount = 200;

    // While one lives, managers made on any thread keep their records and crash marker
    // in Documents/`name` rather than "UndoBuffer". A manager keeps the folder it was
    // made with.
    class FolderScope {
    public:
        explicit FolderScope(const QString& name);
        ~FolderScope();
        FolderScope(const FolderScope&) = delete;
        FolderScope& operator=(const FolderScope&) = delete;

    private:
        QString m_previous;
    };

    explicit DrawUndoManager(const QRectF& bounds);
    ~DrawUndoManager();
    DrawUndoManager(const DrawUndoManager&) = delete;
    DrawUndoManager& operator=(const DrawUndoManager&) = delete;

    // Records the step of a changed rectangle; the rectangle recorded, or the zero
    // rectangle when nothing was. Waits for the queue first.
    QRectF saveUndoImage(MutableUIImage& image, MutableUIImage& tempBuffer, const QRectF& rect);
    // Undoes one step into both bitmaps; the rectangle changed or the zero rectangle.
    // Waits for the queue first.
    QRectF undoWithImage(MutableUIImage& image, MutableUIImage& tempBuffer);
    // Redoes one step; ask only while busy() is false (the redo record is written by
    // the queue after an undo).
    QRectF redoWithImage(MutableUIImage& image, MutableUIImage& tempBuffer);

    bool canUndo() const { return m_undoFileIndex != 0; }
    bool canRedo() const { return m_undoFileIndex < m_highestUndoFileIndex; }
    bool busy() const;
    // Waits until every queued record is on disk.
    void waitUntilIdle();

    // Empties the history and deletes every record (the crash marker stays).
    void reset();
    void clearFiles();

    // The crash marker "in_progress.txt": present while the program draws.
    void start();
    void stop();
    bool canDeserialize() const;

    QVariantMap serializeToDictionary() const;
    // Restores a stored state. A state that is not well formed (200 slots with record
    // names, indices in order, bounds inside the drawing) resets the history instead;
    // answers whether the state was taken.
    bool deserializeFromDictionary(const std::optional<QVariantMap>& dictionary);

    const UndoFile* getUndoFileForIndex(std::int64_t index) const;
    std::shared_ptr<MutableUIImage> allocateChangeBufferForRect(const QRectF& rect);
    void saveChangeBuffer(const std::shared_ptr<MutableUIImage>& buffer, const QRectF& changeRect,
                          const UndoFile& file, bool isUndo);
    void applyBuffersWithData(const QByteArray& record, const QRectF& changeRect, MutableUIImage& image,
                              MutableUIImage& tempBuffer);

    std::int64_t undoFileIndex() const { return m_undoFileIndex; }
    std::int64_t highestUndoFileIndex() const { return m_highestUndoFileIndex; }
    const std::vector<UndoFile>& undoFiles() const { return m_undoFiles; }
    const QRectF& bounds() const { return m_bounds; }

    // Documents/`name` ("UndoBuffer" when empty) and the marker inside it.
    static QString folder(const QString& name = QString());
    static QString markerPath(const QString& name = QString());
    // This manager's folder and marker.
    const QString& folderName() const { return m_folderName; }
    QString undoFolder() const { return folder(m_folderName); }
    QString undoMarkerPath() const { return markerPath(m_folderName); }
    // A record's rectangle; nullopt when the record is too short.
    static std::optional<QRectF> recordRect(const QByteArray& record);

private:
    void fillSlots();
    // The record's rectangle when it is whole pixels inside the drawing.
    std::optional<QRectF> checkedRecordRect(const QByteArray& record) const;
    bool containsBounds(const QRectF& r) const;

    std::vector<UndoFile> m_undoFiles;
    std::int64_t m_undoFileIndex = 0;
    std::int64_t m_highestUndoFileIndex = 0;
    std::unique_ptr<platform::SerialQueue> m_undoQueue;
    // The last large change buffers' bytes, used again by later buffers of a like
    // size once nothing holds them (fresh pages cost more than the copy). Two, as an
    // undo needs one for the redo record the queue writes and one for the pixels it
    // puts back.
    struct Spare {
        std::shared_ptr<std::uint8_t[]> block;
        std::size_t bytes = 0;
    };
    Spare m_spareChanges[2];
    // Where the queue puts each record together before writing it.
    std::shared_ptr<std::vector<char>> m_recordScratch = std::make_shared<std::vector<char>>();
    QRectF m_bounds;
    QString m_folderName;
    bool m_started = false;
};

} // namespace inkora
