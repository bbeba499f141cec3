/*
 * Keeps a drawing's undo history as a ring of slots, each naming one undo and one redo record
 * file. Saving a step moves the old pixels of a rectangle out of tempBuffer, which lags one step
 * behind the image, and brings tempBuffer up to date. Undo stores the image's present pixels as
 * the redo record and applies the undo record to both buffers; redo applies the redo record. Slots
 * below m_undoFileIndex can be undone, those from there up to m_highestUndoFileIndex redone. A
 * serial queue compresses and writes the records, and a marker file tells whether a stored history
 * may be loaded.
 */
#include "canvas/DrawUndoManager.h"

#include "canvas/CompressionHelper.h"
#include "base/MutableUIImage.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/Geometry.h"
#include "base/FreeFunctions.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <fcntl.h>
#include <unistd.h>

namespace inkora {

namespace {

const QString kUndoFolder = QStringLiteral("UndoBuffer");
const QString kMarker = QStringLiteral("in_progress.txt");
// The folder that managers made now use (FolderScope); empty is kUndoFolder.
QString g_folderForNewManagers;
// Guards only the folder name above; each manager takes its own copy while it is constructed.
std::mutex g_folderMutex;
// Four doubles of eight bytes: x, y, width and height of the rectangle. The packed pixels follow
// directly.
constexpr int kRecordHeader = 32;

// Stores the lowest byte first whatever the machine's byte order: 1.0 has the bits
// 0x3FF0000000000000, so p[7] becomes 0x3F, p[6] 0xF0 and the rest 0.
void putDouble(char* p, double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<char>(bits >> (8 * i));
}

double getDouble(const char* p)
{
    std::uint64_t bits = 0;
    // The cast to unsigned char matters: a plain char of 0xF0 may be negative, and widening it
    // would set all the higher bits.
    for (int i = 0; i < 8; ++i)
        bits |= std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// A file that cannot be opened gives nothing, an empty one an empty array; undo and redo test for
// both.
std::optional<QByteArray> readWhole(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// Replaces the file with a new one of the same name, written with one write. The old
// file is removed first rather than truncated: ext4 starts writing a file back at close
// when it was truncated from a non-zero length (its guard for programs that replace
// files that way), a disk write on every undo step that the records do not need, as a
// history left by a crash is dropped anyway (the crash marker).
bool writeRecordFile(const QString& path, const char* p, std::size_t length)
{
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t left = length;
    // One write may take fewer bytes than asked, so the rest is offered again. A result of 0
    // counts as failure, which keeps the loop from spinning.
    while (left > 0) {
        const ssize_t put = ::write(fd, p, left);
        if (put <= 0) {
            ::close(fd);
            return false;
        }
        p += put;
        left -= std::size_t(put);
    }
    // A write error may only be reported when the file is closed, so the result of close decides
    // too.
    return ::close(fd) == 0;
}

// Names from a stored dictionary are joined to the undo folder, so their form is tested first:
// "undo12.raw" passes, "../undo1.raw" and a number of ten digits do not.
bool isRecordName(const QString& name, const QString& prefix)
{
    static const QRegularExpression undoName(QStringLiteral("^undo[0-9]{1,9}\\.raw$"));
    static const QRegularExpression redoName(QStringLiteral("^redo[0-9]{1,9}\\.raw$"));
    return (prefix == QLatin1String("undo") ? undoName : redoName).match(name).hasMatch();
}

} // namespace

// ---------------------------------------------------------------------------------
// UndoFile

UndoFile::UndoFile(QString undoName, QString redoName)
    : undoFileName(std::move(undoName))
    , redoFileName(std::move(redoName))
{
}

QString UndoFile::getUndoFullPath() const
{
    // Worked out at each call from the present Documents folder, so a path taken earlier can
    // differ from one taken after that folder has moved.
    return platform::Paths::join(DrawUndoManager::folder(folderName), undoFileName);
}

QString UndoFile::getRedoFullPath() const
{
    return platform::Paths::join(DrawUndoManager::folder(folderName), redoFileName);
}

std::optional<QByteArray> UndoFile::getUndoContents() const
{
    if (undoFileName.isEmpty())
        return std::nullopt;
    return readWhole(getUndoFullPath());
}

std::optional<QByteArray> UndoFile::getRedoContents() const
{
    // Bytes held in memory win over the file, even when the slot has no redo name.
    if (redoData)
        return redoData;
    if (redoFileName.isEmpty())
        return std::nullopt;
    return readWhole(getRedoFullPath());
}

bool UndoFile::setUndoContents(const QByteArray& bytes) const
{
    return !undoFileName.isEmpty()
        && writeRecordFile(getUndoFullPath(), bytes.constData(), std::size_t(bytes.size()));
}

bool UndoFile::setRedoContents(const QByteArray& bytes) const
{
    return !redoFileName.isEmpty()
        && writeRecordFile(getRedoFullPath(), bytes.constData(), std::size_t(bytes.size()));
}

QVariantMap UndoFile::serializeToDictionary() const
{
    // Only the two names are stored. The folder is not, so whoever reads them back has to set
    // folderName, as deserializeFromDictionary of the manager does.
    return {{QStringLiteral("undoFileName"), undoFileName}, {QStringLiteral("redoFileName"), redoFileName}};
}

void UndoFile::deserializeFromDictionary(const QVariantMap& d)
{
    const QVariant u = d.value(QStringLiteral("undoFileName"));
    const QVariant r = d.value(QStringLiteral("redoFileName"));
    // A missing or non-text name becomes empty, which isRecordName then refuses.
    undoFileName = u.typeId() == QMetaType::QString ? u.toString() : QString();
    redoFileName = r.typeId() == QMetaType::QString ? r.toString() : QString();
}

// ---------------------------------------------------------------------------------
// DrawUndoManager

DrawUndoManager::FolderScope::FolderScope(const QString& name)
{
    std::lock_guard<std::mutex> lock(g_folderMutex);
    // The earlier name is put back by the destructor, so nested scopes must end in the reverse
    // order of their creation. Managers made inside keep the name afterwards.
    m_previous = g_folderForNewManagers;
    g_folderForNewManagers = name;
}

DrawUndoManager::FolderScope::~FolderScope()
{
    std::lock_guard<std::mutex> lock(g_folderMutex);
    g_folderForNewManagers = m_previous;
}

QString DrawUndoManager::folder(const QString& name)
{
    return platform::Paths::join(DocumentsDirectory(), name.isEmpty() ? kUndoFolder : name);
}

QString DrawUndoManager::markerPath(const QString& name)
{
    return platform::Paths::join(folder(name), kMarker);
}

DrawUndoManager::DrawUndoManager(const QRectF& bounds)
    : m_undoQueue(std::make_unique<platform::SerialQueue>(QStringLiteral("undo")))
    , m_bounds(bounds)
{
    {
        std::lock_guard<std::mutex> lock(g_folderMutex);
        m_folderName = g_folderForNewManagers;
    }
    // Needs m_folderName, which it copies into every slot.
    fillSlots();
    // The folder follows the Documents folder of the moment (tests move it).
    platform::Paths::ensureDir(undoFolder());
}

DrawUndoManager::~DrawUndoManager()
{
    // Records still queued are written before the queue goes away.
    m_undoQueue->drain();
}

void DrawUndoManager::fillSlots()
{
    m_undoFiles.clear();
    m_undoFiles.reserve(kSlotCount);
    // The numbers give the order only at the start; once the ring has turned, a slot's position
    // and its file number differ.
    for (int i = 0; i < kSlotCount; ++i)
        m_undoFiles.emplace_back(QStringLiteral("undo%1.raw").arg(i), QStringLiteral("redo%1.raw").arg(i));
    for (UndoFile& f : m_undoFiles)
        f.folderName = m_folderName;
}

bool DrawUndoManager::busy() const
{
    return m_undoQueue->pendingCount() > 0;
}

void DrawUndoManager::waitUntilIdle()
{
    m_undoQueue->drain();
}

bool DrawUndoManager::containsBounds(const QRectF& r) const
{
    // True when r covers the whole drawing, not when r lies inside it.
    return platform::rectContainsRect(r, m_bounds);
}

std::shared_ptr<MutableUIImage> DrawUndoManager::allocateChangeBufferForRect(const QRectF& rect)
{
    // Not cleared: every byte is copied over at once.
    const int w = static_cast<int>(rect.width()), h = static_cast<int>(rect.height());
    // The division tests the byte count without computing it, so width × 4 × height cannot wrap to
    // a small block.
    if (w < 1 || h < 1 || std::size_t(h) > std::numeric_limits<std::size_t>::max() / (std::size_t(w) * 4))
        return nullptr;
    const std::size_t bytes = std::size_t(w) * 4 * std::size_t(h);
    // Blocks past the allocator's own reuse are kept: such a block comes back from
    // the system as fresh pages, whose first touch costs more than the copy itself.
    constexpr std::size_t kSpareFrom = 128u << 10;
    // A 100 × 100 change takes 40,000 bytes and goes to the allocator each time; 200 × 200 takes
    // 160,000, above the limit of 131,072, and uses the spares.
    if (bytes < kSpareFrom) {
        std::shared_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[bytes]);
        return block ? MutableUIImage::create(w, h, std::move(block), bytes) : nullptr;
    }
    // Only a block nothing else holds any more (the queue lets go of a change buffer
    // once its record is written), and not far larger than needed.
    Spare* free = nullptr;
    for (Spare& spare : m_spareChanges) {
        // A use count of 1 means that the spare entry itself is the sole owner.
        const bool idle = !spare.block || spare.block.use_count() == 1;
        if (idle && spare.block && spare.bytes >= bytes && spare.bytes <= bytes * 2)
            return MutableUIImage::create(w, h, spare.block, spare.bytes);
        // An entry without a block is preferred, so an idle block is given up only when no empty
        // entry is left.
        if (idle && (!free || (free->block && !spare.block)))
            free = &spare;
    }
    std::shared_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[bytes]);
    if (!block)
        return nullptr;
    // With every entry in use the new block is handed out without being remembered, and is freed
    // with its last owner.
    if (free)
        *free = {block, bytes};
    return MutableUIImage::create(w, h, std::move(block), bytes);
}

QRectF DrawUndoManager::saveUndoImage(MutableUIImage& image, MutableUIImage& tempBuffer, const QRectF& rect)
{
    // Lets earlier records finish, so their change buffers can be reused and no queued write is
    // left for a slot that may be taken over below.
    m_undoQueue->drain();
    // A rectangle that is not a finite number records nothing (it must not become the
    // whole drawing by the intersection).
    if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width())
        || !std::isfinite(rect.height()))
        return {};
    // Made whole and clipped here because checkedRecordRect later refuses a record whose rectangle
    // is not whole or leaves m_bounds.
    const QRectF r = platform::rectIntersection(m_bounds, platform::rectIntegral(rect));
    if (!platform::isValidRect(r))
        return {};
    if (m_undoFiles.empty())
        return {};

    // The ring is full: the oldest slot moves to the end and takes the new step. With three slots,
    // undo0, undo1, undo2 become undo1, undo2, undo0, and undo0.raw is overwritten.
    if (m_undoFileIndex == std::int64_t(m_undoFiles.size())) {
        std::rotate(m_undoFiles.begin(), m_undoFiles.begin() + 1, m_undoFiles.end());
        m_undoFileIndex = std::int64_t(m_undoFiles.size()) - 1;
    }
    const UndoFile slot = m_undoFiles[std::size_t(m_undoFileIndex)];
    ++m_undoFileIndex;
    // A new step ends the redo range: slots past it can no longer be reached, though their files
    // stay until they are overwritten or cleared.
    m_highestUndoFileIndex = m_undoFileIndex;

    auto change = allocateChangeBufferForRect(r);
    if (!change)
        return {};
    const QRect cut = r.toRect();
    if (image.invertY() == tempBuffer.invertY() && change->invertY() == tempBuffer.invertY()
                && image.width() == tempBuffer.width() && image.height() == tempBuffer.height()
        && image.bytesPerPixel() == 4 && tempBuffer.bytesPerPixel() == 4 && change->bytesPerPixel() == 4) {
        // One pass over the rectangle's rows, in parallel bands: the old row into
        // the record, then the new row over the old.
        const int top = tempBuffer.invertY() ? int(tempBuffer.height()) - cut.y() - cut.height() : cut.y();
        // For an inverted buffer, top counts from the other end: a height of 100 with a cut at y
        // 10 and 20 rows high starts at memory row 70.
        const std::size_t rowBytes = std::size_t(cut.width()) * 4, left = std::size_t(cut.x()) * 4;
        const std::size_t stride = tempBuffer.bytesPerRow();
        // The rows below are read and written past the contexts, hence the flush before and
        // markDirty after.
        image.getContext().flush();
        tempBuffer.getContext().flush();
        constexpr int kBand = 32;
        // Rounded up so the last, shorter band is not lost: 70 rows give 3 bands, the last one
        // holding rows 64 to 69.
        const int bands = (cut.height() + kBand - 1) / kBand;
        // Bands cover separate rows, so they need no lock. The captures by reference rely on apply
        // returning after the last band is done.
        platform::Dispatch::apply(std::size_t(bands), [&](std::size_t band) {
            const int first = int(band) * kBand, last = std::min(cut.height(), first + kBand);
            for (int k = first; k < last; ++k) {
                const std::size_t at = std::size_t(top + k) * stride + left;
                std::uint8_t* old = tempBuffer.rawData() + at;
                std::memcpy(change->rawData() + std::size_t(k) * rowBytes, old, rowBytes);
                std::memcpy(old, image.rawData() + at, rowBytes);
            }
        });
        tempBuffer.getContext().markDirty();
        change->getContext().markDirty();
    } else {
        // The order matters here as well: with the two copies swapped, the record would hold the
        // new pixels instead of the old.
        tempBuffer.copyRect(r, *change, QRectF(0, 0, r.width(), r.height()));
        image.copyRect(r, tempBuffer, r);
    }

    saveChangeBuffer(change, r, slot, true);
    return r;
}

