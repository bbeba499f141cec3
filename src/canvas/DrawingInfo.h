#pragma once
#include "platform/foundation/Error.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

namespace inkora {

namespace platform {
class GraphicsContext;
class Image;
} // namespace platform

class MutableUIImage;

namespace drawing_file {
class File;
struct Header;
} // namespace drawing_file

// The drawing document: a foreground layer over a background layer, a temporary
// buffer holding the foreground as of the last undo step, a property dictionary,
// and the file that stores them.
//
// File layouts (little-endian throughout; 36-byte header first):
//   compressed (flags bit 1 clear): properties block, then each layer as a u32
//     length and that many compressed bytes (foreground, background, and the
//     temporary buffer when flags bit 0 is set);
//   mapped (flags bits 0 and 1): page-aligned raw regions for the three layers,
//     mapped shared read/write while the document is open, then the properties.
// While mapped, the three layers borrow the mapping's bytes; unmapping drops them.
class DrawingInfo {
public:
    static constexpr std::uint64_t kFlagHasTempBuffer = 1;
    static constexpr std::uint64_t kFlagMapped = 2;
    static constexpr std::uint32_t kBitmapInfo = 8194;
    static constexpr std::uint32_t kHeaderSize = 36;
    static constexpr int kErrorSaveFailed = 4;
    static const QString kErrorDomain; // "kInkoraDomain"

    // A new document from two images (either may be missing, not both). With an
    // absolute backing path the document is written there in the mapped layout and
    // reopened mapped at once.
    static std::shared_ptr<DrawingInfo> create(const std::shared_ptr<platform::Image>& background,
                                               const std::shared_ptr<platform::Image>& foreground,
                                               const QString& fileName, const QString& backingFileName);
    // The same from two upright pictures (decoded files, pasted or edited
    // pictures): the foreground layer keeps its rows bottom-up, so its picture is
    // turned over on the way in. A MutableUIImage foreground is a layer already and
    // is taken as it is.
    static std::shared_ptr<DrawingInfo> createWithPictures(const std::shared_ptr<platform::Image>& background,
                                                           const std::shared_ptr<platform::Image>& foreground,
                                                           const QString& fileName, const QString& backingFileName);
    // A foreground layer holding an upright picture: rows turned over (bottom-up).
    static std::shared_ptr<MutableUIImage> foregroundLayerFromPicture(const platform::Image& picture);
    // Opens a document file; nullptr when the file is missing or not a valid document
    // (the reason through `error` when given).
    static std::shared_ptr<DrawingInfo> createWithBackingFile(const QString& path, bool convertToCompressed = false,
                                                              bool convertToUncompressed = false,
                                                              platform::OptionalError* error = nullptr);
    // One flattened image of a stored document (a mapped file is rewritten compressed
    // first); nullptr when the file cannot be opened.
    static std::shared_ptr<MutableUIImage> imageFromFile(const QString& path);

    ~DrawingInfo();
    DrawingInfo(const DrawingInfo&) = delete;
    DrawingInfo& operator=(const DrawingInfo&) = delete;

    // Replaces both layers; the size comes from the background when given.
    bool resetWithForeground(const std::shared_ptr<platform::Image>& foreground,
                             const std::shared_ptr<platform::Image>& background);

    // --- saving and the mapping ---
    // Writes to path + ".tmp" and renames it over the path in one step. Properties
    // missing: an empty dictionary. An empty path fails without an error.
    bool saveToFile(const QString& path, std::uint64_t flags, const std::optional<QVariantMap>& props,
                    platform::OptionalError* error);
    bool saveToFile(const QString& path);
    // Makes the file reflect the document: page sync + header + properties while
    // mapped, else a whole save to the backing file.
    bool flush();
    void unmap();
    bool updateHeader();
    bool saveProps();
    bool createTempBuffer(bool convert);
    void syncTempBufferToForeground();
    void convertPixelFormatIfNeeded();
    static void convertRGBA_to_BGRA(unsigned char* bytes, std::uint32_t length);

