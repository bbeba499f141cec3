/*
 * Holds a drawing as two pixel layers, a working buffer and a property map, either in plain memory
 * or as views into a shared mapping of its file. Creating a drawing, or loading one with
 * conversion to the mapped form, goes through createTempBuffer, which writes the mapped layout and
 * loads it back. saveToFile builds a whole new file beside the target and renames it, while flush
 * and writeProps edit a mapped file in place. The bits in m_flags choose the layout, so they must
 * be right before a save. unmap drops the layers of a mapped document, so pointers to them must be
 * fetched again afterwards.
 */
#include "canvas/DrawingInfo.h"

#include "canvas/CompressionHelper.h"
#include "canvas/DrawingFile.h"
#include "base/MutableUIImage.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "base/FreeFunctions.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace inkora {

using platform::Error;
using platform::OptionalError;
namespace df = drawing_file;

const QString DrawingInfo::kErrorDomain = QStringLiteral("kInkoraDomain");

namespace {

// Shared by the whole process; 0 means the system's page size is used.
std::uint32_t g_pageSizeOverride = 0;

void setError(OptionalError* error, Error e)
{
    if (error)
        *error = std::move(e);
}

// Loading errors carry the save-failed code too, so callers can tell them apart only by the text.
Error documentError(const QString& why)
{
    Error e{DrawingInfo::kErrorDomain, DrawingInfo::kErrorSaveFailed, why, {}};
    return e;
}

Error fileSystemError(int err, const QString& what)
{
    return Error{QStringLiteral("NSPOSIXErrorDomain"), err,
                 what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err)), {}};
}

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// A new layer of owned, zeroed pixels.
std::shared_ptr<MutableUIImage> newLayer(std::uint32_t width, std::uint32_t height)
{
    return MutableUIImage::create(static_cast<int>(width), static_cast<int>(height));
}

// A layer over bytes it does not own; `keep` stays alive as long as the layer does.
std::shared_ptr<MutableUIImage> borrowedLayer(std::uint32_t width, std::uint32_t height, std::uint8_t* bytes,
                                              std::shared_ptr<void> keep)
{
    // The release callback owns a share of the mapping, so the layer itself keeps its bytes
    // mapped, even after the document has gone.
    return MutableUIImage::createWithBytesNoCopy(static_cast<int>(width), static_cast<int>(height), bytes,
                                                 [keep = std::move(keep)]() mutable { keep.reset(); });
}

// A shared mapping: unmapped when the last holder (document or layer) lets go, so that
// a layer that outlives the document can never touch unmapped memory.
struct Mapping {
    void* address = nullptr;
    std::size_t length = 0;
    ~Mapping()
    {
        // A layer may have been drawn on after the document let go, so the pages are synced once
        // more before they disappear.
        if (address) {
            msync(address, length, MS_SYNC);
            munmap(address, length);
        }
    }
};

// An owned block of the worst-case compressed length holding a layer's pixels first.
std::shared_ptr<MutableUIImage> blockLayer(std::uint32_t width, std::uint32_t height, std::uint64_t capacity)
{
    // The trailing parentheses zero the block. The capacity must be at least the layer's own byte
    // count, because the pixels lie at its start.
    std::shared_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[capacity]());
    if (!block)
        return nullptr;
    return MutableUIImage::create(static_cast<int>(width), static_cast<int>(height), std::move(block),
                                  static_cast<std::size_t>(capacity));
}

} // namespace

// ---------------------------------------------------------------------------------
// Creating and opening

std::shared_ptr<DrawingInfo> DrawingInfo::create(const std::shared_ptr<platform::Image>& background,
                                                 const std::shared_ptr<platform::Image>& foreground,
                                                 const QString& fileName, const QString& backingFileName)
{
    // One picture is enough: the missing layer is made blank at the size of the other.
    if ((!background || background->isNull()) && (!foreground || foreground->isNull()))
        return nullptr;
    std::shared_ptr<DrawingInfo> d(new DrawingInfo);
    d->m_bytesPerPixel = 4;
    d->setFileName(fileName);
    d->m_compressionType = CompressionHelper::kLZ4;
    d->m_backingFileName = backingFileName;
    d->resetWithForeground(foreground, background);
    // The layers are tested instead of the result of resetWithForeground. When the mapped file
    // cannot be written, that call reports false but keeps the layers in memory, and the document
    // is still usable.
    if (!d->m_foreground || !d->m_background)
        return nullptr;
    return d;
}

// Copies the picture and reverses its rows in place, working from both ends towards the middle.
// With 5 rows, 0 and 4 change places, then 1 and 3, and row 2 stays. One spare row is all the
// extra memory needed.
std::shared_ptr<MutableUIImage> DrawingInfo::foregroundLayerFromPicture(const platform::Image& picture)
{
    if (picture.isNull())
        return nullptr;
    auto layer = MutableUIImage::createWithImage(picture);
    if (!layer)
        return nullptr;
    // Swap the memory rows: row 0 of a foreground layer is the picture's bottom row.
    const int h = layer->pixelHeight();
    const std::size_t row = std::size_t(layer->bytesPerRow());
    std::uint8_t* bytes = layer->rawData();
    std::vector<std::uint8_t> tmp(row);
    for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
        std::memcpy(tmp.data(), bytes + std::size_t(top) * row, row);
        std::memcpy(bytes + std::size_t(top) * row, bytes + std::size_t(bottom) * row, row);
        std::memcpy(bytes + std::size_t(bottom) * row, tmp.data(), row);
    }
    layer->setInvertY(true);
    if (layer->context())
        layer->context()->markDirty();
    return layer;
}