void DrawUndoManager::saveChangeBuffer(const std::shared_ptr<MutableUIImage>& buffer, const QRectF& changeRect,
                                       const UndoFile& file, bool isUndo)
{
    // The path is fixed now, on the calling thread; the queue only compresses and writes.
    const QString path = isUndo ? file.getUndoFullPath() : file.getRedoFullPath();
    const bool named = !(isUndo ? file.undoFileName : file.redoFileName).isEmpty();
    // The record is put together in a block the queue keeps between records (the
    // queue runs one at a time), and the change buffer is let go of once packed, so
    // the next step can take its bytes again.
    m_undoQueue->async([buffer = buffer, changeRect, path, named, scratch = m_recordScratch]() mutable {
        // The record does not say how it was packed. Writing and reading both use the default
        // compression type, so it must not change while records are still needed.
        const std::uint64_t cap = CompressionHelper::maxCompressionLengthForLength(buffer->length());
        const std::size_t need = std::size_t(kRecordHeader + cap);
        // Swapping with an empty vector gives the memory back, which a resize to a smaller size
        // would not do.
        if (scratch->size() > need * 4) // after a far larger step
            std::vector<char>().swap(*scratch);
        scratch->resize(need);
        char* record = scratch->data();
        putDouble(record, changeRect.x());
        putDouble(record + 8, changeRect.y());
        putDouble(record + 16, changeRect.width());
        putDouble(record + 24, changeRect.height());
        const std::int64_t packed =
            CompressionHelper::compressBytes(buffer->rawData(), buffer->length(), record + kRecordHeader, cap);
        buffer.reset();
        // When packing yields nothing, just the 32-byte header is written; a record for part of
        // the drawing then fails the length test in applyBuffersWithData.
        if (named) // failures are not reported
            writeRecordFile(path, record, std::size_t(kRecordHeader + (packed > 0 ? packed : 0)));
    });
}