    // --- composites ---
    std::shared_ptr<MutableUIImage> compositedImageOfSize(QSizeF size, double cornerRadiusPercent);
    std::shared_ptr<MutableUIImage> compositedImage();
    void drawForegroundToContext(platform::GraphicsContext& ctx, int blendMode, QSizeF size,
                                 double cornerRadiusPercent);
    void drawBackgroundToContext(platform::GraphicsContext& ctx, int blendMode, QSizeF size,
                                 double cornerRadiusPercent);
    static void clipContext(platform::GraphicsContext& ctx, QRectF rect, double cornerRadiusPercent);

    // --- properties ---
    QString fileName() const;
    void setFileName(const QString& name);
    QString identifier() const;
    void setIdentifier(const QString& identifier);
    bool backgroundOnTop() const;
    void setBackgroundOnTop(bool onTop);
    QVariantMap& props() { return m_props; }
    const QVariantMap& props() const { return m_props; }
    void setProps(const QVariantMap& props) { m_props = props; }

    // --- fields ---
    std::uint32_t version() const { return m_version; }
    std::uint32_t compressionType() const { return m_compressionType; }
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    std::uint32_t bytesPerPixel() const { return m_bytesPerPixel; }
    std::uint32_t bitmapInfo() const { return m_bitmapInfo; }
    std::uint32_t memoryMapOffset() const { return m_memoryMapOffset; }
    std::uint32_t memoryMapLength() const { return m_memoryMapLength; }
    std::uint64_t flags() const { return m_flags; }
    void setFlags(std::uint64_t flags) { m_flags = flags; }
    const QString& backingFileName() const { return m_backingFileName; }
    void* memoryMap() const { return m_memoryMap; }
    bool isMapped() const { return m_memoryMap != nullptr; }
    const std::shared_ptr<MutableUIImage>& foreground() const { return m_foreground; }
    const std::shared_ptr<MutableUIImage>& background() const { return m_background; }
    const std::shared_ptr<MutableUIImage>& tempBuffer() const { return m_tempBuffer; }
    // Bytes of the temporary buffer's block (its pixels plus room for the worst-case
    // compressed length of a layer).
    std::uint64_t tempBufferCapacity() const { return m_tempBufferCapacity; }

    // The memory page size the mapped layout aligns to: the system's, unless a test
    // sets another (a multiple of the system's; 0 goes back to the system's).
    static std::uint32_t pageSize();
    static void setPageSizeForTesting(std::uint32_t pageSize);

private:
    DrawingInfo() = default;

    drawing_file::Header currentHeader() const;
    // The properties block rewritten through an open file, without a sync.
    bool writeProps(drawing_file::File& f);
    // Whether the file already holds the current header and properties byte for byte.
    bool fileHoldsHeaderAndProps(drawing_file::File& f) const;

    bool loadFromBackingFile(const QString& path, bool convertToCompressed, bool convertToUncompressed,
                             platform::OptionalError* error);
    bool loadCompressedData(int fd, std::uint64_t fileSize, bool convertToUncompressed, platform::OptionalError* error);
    bool loadUncompressedData(int fd, std::uint64_t fileSize, bool lengthMismatch, bool convertToCompressed,
                              platform::OptionalError* error);
    std::shared_ptr<MutableUIImage> getImageIfNil(const std::shared_ptr<platform::Image>& image, int width,
                                                  int height);
    void dropLayers();
    std::uint64_t layerLength() const;
    QByteArray propsJson(const QVariantMap& props) const;
    void drawLayer(const std::shared_ptr<MutableUIImage>& layer, bool flip, platform::GraphicsContext& ctx,
                   int blendMode, QSizeF size, double cornerRadiusPercent);

    std::uint32_t m_version = 1;
    std::uint32_t m_compressionType = 2;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_bytesPerPixel = 4;
    std::uint32_t m_bitmapInfo = kBitmapInfo;
    std::uint32_t m_memoryMapOffset = 0;
    std::uint32_t m_memoryMapLength = 0;
    std::uint64_t m_flags = 0;
    std::shared_ptr<MutableUIImage> m_foreground;
    std::shared_ptr<MutableUIImage> m_background;
    std::shared_ptr<MutableUIImage> m_tempBuffer;
    std::uint64_t m_tempBufferCapacity = 0;
    QVariantMap m_props;
    QString m_backingFileName;
    void* m_memoryMap = nullptr;
    std::shared_ptr<void> m_mapping; // keeps the region mapped while a layer still refers to it
};

} // namespace inkora