// A MutableUIImage is taken to hold its rows bottom-up already and passes through unchanged;
// reversing it again would turn the foreground upside down. Other images are converted first, and
// a failed conversion fails the whole call instead of giving a blank layer.
std::shared_ptr<DrawingInfo> DrawingInfo::createWithPictures(const std::shared_ptr<platform::Image>& background,
                                                             const std::shared_ptr<platform::Image>& foreground,
                                                             const QString& fileName, const QString& backingFileName)
{
    std::shared_ptr<platform::Image> layer = foreground;
    if (foreground && !foreground->isNull() && !std::dynamic_pointer_cast<MutableUIImage>(foreground)) {
        layer = foregroundLayerFromPicture(*foreground);
        if (!layer)
            return nullptr;
    }
    return create(background, layer, fileName, backingFileName);
}

std::shared_ptr<DrawingInfo> DrawingInfo::createWithBackingFile(const QString& path, bool convertToCompressed,
                                                                bool convertToUncompressed, OptionalError* error)
{
    std::shared_ptr<DrawingInfo> d(new DrawingInfo);
    if (!d->loadFromBackingFile(path, convertToCompressed, convertToUncompressed, error))
        return nullptr;
    return d;
}

DrawingInfo::~DrawingInfo()
{
    unmap();
}