std::optional<QRectF> DrawUndoManager::recordRect(const QByteArray& record)
{
    if (record.size() < kRecordHeader)
        return std::nullopt;
    const char* p = record.constData();
    return QRectF(getDouble(p), getDouble(p + 8), getDouble(p + 16), getDouble(p + 24));
}

std::optional<QRectF> DrawUndoManager::checkedRecordRect(const QByteArray& record) const
{
    // Records are files: only whole-pixel rectangles inside the drawing are applied.
    const auto r = recordRect(record);
    // The header's doubles can hold any value, and this rectangle decides how much is allocated
    // and which pixels are overwritten.
    if (!r || !platform::isValidRect(*r))
        return std::nullopt;
    if (platform::rectIntegral(*r) != *r || !platform::rectContainsRect(m_bounds, *r))
        return std::nullopt;
    return r;
}

QRectF DrawUndoManager::undoWithImage(MutableUIImage& image, MutableUIImage& tempBuffer)
{
    m_undoQueue->drain();
    if (m_undoFiles.empty() || m_undoFileIndex == 0)
        return {};
    // Moves before the record is read, so a record that cannot be used is passed over and the next
    // undo goes to the step before it.
    --m_undoFileIndex;
    const UndoFile slot = m_undoFiles[std::size_t(m_undoFileIndex)];
    const std::optional<QByteArray> record = slot.getUndoContents();
    if (!record || record->isEmpty())
        return {};
    const auto r = checkedRecordRect(*record);
    if (!r)
        return {};
    // The image's present pixels have to be copied out before the record is applied over them;
    // they become this slot's redo record.
    auto change = allocateChangeBufferForRect(*r);
    if (!change)
        return {};
    if (containsBounds(*r) && change->length() == image.length())
        std::memcpy(change->rawData(), image.rawData(), image.length());
    else
        image.copyRect(*r, *change, QRectF(0, 0, r->width(), r->height()));
    applyBuffersWithData(*record, *r, image, tempBuffer);
    saveChangeBuffer(change, *r, slot, false);
    return *r;
}

