#pragma once
// Byte-level pieces of the drawing document's file format: the 36-byte header, the
// mapped layout's region table, their checks, and a small POSIX file wrapper that
// reads and writes little-endian numbers and counts what it wrote.
#include <QString>

#include <cstdint>

namespace inkora::drawing_file {

// Every length of the format is a u32.
inline constexpr std::uint64_t kMaxFileLength = 0xFFFFFFFFull;
inline constexpr std::uint64_t kMaxLayerBytes = 0xFFFFFFFFull;
inline constexpr std::uint32_t kHeaderSize = 36;
// Offset of the region table's end (header + five u32) in the mapped layout.
inline constexpr std::uint32_t kRegionTableEnd = 56;

struct Header {
    std::uint32_t version = 1;
    std::uint32_t fileLength = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytesPerPixel = 4;
    std::uint32_t bitmapInfo = 8194;
    std::uint32_t compressionType = 2;
    std::uint64_t flags = 0;
};

void encodeHeader(const Header& header, std::uint8_t out[kHeaderSize]);
Header decodeHeader(const std::uint8_t in[kHeaderSize]);

// Accepts a header read from a file of `fileSize` bytes: version 1, 4 bytes a pixel,
// no zero side, layer sizes that fit the format and the pixel buffer, a known
// compression type. A length field that differs from the size rejects a compressed
// file; for a mapped file it only sets `lengthMismatch` (the reader then checks
// whether the regions and properties are whole and repairs the length).
bool checkHeader(const Header& header, std::uint64_t fileSize, QString* why, bool* lengthMismatch);

// The mapped layout as written for a layer of n bytes at page size p.
struct MappedLayout {
    bool valid = false;
    std::uint64_t dataOffset = 0;       // D
    std::uint64_t foregroundLength = 0; // F
    std::uint64_t backgroundLength = 0; // B
    std::uint64_t tempLength = 0;       // T
    std::uint64_t tempBlockLength = 0;  // worst-case compressed length of n
    std::uint64_t propsOffset = 0;
    std::uint64_t paddingLength = 0;
};
MappedLayout mappedLayout(std::uint64_t layerBytes, std::uint32_t compressionType, std::uint32_t pageSize);

// The region table as read from a file.
struct StoredLayout {
    std::uint64_t foregroundLength = 0;
    std::uint64_t backgroundLength = 0;
    std::uint64_t tempLength = 0;
    std::uint64_t propsOffset = 0;
    std::uint64_t paddingLength = 0;
    std::uint64_t dataOffset = 0; // 56 + padding
};
// Regions at least a layer long, a data offset the system can map at, the regions and
// the properties length field inside the file, the properties after the regions.
bool checkStoredLayout(const StoredLayout& layout, std::uint64_t layerBytes, std::uint64_t fileSize, QString* why);

// The most bytes `packed` compressed bytes of the type can expand to (the formats'
// best ratios), so that a damaged length can never ask for a huge buffer.
std::uint64_t maxDecompressedLength(std::uint64_t packed, std::uint32_t compressionType);

// Flushes the folder entry of a file that was just renamed into place.
void syncDirectoryOf(const QString& path);

class File {
public:
    File() = default;
    explicit File(int fd) : m_fd(fd) {}
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool open(const QString& path, int flags);
    int fd() const { return m_fd; }
    int release();
    void close();
    bool sync();
    // fsync then close; false when either failed.
    bool syncAndClose();
    std::uint64_t size() const;

    // Sequential reading and writing from the current position.
    bool seek(std::uint64_t offset);
    std::uint64_t position() const { return m_position; }
    bool readBytes(void* out, std::uint64_t n);
    bool readU32(std::uint32_t* v);
    bool readHeader(Header* header);
    bool readStoredLayout(StoredLayout* layout);
    bool writeBytes(const void* bytes, std::uint64_t n);
    bool writeZeros(std::uint64_t n);
    bool writeU32(std::uint32_t v);
    bool writeHeader(const Header& header);
    // Bytes written sequentially since opening.
    std::uint64_t written() const { return m_written; }

    // Positioned access (the sequential position is not moved).
    bool readU32At(std::uint64_t offset, std::uint32_t* v);
    bool writeBytesAt(std::uint64_t offset, const void* bytes, std::uint64_t n);
    bool writeU32At(std::uint64_t offset, std::uint32_t v);
    bool patchFileLength(std::uint32_t length) { return writeU32At(4, length); }
    // Every header field but the file length.
    bool writeHeaderKeepingLength(const Header& header);
    bool truncate(std::uint64_t length);

private:
    int m_fd = -1;
    std::uint64_t m_position = 0;
    std::uint64_t m_written = 0;
};

} // namespace inkora::drawing_file