// A MutableUIImage of the right size is returned as the same object, so the document then shares
// its pixels with the caller. Other images are copied or resized. A missing image, or one that
// could not be converted, gives a blank layer.
std::shared_ptr<MutableUIImage> DrawingInfo::getImageIfNil(const std::shared_ptr<platform::Image>& image, int width,
                                                           int height)
{
    std::shared_ptr<MutableUIImage> layer;
    if (image && !image->isNull()) {
        layer = std::dynamic_pointer_cast<MutableUIImage>(image);
        if (!layer)
            layer = MutableUIImage::createWithImage(*image);
        // Every layer must have the document's pixel size: the file regions and the
        // undo buffer assume it.
        if (layer && (layer->pixelWidth() != width || layer->pixelHeight() != height))
            layer = layer->resizedImageOfSize(QSizeF(width, height));
    }
    if (!layer)
        layer = newLayer(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    return layer;
}

// Replaces both layers and, for a document with an absolute backing path, rewrites its file. The
// mapped flag has to be cleared before unmap takes m_memoryMap away, because createTempBuffer
// converts only while that flag is clear. The arguments may be the old mapped layers themselves:
// they hold their own share of the mapping and stay readable.
bool DrawingInfo::resetWithForeground(const std::shared_ptr<platform::Image>& foreground,
                                      const std::shared_ptr<platform::Image>& background)
{
    // New layers of a mapped document are written to its file and mapped again: kept
    // in memory under the mapped flag, a flush would never save their pixels.
    if (m_memoryMap)
        m_flags &= ~kFlagMapped;
    unmap();
    // The background sets the document's size when there is one. A background of 800 by 600 with a
    // foreground of 400 by 300 makes getImageIfNil enlarge the foreground to 800 by 600.
    const platform::Image* source = (background && !background->isNull()) ? background.get() : foreground.get();
    if (!source || source->isNull())
        return false;
    // The pixel size: the size in points and the pixel size agree for the scale-1
    // images the program makes; the pixel size is what the layers hold.
    const int w = source->pixelWidth();
    const int h = source->pixelHeight();
    if (w < 1 || h < 1 || std::uint64_t(w) * std::uint64_t(h) * 4 > df::kMaxLayerBytes)
        return false;
    m_width = static_cast<std::uint32_t>(w);
    m_height = static_cast<std::uint32_t>(h);
    m_background = getImageIfNil(background, w, h);
    if (m_background)
        m_background->setInvertY(false);
    m_foreground = getImageIfNil(foreground, w, h);
    if (!m_foreground || !m_background) {
        dropLayers();
        return false;
    }
    m_bitmapInfo = kBitmapInfo;
    return createTempBuffer(true);
}

std::uint64_t DrawingInfo::layerLength() const
{
    return std::uint64_t(m_width) * std::uint64_t(m_height) * std::uint64_t(m_bytesPerPixel);
}

void DrawingInfo::dropLayers()
{
    m_foreground.reset();
    m_background.reset();
    m_tempBuffer.reset();
    m_tempBufferCapacity = 0;
}

// Makes sure there is a working buffer that starts as a copy of the foreground. With convert set,
// it also moves an in-memory document into its mapped file. After a successful move m_foreground,
// m_background and m_tempBuffer are new objects, so layers fetched earlier no longer belong to the
// document.
bool DrawingInfo::createTempBuffer(bool convert)
{
    if (!m_background || !m_foreground)
        return false;
    // An existing buffer is kept when its pixel size and length match, without looking at its
    // capacity. Whoever makes a buffer must therefore give it the full worst-case capacity from
    // the start.
    const bool keep = m_tempBuffer && m_tempBuffer->length() == m_background->length()
        && m_tempBuffer->pixelWidth() == m_background->pixelWidth()
        && m_tempBuffer->pixelHeight() == m_background->pixelHeight();
    if (!keep) {
        // The block has to hold either a compressed layer at its worst or the plain pixels,
        // whichever is longer.
        const std::uint64_t capacity =
            std::max<std::uint64_t>(CompressionHelper::maxCompressionLengthForLength(m_background->length(),
                                                                                     m_compressionType),
                                    m_background->length());
        m_tempBuffer = blockLayer(m_width, m_height, capacity);
        m_tempBufferCapacity = m_tempBuffer ? capacity : 0;
        if (!m_tempBuffer)
            return false;
    }
    m_flags |= kFlagHasTempBuffer;
    syncTempBufferToForeground();

    if (convert && !m_backingFileName.isEmpty() && QDir::isAbsolutePath(m_backingFileName)
        && !(m_flags & kFlagMapped)) {
        // The flag goes first because saveToFile takes the layout from m_flags; set later, it
        // would produce the compressed layout.
        m_flags |= kFlagMapped;
        if (!saveToFile(m_backingFileName)) {
            // Keep the document in memory rather than losing its layers.
            m_flags &= ~kFlagMapped;
            return false;
        }
        dropLayers();
        // Both conversions are off, so this load cannot come back here and start another rewrite.
        return loadFromBackingFile(m_backingFileName, false, false, nullptr);
    }
    return true;
}

void DrawingInfo::syncTempBufferToForeground()
{
    // The pointer test avoids a memcpy of a block onto itself, which memcpy does not allow. The
    // bytes behind the pixels in the buffer's block are left as they are.
    if (m_tempBuffer && m_foreground && m_tempBuffer->length() == m_foreground->length()
        && m_tempBuffer->rawData() != m_foreground->rawData())
        std::memcpy(m_tempBuffer->rawData(), m_foreground->rawData(), m_foreground->length());
}

// ---------------------------------------------------------------------------------
// Saving

QByteArray DrawingInfo::propsJson(const QVariantMap& props) const
{
    return JsonData(QVariant(props)); // empty when the properties cannot be written as JSON
}

bool DrawingInfo::saveToFile(const QString& path)
{
    return saveToFile(path, m_flags, m_props, nullptr);
}

// Writes the complete document to path + ".tmp" and renames it over the target once it has reached
// the disk. The flags and properties written are the arguments, so the document's own m_flags and
// m_props stay as they are. Saving a mapped document over its own backing file also drops its
// layers, and the caller must load the file again before using them.
bool DrawingInfo::saveToFile(const QString& path, std::uint64_t flags, const std::optional<QVariantMap>& props,
                             OptionalError* error)
{
    if (path.isEmpty())
        return false;
    // Exactly layerLength() bytes are read from each layer below, so a layer of another size would
    // be read past its end or cut short.
    if (!m_foreground || !m_background || m_foreground->length() != layerLength()
        || m_background->length() != layerLength()) {
        setError(error, documentError(QStringLiteral("The document has no layers to save.")));
        return false;
    }
    const bool mappedLayout = flags & kFlagMapped;
    if (mappedLayout)
        flags |= kFlagHasTempBuffer; // the mapped layout always carries the temporary region
    else if ((flags & kFlagHasTempBuffer) && !m_tempBuffer)
        flags &= ~kFlagHasTempBuffer;

    const QString tmpPath = path + QStringLiteral(".tmp");
    m_version = 1;
    QDir().mkpath(QFileInfo(path).absolutePath());
    ::unlink(nativePath(tmpPath).constData());
    df::File out;
    if (!out.open(tmpPath, O_WRONLY | O_CREAT | O_TRUNC)) {
        setError(error, fileSystemError(errno, QStringLiteral("Cannot create ") + tmpPath));
        return false;
    }

    df::Header header;
    header.version = m_version;
    // Stays 0 until everything is written and the true count is known; patchFileLength then fills
    // it in.
    header.fileLength = 0;
    header.width = m_width;
    header.height = m_height;
    header.bytesPerPixel = m_bytesPerPixel;
    header.bitmapInfo = m_bitmapInfo;
    header.compressionType = m_compressionType;
    header.flags = flags;

    const QByteArray json = propsJson(props ? *props : QVariantMap());
    const std::uint64_t n = layerLength();
    bool ok = out.writeHeader(header);
    if (ok && mappedLayout) {
        // As an example, a 100 by 100 layer has 40000 bytes. With a data offset of 4096 and
        // regions of 40960, the foreground starts at 4096 with 960 zeros behind it, the background
        // at 45056, and the temporary region at 86016.
        const df::MappedLayout layout = df::mappedLayout(n, m_compressionType, pageSize());
        ok = layout.valid && layout.propsOffset + 4 + std::uint64_t(json.size()) <= df::kMaxFileLength;
        ok = ok && out.writeU32(static_cast<std::uint32_t>(layout.foregroundLength))
            && out.writeU32(static_cast<std::uint32_t>(layout.backgroundLength))
            && out.writeU32(static_cast<std::uint32_t>(layout.tempLength))
            && out.writeU32(static_cast<std::uint32_t>(layout.propsOffset))
            && out.writeU32(static_cast<std::uint32_t>(layout.paddingLength))
            && out.writeZeros(layout.paddingLength);
        ok = ok && out.writeBytes(m_foreground->rawData(), n) && out.writeZeros(layout.foregroundLength - n);
        ok = ok && out.writeBytes(m_background->rawData(), n) && out.writeZeros(layout.backgroundLength - n);
        // The temporary region: the buffer's whole block, then zeros.
        const std::uint64_t block = layout.tempBlockLength;
        std::uint64_t fromBuffer = 0;
        if (ok && m_tempBuffer) {
            // A buffer that came from a mapping has the whole region as its capacity, which can
            // exceed the block, so the block length caps it. Without a buffer, fromBuffer stays 0
            // and the region is written as zeros.
            fromBuffer = std::min<std::uint64_t>(block, std::max<std::uint64_t>(m_tempBufferCapacity,
                                                                                m_tempBuffer->length()));
            ok = out.writeBytes(m_tempBuffer->rawData(), fromBuffer);
        }
        ok = ok && out.writeZeros(layout.tempLength - fromBuffer);
        ok = ok && out.writeU32(static_cast<std::uint32_t>(json.size())) && out.writeBytes(json.constData(), json.size());
    } else if (ok) {
        // In the compressed layout the properties come first, then the foreground, the background
        // and perhaps the buffer, each behind its packed length. loadCompressedData reads in this
        // same order, so the two must change together.
        ok = out.writeU32(static_cast<std::uint32_t>(json.size())) && out.writeBytes(json.constData(), json.size());
        const std::uint64_t cap = CompressionHelper::maxCompressionLengthForLength(n, m_compressionType);
        std::unique_ptr<std::uint8_t[]> buffer(cap ? new (std::nothrow) std::uint8_t[cap] : nullptr);
        ok = ok && buffer;
        auto writeLayer = [&](const MutableUIImage& layer) {
            const std::int64_t packed =
                CompressionHelper::compressBytes(layer.rawData(), n, buffer.get(), cap, m_compressionType);
            return packed > 0 && out.writeU32(static_cast<std::uint32_t>(packed))
                && out.writeBytes(buffer.get(), static_cast<std::uint64_t>(packed));
        };
        ok = ok && writeLayer(*m_foreground) && writeLayer(*m_background);
        if (ok && (flags & kFlagHasTempBuffer))
            ok = writeLayer(*m_tempBuffer);
    }
    // This also catches a packed layer too long for its u32 length field, because its bytes alone
    // push the total over the limit.
    if (ok && out.written() > df::kMaxFileLength)
        ok = false;
    if (ok)
        ok = out.patchFileLength(static_cast<std::uint32_t>(out.written()));
    // Runs even after a failed write, so the descriptor is closed. The rename must wait for this
    // sync, or a crash could leave the new name on a file whose contents never reached the disk.
    const bool synced = out.syncAndClose();
    if (!ok || !synced) {
        setError(error, documentError(QStringLiteral("Writing the drawing failed.")));
        return false;
    }

    // The mapping belongs to the file about to be replaced. Kept, it would go on writing to the
    // old file, which no longer has a name.
    if (path == m_backingFileName)
        unmap();
    // One step: the old file stays complete until the new one takes its name.
    if (::rename(nativePath(tmpPath).constData(), nativePath(path).constData()) != 0) {
        setError(error, fileSystemError(errno, QStringLiteral("Cannot move the drawing into place")));
        return false;
    }
    df::syncDirectoryOf(path);
    return true;
}

// Does nothing for a document held in memory, whose layers survive the call. For a mapped one the
// pages go away when the last share is released, which may be later, if someone still holds a
// layer.
void DrawingInfo::unmap()
{
    if (!m_memoryMap)
        return;
    msync(m_memoryMap, m_memoryMapLength, MS_SYNC);
    m_memoryMap = nullptr;
    dropLayers();
    m_mapping.reset();
}

// A mapped document syncs its pixels and then brings the header and properties up to date in
// place. A document in memory is saved again as a whole file.
bool DrawingInfo::flush()
{
    bool ok = true;
    if (m_memoryMap)
        ok = msync(m_memoryMap, m_memoryMapLength, MS_SYNC) == 0;
    if (m_flags & kFlagMapped) {
        // The header and the properties through one opening and one sync.
        df::File f;
        if (m_backingFileName.isEmpty() || !f.open(m_backingFileName, O_RDWR))
            return false;
        // The header may reach the disk only after the pixels it describes, so a
        // header or properties that change take a sync of their own after the
        // pixels'. When the file already holds them as they are (a flush after
        // drawing alone), nothing is written and the pixels' sync is the only one.
        if (ok && fileHoldsHeaderAndProps(f))
            return true;
        // The writes stand to the left of "&& ok" so that they run even after an earlier failure,
        // which is still reported at the end.
        ok = f.writeHeaderKeepingLength(currentHeader()) && ok;
        ok = writeProps(f) && ok;
        return f.syncAndClose() && ok;
    }
    return saveToFile(m_backingFileName);
}

// Answers false on any doubt or read error, which costs flush no more than one extra write. The
// encoded bytes are compared, so the test covers exactly what writeHeaderKeepingLength would
// store.
bool DrawingInfo::fileHoldsHeaderAndProps(df::File& f) const
{
    std::uint8_t stored[df::kHeaderSize], wanted[df::kHeaderSize];
    if (!f.seek(0) || !f.readBytes(stored, sizeof stored))
        return false;
    df::encodeHeader(currentHeader(), wanted);
    // Every field but the file length, which must end the properties.
    if (std::memcmp(stored, wanted, 4) != 0 || std::memcmp(stored + 8, wanted + 8, df::kHeaderSize - 8) != 0)
        return false;
    std::uint32_t fileLength = 0, propsOffset = 0, propsLength = 0;
    // Offset 48 is the fourth number of the region table, 36 + 3 * 4, and holds the place of the
    // properties block.
    if (!f.readU32At(4, &fileLength) || !f.readU32At(48, &propsOffset) || !f.readU32At(propsOffset, &propsLength))
        return false;
    // Properties that start inside the mapped regions cannot be genuine. An offset of 0 means
    // nothing is mapped, and the test is left out.
    if (m_memoryMapOffset && std::uint64_t(propsOffset) < std::uint64_t(m_memoryMapOffset) + m_memoryMapLength)
        return false;
    const QByteArray json = propsJson(m_props);
    // The block is a 4 byte length and the text, and the file ends right behind it. Properties at
    // 126976 with 50 bytes of text give an end of 127030, which both the length field and the real
    // size must match.
    const std::uint64_t end = std::uint64_t(propsOffset) + 4 + std::uint64_t(json.size());
    if (propsLength != std::uint32_t(json.size()) || fileLength != end || f.size() != end)
        return false;
    QByteArray held(json.size(), Qt::Uninitialized);
    return f.seek(std::uint64_t(propsOffset) + 4) && f.readBytes(held.data(), std::uint64_t(held.size())) &&
           held == json;
}

// Leaves fileLength at 0, so the result may be written only by a call that skips that field, as
// writeHeaderKeepingLength does.
df::Header DrawingInfo::currentHeader() const
{
    df::Header header;
    header.version = m_version;
    header.width = m_width;
    header.height = m_height;
    header.bytesPerPixel = m_bytesPerPixel;
    header.bitmapInfo = m_bitmapInfo;
    header.compressionType = m_compressionType;
    header.flags = m_flags;
    return header;
}

// Rewrites the header alone, without syncing mapped pixels first; flush is the call that keeps
// that order.
bool DrawingInfo::updateHeader()
{
    if (m_backingFileName.isEmpty())
        return false;
    df::File f;
    if (!f.open(m_backingFileName, O_WRONLY))
        return false;
    const bool ok = f.writeHeaderKeepingLength(currentHeader());
    return f.syncAndClose() && ok;
}

// Only the mapped layout has its properties at the end, where they can grow. In the compressed
// layout the layers follow them, and a longer text would overwrite the foreground.
bool DrawingInfo::saveProps()
{
    if (m_backingFileName.isEmpty() || !(m_flags & kFlagMapped))
        return false;
    df::File f;
    if (!f.open(m_backingFileName, O_RDWR))
        return false;
    const bool ok = writeProps(f);
    return f.syncAndClose() && ok;
}

// Rewrites the properties block in place. The file must be open for reading as well as writing,
// since the block's offset comes from the file itself, and the caller does the sync.
bool DrawingInfo::writeProps(df::File& f)
{
    std::uint32_t propsOffset = 0, oldLength = 0;
    bool ok = f.readU32At(48, &propsOffset) && f.readU32At(propsOffset, &oldLength);
    // Never write into the pixel regions, whatever the file says.
    if (ok && m_memoryMapOffset && std::uint64_t(propsOffset) < std::uint64_t(m_memoryMapOffset) + m_memoryMapLength)
        ok = false;
    const QByteArray json = propsJson(m_props);
    // The end is stored in a u32 length field, so it has to fit before the first byte is written.
    if (ok && std::uint64_t(propsOffset) + 4 + std::uint64_t(json.size()) > df::kMaxFileLength)
        ok = false;
    // The text first, then its length, then the end of the file, then the header's
    // length field: at every moment the properties block that the length at the
    // offset names lies inside the file, so an interrupted rewrite is repaired when the
    // file is next opened (see the mapped reader).
    ok = ok && f.writeBytesAt(std::uint64_t(propsOffset) + 4, json.constData(), json.size());
    ok = ok && f.writeU32At(propsOffset, static_cast<std::uint32_t>(json.size()));
    const std::uint64_t end = std::uint64_t(propsOffset) + 4 + std::uint64_t(json.size());
    // Cuts off what remains of a longer old text. Going from 200 bytes to 150 would otherwise
    // leave 50 stale bytes, and the next load would take the file for an interrupted rewrite.
    ok = ok && f.truncate(end);
    ok = ok && f.writeU32At(4, static_cast<std::uint32_t>(end));
    return ok;
}

// ---------------------------------------------------------------------------------
// Loading

bool DrawingInfo::loadFromBackingFile(const QString& path, bool convertToCompressed, bool convertToUncompressed,
                                      OptionalError* error)
{
    // Set before anything else because loadUncompressedData opens the file again by this name.
    // Callers may pass m_backingFileName itself as path, which makes this a harmless
    // self-assignment.
    m_backingFileName = path;
    df::File in;
    if (!in.open(path, O_RDONLY)) {
        setError(error, documentError(QStringLiteral("Cannot open the drawing: ")
                                      + QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    const std::uint64_t size = in.size();
    df::Header header;
    QString why;
    bool lengthMismatch = false;
    if (!in.readHeader(&header) || !df::checkHeader(header, size, &why, &lengthMismatch)) {
        // why is still empty when the header could not be read at all, since checkHeader gives a
        // reason for each refusal.
        setError(error, documentError(why.isEmpty() ? QStringLiteral("Not a drawing file.") : why));
        return false;
    }
    m_version = header.version;
    m_width = header.width;
    m_height = header.height;
    m_bytesPerPixel = header.bytesPerPixel;
    m_bitmapInfo = header.bitmapInfo;
    m_compressionType = header.compressionType;
    m_flags = header.flags;
    // The flags in the file choose the reader. release() passes the descriptor on, and the
    // reader's own File object closes it on every way out.
    if (m_flags & kFlagMapped)
        return loadUncompressedData(in.release(), size, lengthMismatch, convertToCompressed, error);
    return loadCompressedData(in.release(), size, convertToUncompressed, error);
}

namespace {

// Reads a properties block at the file's current position; false when it does not fit.
bool readProps(df::File& in, std::uint64_t fileSize, QVariantMap* props)
{
    std::uint32_t n = 0;
    // The length is compared with what is left of the file before memory is taken for it. std::min
    // keeps the subtraction from wrapping if the position lies past fileSize.
    if (!in.readU32(&n) || std::uint64_t(n) > fileSize - std::min(fileSize, in.position()))
        return false;
    QByteArray json(static_cast<qsizetype>(n), Qt::Uninitialized);
    if (n && !in.readBytes(json.data(), n))
        return false;
    const QVariant parsed = JsonObject(json);
    // Text that does not parse to a map leaves *props untouched and still counts as read, so
    // damaged JSON does not cost the user the pixels.
    if (parsed.typeId() == QMetaType::QVariantMap)
        *props = parsed.toMap();
    return true;
}

} // namespace

// Reads the parts in the order saveToFile wrote them and decompresses each layer into memory of
// its own, so later drawing does not touch the file until a flush or a save.
bool DrawingInfo::loadCompressedData(int fd, std::uint64_t fileSize, bool convertToUncompressed, OptionalError* error)
{
    df::File in(fd);
    auto fail = [&](const QString& why) {
        setError(error, documentError(why));
        return false;
    };
    // The whole file is read front to back: ask for all of it now, so that a file not
    // in the page cache is read ahead while the first layer decompresses.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    if (!in.seek(kHeaderSize) || !readProps(in, fileSize, &m_props))
        return fail(QStringLiteral("The drawing's properties are damaged."));
    const std::uint64_t n = layerLength();

    auto readLayer = [&](std::uint64_t capacity) -> std::shared_ptr<MutableUIImage> {
        std::uint32_t packed = 0;
        if (!in.readU32(&packed))
            return nullptr;
        const std::uint64_t remaining = fileSize - std::min(fileSize, in.position());
        // Both tests come before any allocation. 1000 packed LZ4 bytes can give at most 257024, so
        // a 400 by 300 layer of 480000 bytes is refused here.
        if (packed == 0 || std::uint64_t(packed) > remaining
            || n > df::maxDecompressedLength(packed, m_compressionType))
            return nullptr;
        std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[packed]);
        if (!bytes || !in.readBytes(bytes.get(), packed))
            return nullptr;
        // Every pixel byte is written by the decompression: only the block's tail is zeroed.
        std::shared_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[capacity]);
        if (!block)
            return nullptr;
        // capacity must not be below n, or the subtraction would wrap; both callers pass n or
        // more.
        std::memset(block.get() + n, 0, static_cast<std::size_t>(capacity - n));
        auto layer = MutableUIImage::create(static_cast<int>(m_width), static_cast<int>(m_height), block,
                                            static_cast<std::size_t>(capacity));
        if (!layer)
            return nullptr;
        const std::int64_t got =
            CompressionHelper::decompressBytes(bytes.get(), packed, layer->rawData(), n, m_compressionType);
        // A stream that ends early or reports an error gives another count than n, and the
        // half-filled layer is thrown away.
        if (got != static_cast<std::int64_t>(n))
            return nullptr;
        return layer;
    };

    m_foreground = readLayer(n);
    if (!m_foreground)
        return fail(QStringLiteral("The drawing's foreground is damaged."));
    m_background = readLayer(n);
    if (!m_background)
        return fail(QStringLiteral("The drawing's background is damaged."));
    m_background->setInvertY(false);
    m_tempBuffer.reset();
    m_tempBufferCapacity = 0;
    if (m_flags & kFlagHasTempBuffer) {
        // Computed the same way as in createTempBuffer, which may keep this buffer without
        // checking its capacity.
        const std::uint64_t capacity =
            std::max(CompressionHelper::maxCompressionLengthForLength(n, m_compressionType), n);
        m_tempBuffer = readLayer(capacity);
        if (!m_tempBuffer)
            return fail(QStringLiteral("The drawing's temporary buffer is damaged."));
        m_tempBufferCapacity = capacity;
    }
    in.close();
    // Closed first, as this step replaces the file with its mapped form and loads it again, so the
    // layers read above are dropped.
    if (convertToUncompressed && !createTempBuffer(true))
        return fail(QStringLiteral("The drawing could not be opened for drawing."));
    // After a conversion the inner load has already swapped the pixels and set m_bitmapInfo, so
    // this call returns at once instead of swapping them back.
    convertPixelFormatIfNeeded();
    return true;
}

// Checks the region table, reads the properties, restores the file's end if needed and then maps
// the three regions as one block. Nothing is copied: drawing on a layer changes the file's pages
// directly.
bool DrawingInfo::loadUncompressedData(int fd, std::uint64_t fileSize, bool lengthMismatch, bool convertToCompressed,
                                       OptionalError* error)
{
    df::File in(fd);
    auto fail = [&](const QString& why) {
        setError(error, documentError(why));
        return false;
    };
    unmap();
    if (!(m_flags & kFlagHasTempBuffer))
        return fail(QStringLiteral("The drawing has no temporary region."));
    df::StoredLayout layout;
    QString why;
    if (!in.seek(kHeaderSize) || !in.readStoredLayout(&layout)
        || !df::checkStoredLayout(layout, layerLength(), fileSize, &why))
        return fail(why.isEmpty() ? QStringLiteral("The drawing's regions are damaged.") : why);
    if (!in.seek(layout.propsOffset) || !readProps(in, fileSize, &m_props))
        return fail(QStringLiteral("The drawing's properties are damaged."));
    // The end of the properties is the proper end of the file, whatever the header says.
    const std::uint64_t propsEnd = in.position();
    // A mapped file ends right after its properties; anything else is the trace of an
    // interrupted properties rewrite.
    const bool repair = lengthMismatch || propsEnd != fileSize;
    in.close();

    // A shared writable mapping needs a descriptor opened for reading and writing, and the one
    // above is read-only. A drawing that cannot be written therefore fails to open in this layout.
    df::File rw;
    if (!rw.open(m_backingFileName, O_RDWR))
        return fail(QStringLiteral("The drawing cannot be opened for writing."));
    if (repair) {
        // A properties rewrite was cut short: the regions and the named properties
        // block are whole, so the file is put back to its proper end and length.
        if (!rw.truncate(propsEnd) || !rw.writeU32At(4, static_cast<std::uint32_t>(propsEnd)) || !rw.sync())
            return fail(QStringLiteral("The drawing's length could not be repaired."));
        INKORA_LOG(QStringLiteral("repaired the length of %1").arg(m_backingFileName));
    }
    const std::uint64_t mapLength = layout.foregroundLength + layout.backgroundLength + layout.tempLength;
    void* address = mmap(nullptr, static_cast<std::size_t>(mapLength), PROT_READ | PROT_WRITE, MAP_SHARED, rw.fd(),
                         static_cast<off_t>(layout.dataOffset));
    // A mapping stays valid after its descriptor is closed, so no descriptor is held while the
    // document is open.
    rw.close();
    if (address == MAP_FAILED)
        return fail(QStringLiteral("The drawing cannot be mapped."));
    // The document and its three layers each hold a share of this object, and the last one to let
    // go unmaps the pages.
    auto mapping = std::make_shared<Mapping>();
    mapping->address = address;
    mapping->length = static_cast<std::size_t>(mapLength);
    m_mapping = mapping;
    m_memoryMap = address;
    m_memoryMapOffset = static_cast<std::uint32_t>(layout.dataOffset);
    m_memoryMapLength = static_cast<std::uint32_t>(mapLength);

    auto* base = static_cast<std::uint8_t*>(address);
    m_foreground = borrowedLayer(m_width, m_height, base, mapping);
    // The step is the region's stored length and not the layer's byte count. With 40000 byte
    // layers in regions of 40960, the background starts at base + 40960; stepping by 40000 would
    // land in the padding.
    m_background = borrowedLayer(m_width, m_height, base + layout.foregroundLength, mapping);
    m_tempBuffer = borrowedLayer(m_width, m_height, base + layout.foregroundLength + layout.backgroundLength, mapping);
    m_tempBufferCapacity = layout.tempLength;
    if (!m_foreground || !m_background || !m_tempBuffer) {
        unmap();
        return fail(QStringLiteral("The drawing's layers could not be made."));
    }
    m_background->setInvertY(false);

    convertPixelFormatIfNeeded();
    if (convertToCompressed) {
        // Cleared flags select the compressed layout without a temporary buffer. The pixel order
        // was converted just before, so the new file is written in the current one. Saving over
        // the mapped file drops the layers, which is why the load that follows is needed.
        m_flags = 0;
        if (!saveToFile(m_backingFileName))
            return fail(QStringLiteral("The drawing could not be rewritten."));
        return loadFromBackingFile(m_backingFileName, false, false, error);
    }
    return true;
}

// ---------------------------------------------------------------------------------
// Composites

namespace {

// The size fitted into the rectangle keeping its aspect, centred, whole numbers.
QRectF fitSize(QSizeF size, QRectF rect)
{
    // Scales by the smaller of the two ratios, so nothing is cut off. A size of 400 by 300 in a
    // 100 by 100 square gives ratio 0.25 and 100 by 75; the y of 12.5 is cut to 12. An empty size
    // gives an empty rectangle, which drawLayer skips.
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    const double ratio = std::min(rect.width() / size.width(), rect.height() / size.height());
    const double w = std::round(size.width() * ratio);
    const double h = std::round(size.height() * ratio);
    const double x = rect.x() + (rect.width() - w) / 2;
    const double y = rect.y() + (rect.height() - h) / 2;
    return QRectF(std::trunc(x), std::trunc(y), std::trunc(w), std::trunc(h));
}

} // namespace

void DrawingInfo::clipContext(platform::GraphicsContext& ctx, QRectF rect, double cornerRadiusPercent)
{
    // The percentage is a fraction of the mean side: 0.1 on 100 by 75 gives 0.1 * 175 / 2 = 8.75.
    // The path starts behind the first corner and rounds all four in turn. The clip stays on the
    // context until the caller restores its state.
    const double radius = cornerRadiusPercent * (rect.width() + rect.height()) / 2;
    const double x0 = rect.left(), x1 = rect.right(), y0 = rect.top(), y1 = rect.bottom();
    ctx.beginPath();
    ctx.moveToPoint(x0 + radius, y0);
    ctx.addArcToPoint(x1, y0, x1, y1, radius);
    ctx.addArcToPoint(x1, y1, x0, y1, radius);
    ctx.addArcToPoint(x0, y1, x0, y0, radius);
    ctx.addArcToPoint(x0, y0, x1, y0, radius);
    ctx.closePath();
    ctx.clip();
}

void DrawingInfo::drawLayer(const std::shared_ptr<MutableUIImage>& layer, bool flip, platform::GraphicsContext& ctx,
                            int blendMode, QSizeF size, double cornerRadiusPercent)
{
    if (!layer)
        return;
    const QRectF fitted = fitSize(QSizeF(layer->width(), layer->height()), QRectF(QPointF(0, 0), size));
    if (fitted.isEmpty())
        return;
    ctx.saveGState();
    // Values of 0 or below and of 1 or above mean no clipping at all, not square or fully round
    // corners.
    if (cornerRadiusPercent > 0 && cornerRadiusPercent < 1)
        clipContext(ctx, fitted, cornerRadiusPercent);
    ctx.setBlendMode(blendMode);
    if (flip) {
        // The foreground's rows are stored bottom-up (the canvas draws it in a
        // y-down space), so it is drawn the Core Graphics way into a flipped target
        // to come out upright beside the background.
        ctx.translateCTM(0, size.height());
        ctx.scaleCTM(1, -1);
        ctx.drawImage(fitted, *layer);
    } else {
        ctx.drawImage(fitted, *layer);
    }
    ctx.restoreGState();
}

void DrawingInfo::drawForegroundToContext(platform::GraphicsContext& ctx, int blendMode, QSizeF size,
                                          double cornerRadiusPercent)
{
    drawLayer(m_foreground, true, ctx, blendMode, size, cornerRadiusPercent);
}

void DrawingInfo::drawBackgroundToContext(platform::GraphicsContext& ctx, int blendMode, QSizeF size,
                                          double cornerRadiusPercent)
{
    drawLayer(m_background, false, ctx, blendMode, size, cornerRadiusPercent);
}

// Draws the lower layer with Copy, so it replaces what the new image holds, and the upper one with
// Normal, so its transparent parts let the lower one through. Swapping the modes would wipe out
// the lower layer.
std::shared_ptr<MutableUIImage> DrawingInfo::compositedImageOfSize(QSizeF size, double cornerRadiusPercent)
{
    const int w = platform::truncatedInt(size.width());
    const int h = platform::truncatedInt(size.height());
    auto image = MutableUIImage::create(w, h);
    if (!image)
        return nullptr;
    platform::GraphicsContext& ctx = image->getContext();
    const int copy = static_cast<int>(platform::BlendMode::Copy);
    const int normal = static_cast<int>(platform::BlendMode::Normal);
    if (backgroundOnTop()) {
        drawForegroundToContext(ctx, copy, size, cornerRadiusPercent);
        drawBackgroundToContext(ctx, normal, size, cornerRadiusPercent);
    } else {
        drawBackgroundToContext(ctx, copy, size, cornerRadiusPercent);
        drawForegroundToContext(ctx, normal, size, cornerRadiusPercent);
    }
    ctx.flush();
    return image;
}

std::shared_ptr<MutableUIImage> DrawingInfo::compositedImage()
{
    if (!m_foreground)
        return nullptr;
    return compositedImageOfSize(QSizeF(m_foreground->width(), m_foreground->height()), 0);
}

// Opens with conversion to the compressed form, so a mapped drawing is rewritten on disk by this
// call. Its layers then lie in memory, and the upper one can be drawn straight onto the lower one
// without a third image and without changing the file's pixels.
std::shared_ptr<MutableUIImage> DrawingInfo::imageFromFile(const QString& path)
{
    auto doc = createWithBackingFile(path, true, false);
    if (!doc || !doc->m_foreground || !doc->m_background)
        return nullptr;
    const QSizeF size(doc->m_width, doc->m_height);
    const int normal = static_cast<int>(platform::BlendMode::Normal);
    std::shared_ptr<MutableUIImage> lower;
    if (doc->backgroundOnTop()) {
        lower = doc->m_foreground;
        doc->drawBackgroundToContext(lower->getContext(), normal, size, 0);
    } else {
        lower = doc->m_background;
        doc->drawForegroundToContext(lower->getContext(), normal, size, 0);
    }
    lower->getContext().flush();
    return lower;
}

// ---------------------------------------------------------------------------------
// Older pixel layouts

void DrawingInfo::convertRGBA_to_BGRA(unsigned char* bytes, std::uint32_t length)
{
    if (!bytes || length == 0 || length == 0xFFFFFFFFu)
        return;
    // Swaps the first and third byte of each pixel, so 10 20 30 40 becomes 30 20 10 40. A second
    // run undoes the first, so it must run once per buffer. Leftover bytes that do not fill a
    // pixel are not touched.
    for (std::uint32_t i = 0; i + 3 < length; i += 4)
        std::swap(bytes[i], bytes[i + 2]);
}

void DrawingInfo::convertPixelFormatIfNeeded()
{
    if (m_bitmapInfo != 0 && m_bitmapInfo != 16385)
        return;
    // Set before the flush so that the new value is stored with the swapped pixels; otherwise the
    // next load would swap them again. The saved undoState is not converted here, so it is removed
    // from the properties.
    m_bitmapInfo = kBitmapInfo;
    for (const auto* layer : {&m_foreground, &m_background, &m_tempBuffer})
        if (*layer)
            convertRGBA_to_BGRA((*layer)->rawData(), (*layer)->length());
    m_props.remove(QStringLiteral("undoState"));
    flush();
}

// ---------------------------------------------------------------------------------
// Properties

QString DrawingInfo::fileName() const
{
    return m_props.value(QStringLiteral("FileName")).toString();
}

void DrawingInfo::setFileName(const QString& name)
{
    // Keeps only the last part of a path: "a/b/c.png" becomes "c.png". An empty name, or a path
    // ending in a slash, removes the entry.
    const QString last = QFileInfo(name).fileName();
    if (last.isEmpty())
        m_props.remove(QStringLiteral("FileName"));
    else
        m_props.insert(QStringLiteral("FileName"), last);
}

QString DrawingInfo::identifier() const
{
    return m_props.value(QStringLiteral("Identifier")).toString();
}

void DrawingInfo::setIdentifier(const QString& identifier)
{
    // An empty identifier removes the entry, and identifier() then gives an empty string, the same
    // as for a drawing that never had one.
    if (identifier.isEmpty())
        m_props.remove(QStringLiteral("Identifier"));
    else
        m_props.insert(QStringLiteral("Identifier"), identifier);
}

bool DrawingInfo::backgroundOnTop() const
{
    return m_props.value(QStringLiteral("BackgroundOnTop")).toBool();
}

void DrawingInfo::setBackgroundOnTop(bool onTop)
{
    // Changes the map in memory; the file follows at the next flush, saveProps or full save. A
    // missing entry reads as false.
    m_props.insert(QStringLiteral("BackgroundOnTop"), onTop);
}

// ---------------------------------------------------------------------------------
// Page size

std::uint32_t DrawingInfo::pageSize()
{
    // Used when a mapped layout is written. Reading goes by the offsets in the file, so drawings
    // made with another page size can still open.
    if (g_pageSizeOverride)
        return g_pageSizeOverride;
    return static_cast<std::uint32_t>(getpagesize());
}

void DrawingInfo::setPageSizeForTesting(std::uint32_t size)
{
    const auto system = static_cast<std::uint32_t>(getpagesize());
    // Only multiples of the system's page are taken, so files written this way can still be
    // mapped. With 4096 byte pages 16384 is accepted, while 6000 or 0 switches back to the
    // system's size.
    g_pageSizeOverride = (size && size % system == 0) ? size : 0;
}

} // namespace inkora