QRectF DrawUndoManager::redoWithImage(MutableUIImage& image, MutableUIImage& tempBuffer)
{
    if (m_undoFiles.empty() || m_undoFileIndex >= m_highestUndoFileIndex)
        return {};
    const UndoFile slot = m_undoFiles[std::size_t(m_undoFileIndex)];
    ++m_undoFileIndex;
    const std::optional<QByteArray> record = slot.getRedoContents();
    if (!record || record->isEmpty())
        return {};
    const auto r = checkedRecordRect(*record);
    if (!r)
        return {};
    // Nothing is recorded here: the slot's undo file still holds the pixels from before the step,
    // so it can be undone again.
    applyBuffersWithData(*record, *r, image, tempBuffer);
    return *r;
}

void DrawUndoManager::applyBuffersWithData(const QByteArray& record, const QRectF& r, MutableUIImage& image,
                                           MutableUIImage& tempBuffer)
{
    const char* packed = record.constData() + kRecordHeader;
    // Cannot go below zero, since checkedRecordRect has already refused a record shorter than its
    // header.
    const std::uint64_t packedLength = std::uint64_t(record.size() - kRecordHeader);
    if (containsBounds(r)) {
        CompressionHelper::decompressBytes(packed, packedLength, image.rawData(), image.length());
        if (tempBuffer.length() == image.length())
            std::memcpy(tempBuffer.rawData(), image.rawData(), image.length());
        return;
    }
    auto pixels = allocateChangeBufferForRect(r);
    if (!pixels)
        return;
    // The buffer is not cleared: a record that does not fill it is not applied.
    if (CompressionHelper::decompressBytes(packed, packedLength, pixels->rawData(), pixels->length())
        != std::int64_t(pixels->length()))
        return;
    const QRectF whole(0, 0, r.width(), r.height());
    // Both buffers get the pixels, because the next saveUndoImage takes its old rows from
    // tempBuffer.
    pixels->copyRect(whole, image, r);
    pixels->copyRect(whole, tempBuffer, r);
}

// ---------------------------------------------------------------------------------
// Files and the crash marker

void DrawUndoManager::reset()
{
    // A write still queued would otherwise put a record back after the folder was cleared.
    m_undoQueue->drain();
    m_undoFileIndex = 0;
    m_highestUndoFileIndex = 0;
    clearFiles();
}

void DrawUndoManager::clearFiles()
{
    // Every record goes; the crash marker stays as it is, so that a reset while the
    // program draws never makes a stale stored history look trustworthy.
    const QString dir = undoFolder();
    QDir d(dir);
    const bool keepMarker = QFile::exists(undoMarkerPath());
    if (!keepMarker) {
        d.removeRecursively();
    } else {
        for (const QFileInfo& fi : d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (fi.fileName() == kMarker)
                continue;
            // A link to a folder is removed as a link; its target is not entered.
            if (fi.isDir() && !fi.isSymLink())
                QDir(fi.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(fi.absoluteFilePath());
        }
    }
    // Needed again after the whole folder was removed, since writeRecordFile does not create
    // folders.
    platform::Paths::ensureDir(dir);
}

void DrawUndoManager::start()
{
    platform::Paths::ensureDir(undoFolder());
    // Opened without O_EXCL, so a marker left by an earlier run is accepted as it is.
    const int fd = ::open(QFile::encodeName(undoMarkerPath()).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
    m_started = true;
}

void DrawUndoManager::stop()
{
    // Records still being written would not match a state stored after this call.
    m_undoQueue->drain();
    QFile::remove(undoMarkerPath());
    m_started = false;
}

bool DrawUndoManager::canDeserialize() const
{
    // The marker exists between start and stop; one found here means that drawing is under way or
    // ended without stop, so stored indexes may not match the record files.
    return !QFile::exists(undoMarkerPath());
}

// ---------------------------------------------------------------------------------
// Stored state

QVariantMap DrawUndoManager::serializeToDictionary() const
{
    QVariantList files;
    files.reserve(qsizetype(m_undoFiles.size()));
    // Stored in ring order, which the file numbers alone would not give back once the ring has
    // turned.
    for (const UndoFile& f : m_undoFiles)
        files.append(f.serializeToDictionary());
    // Whole numbers, because reading them back refuses a bound with a fraction.
    auto truncated = [](double v) { return static_cast<qlonglong>(platform::truncatedInt(v)); };
    return {
        {QStringLiteral("undoFiles"), files},
        {QStringLiteral("undoFileIndex"), static_cast<qlonglong>(m_undoFileIndex)},
        {QStringLiteral("highestUndoFileIndex"), static_cast<qlonglong>(m_highestUndoFileIndex)},
        {QStringLiteral("boundsX"), truncated(m_bounds.x())},
        {QStringLiteral("boundsY"), truncated(m_bounds.y())},
        {QStringLiteral("boundsW"), truncated(m_bounds.width())},
        {QStringLiteral("boundsH"), truncated(m_bounds.height())},
    };
}

bool DrawUndoManager::deserializeFromDictionary(const std::optional<QVariantMap>& dictionary)
{
    if (!dictionary)
        return false;
    const QVariantMap& d = *dictionary;
    auto integer = [&](const char* key, bool* ok) -> qlonglong {
        const QVariant v = d.value(QLatin1String(key));
        if (!v.isValid())
            return 0; // missing reads as 0
        bool good = false;
        const double x = v.toDouble(&good);
        // Refuses text that is no number, NaN, infinities, fractions such as 3.5 and values beyond
        // the 32-bit range.
        if (!good || !std::isfinite(x) || x != std::floor(x) || std::fabs(x) > 2147483647.0)
            *ok = false;
        return good ? static_cast<qlonglong>(x) : 0;
    };

    bool ok = true;
    std::vector<UndoFile> ring;
    const QVariantList files = d.value(QStringLiteral("undoFiles")).toList();
    QSet<QString> names;
    for (const QVariant& e : files) {
        if (e.typeId() != QMetaType::QVariantMap)
            continue; // other elements are skipped
        UndoFile f;
        f.deserializeFromDictionary(e.toMap());
        f.folderName = m_folderName;
        // Repeated names are refused as well, since two slots sharing a file would overwrite each
        // other's record.
        if (!isRecordName(f.undoFileName, QStringLiteral("undo")) || !isRecordName(f.redoFileName, QStringLiteral("redo"))
            || names.contains(f.undoFileName) || names.contains(f.redoFileName))
            ok = false;
        names.insert(f.undoFileName);
        names.insert(f.redoFileName);
        ring.push_back(std::move(f));
    }
    const qlonglong index = integer("undoFileIndex", &ok);
    const qlonglong highest = integer("highestUndoFileIndex", &ok);
    const QRectF bounds(integer("boundsX", &ok), integer("boundsY", &ok), integer("boundsW", &ok),
                        integer("boundsH", &ok));
    // The index may equal the ring size, which means that every slot is filled and the next save
    // turns the ring.
    ok = ok && ring.size() == std::size_t(kSlotCount) && index >= 0 && index <= highest
        && highest <= qlonglong(ring.size());
    // The stored bounds are tested against those the manager was built with, so it must already
    // have the drawing's size.
    ok = ok && platform::isValidRect(bounds) && platform::rectContainsRect(m_bounds, bounds);
    if (!ok) {
        // A refused state also clears the record files and both indexes, so the manager goes on
        // with an empty history.
        reset();
        return false;
    }
    // Members change only after every test has passed on local copies; pending writes for the old
    // slots finish first.
    m_undoQueue->drain();
    m_undoFiles = std::move(ring);
    m_undoFileIndex = index;
    m_highestUndoFileIndex = highest;
    m_bounds = bounds;
    return true;
}

const UndoFile* DrawUndoManager::getUndoFileForIndex(std::int64_t index) const
{
    if (index < 0 || index >= std::int64_t(m_undoFiles.size()))
        return nullptr;
    // Points into the ring: a later save may turn it and put another slot at this address, and
    // loading a stored state replaces the ring.
    return &m_undoFiles[std::size_t(index)];
}

} // namespace inkora
