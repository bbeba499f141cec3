/*
 * Turns header fields and region tables into little-endian bytes and back, decides whether the
 * values read from a drawing can be used, and wraps a POSIX descriptor for the reading and
 * writing. A loader reads the header, passes it to checkHeader, and for a mapped file goes on to
 * readStoredLayout and checkStoredLayout before it maps anything. A saver takes its region sizes
 * from mappedLayout, writes in sequence and patches the file length in last from the count of
 * bytes written. The positioned calls leave that count and the sequential position alone, so
 * patching does not disturb them.
 */
#include "canvas/DrawingFile.h"

#include "canvas/CompressionHelper.h"
#include "base/FreeFunctions.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace inkora::drawing_file {

namespace {

// Shifting byte by byte gives the same order on any processor: 8194, which is 0x2002, is stored as
// 02 20 00 00.
void putU32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

std::uint32_t getU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void putU64(std::uint8_t* p, std::uint64_t v)
{
    putU32(p, std::uint32_t(v));
    putU32(p + 4, std::uint32_t(v >> 32));
}

std::uint64_t getU64(const std::uint8_t* p)
{
    return std::uint64_t(getU32(p)) | std::uint64_t(getU32(p + 4)) << 32;
}

bool knownType(std::uint32_t type)
{
    return type == CompressionHelper::kLZ4 || type == CompressionHelper::kZlib;
}

// Made for the form "return say(...), false", which stores the reason and fails in one statement.
// A caller that wants no reason passes null.
void say(QString* why, const char* text)
{
    if (why)
        *why = QString::fromLatin1(text);
}

} // namespace

// The flags sit at offset 28, right behind seven u32 values, and end at 36. A 64-bit member may be
// aligned to offset 32 in memory, so the struct cannot simply be copied to the file.
void encodeHeader(const Header& h, std::uint8_t out[kHeaderSize])
{
    putU32(out + 0, h.version);
    putU32(out + 4, h.fileLength);
    putU32(out + 8, h.width);
    putU32(out + 12, h.height);
    putU32(out + 16, h.bytesPerPixel);
    putU32(out + 20, h.bitmapInfo);
    putU32(out + 24, h.compressionType);
    putU64(out + 28, h.flags);
}

Header decodeHeader(const std::uint8_t in[kHeaderSize])
{
    Header h;
    h.version = getU32(in + 0);
    h.fileLength = getU32(in + 4);
    h.width = getU32(in + 8);
    h.height = getU32(in + 12);
    h.bytesPerPixel = getU32(in + 16);
    h.bitmapInfo = getU32(in + 20);
    h.compressionType = getU32(in + 24);
    h.flags = getU64(in + 28);
    return h;
}

bool checkHeader(const Header& h, std::uint64_t fileSize, QString* why, bool* lengthMismatch)
{
    *lengthMismatch = false;
    if (fileSize < kHeaderSize)
        return say(why, "The file is too short for a drawing."), false;
    if (h.version != 1)
        return say(why, "The drawing's version is unknown."), false;
    if (fileSize > kMaxFileLength)
        return say(why, "The file is too long for a drawing."), false;
    if (h.bytesPerPixel != 4)
        return say(why, "The drawing's pixel size is unknown."), false;
    if (h.width == 0 || h.height == 0)
        return say(why, "The drawing has no pixels."), false;
    const std::uint64_t n = std::uint64_t(h.width) * std::uint64_t(h.height) * 4;
    // For huge sides the product above can wrap: 2^31 by 2^31 by 4 comes out as 0. The tests on
    // the single sides reject those cases, so they must stay beside the test of n.
    if (n > kMaxLayerBytes || std::uint64_t(h.width) * 4 > std::uint64_t(INT_MAX) || h.height > std::uint32_t(INT_MAX))
        return say(why, "The drawing's size is too large."), false;
    if (!knownType(h.compressionType))
        return say(why, "The drawing's compression is unknown."), false;
    // Bit 2 of the flags marks the mapped layout, whose true end the loader can find again from
    // the properties block.
    if (h.fileLength != fileSize) {
        if (!(h.flags & 2))
            return say(why, "The drawing's length is wrong."), false;
        *lengthMismatch = true;
    }
    return true;
}

// Computes the regions in file order: foreground, background, temporary region, properties. The
// padding fills the gap between the region table and the data, so a data offset of 4096 gives
// 4040, and readStoredLayout gets back to it as 56 + 4040.
MappedLayout mappedLayout(std::uint64_t n, std::uint32_t type, std::uint32_t pageSize)
{
    MappedLayout l;
    l.dataOffset = ByteAlign(kHeaderSize, pageSize);
    l.foregroundLength = ByteAlign(n, pageSize);
    l.backgroundLength = l.foregroundLength;
    l.tempBlockLength = CompressionHelper::maxCompressionLengthForLength(n, type);
    l.tempLength = ByteAlign(l.tempBlockLength, pageSize);
    l.propsOffset = l.dataOffset + l.foregroundLength + l.backgroundLength + l.tempLength;
    l.paddingLength = l.dataOffset >= kRegionTableEnd ? l.dataOffset - kRegionTableEnd : 0;
    // The other lengths are parts of propsOffset, so keeping that within the limit also makes them
    // fit their u32 fields. Callers must test valid before they write.
    l.valid = n > 0 && pageSize > 0 && l.dataOffset >= kRegionTableEnd && l.tempBlockLength >= n
        && l.propsOffset + 4 <= kMaxFileLength;
    return l;
}

bool checkStoredLayout(const StoredLayout& l, std::uint64_t n, std::uint64_t fileSize, QString* why)
{
    // This asks the system itself and not DrawingInfo::pageSize(), because mmap accepts only
    // offsets that are multiples of the real page. An offset of 16384 works with 4096 byte pages,
    // while 4096 is refused where pages are 16384.
    const auto systemPage = static_cast<std::uint64_t>(getpagesize());
    if (l.dataOffset % systemPage != 0)
        return say(why, "The drawing's regions cannot be mapped on this system."), false;
    if (l.foregroundLength < n || l.backgroundLength < n || l.tempLength < n)
        return say(why, "A region of the drawing is shorter than a layer."), false;
    // All u32 values: the sums cannot overflow 64 bits.
    const std::uint64_t end = l.dataOffset + l.foregroundLength + l.backgroundLength + l.tempLength;
    if (end > fileSize)
        return say(why, "The drawing's regions lie past the end of the file."), false;
    if (l.propsOffset < end || l.propsOffset + 4 > fileSize)
        return say(why, "The drawing's properties lie outside the file."), false;
    if (end - l.dataOffset > std::uint64_t(SIZE_MAX))
        return say(why, "The drawing's regions are too large."), false;
    return true;
}

// 100 packed LZ4 bytes allow up to 100 * 256 + 1024 = 26624. An unknown type allows 0, so no layer
// with pixels passes the caller's test.
std::uint64_t maxDecompressedLength(std::uint64_t packed, std::uint32_t type)
{
    switch (type) {
    case CompressionHelper::kLZ4:
        return packed * 256 + 1024; // an LZ4 byte expands at most 255-fold
    case CompressionHelper::kZlib:
        return packed * 1040 + 1024; // deflate's best ratio is about 1032:1
    default:
        return 0;
    }
}

// A rename is durable only once the folder itself has been synced. Failure is not reported, since
// the file is already in place by then.
void syncDirectoryOf(const QString& path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// ---------------------------------------------------------------------------------

File::~File()
{
    close();
}

// Closes a descriptor held from before and restarts both counters. The mode 0644 matters only when
// the flags create the file.
bool File::open(const QString& path, int flags)
{
    close();
    m_fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0644);
    m_position = 0;
    m_written = 0;
    return m_fd >= 0;
}

// Hands the descriptor to the caller, who must close it; the destructor then finds -1 and leaves
// it open.
int File::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void File::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool File::sync()
{
    return m_fd >= 0 && ::fsync(m_fd) == 0;
}

// Both calls run whatever the first returns, so the descriptor is given up even when the sync
// fails.
bool File::syncAndClose()
{
    if (m_fd < 0)
        return false;
    const bool synced = ::fsync(m_fd) == 0;
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    return synced && closed;
}

// Returns 0 on failure, which checkHeader then rejects as too short.
std::uint64_t File::size() const
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || st.st_size < 0)
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

bool File::seek(std::uint64_t offset)
{
    if (m_fd < 0 || offset > std::uint64_t(INT64_MAX) || ::lseek(m_fd, off_t(offset), SEEK_SET) < 0)
        return false;
    m_position = offset;
    return true;
}

// Loops because read may return fewer bytes than asked, and asks for at most 1 GiB at a time. The
// end of the file before n bytes is a failure, and the position has then moved past what was read.
bool File::readBytes(void* out, std::uint64_t n)
{
    auto* p = static_cast<std::uint8_t*>(out);
    while (n > 0) {
        const ssize_t got = ::read(m_fd, p, n > (1u << 30) ? (1u << 30) : std::size_t(n));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= std::uint64_t(got);
        m_position += std::uint64_t(got);
    }
    return true;
}

bool File::readU32(std::uint32_t* v)
{
    std::uint8_t b[4];
    if (!readBytes(b, 4))
        return false;
    *v = getU32(b);
    return true;
}

bool File::readHeader(Header* header)
{
    std::uint8_t b[kHeaderSize];
    if (!readBytes(b, kHeaderSize))
        return false;
    *header = decodeHeader(b);
    return true;
}

// Must be called with the position at the end of the header, offset 36. The values are taken as
// they stand; checkStoredLayout has to judge them before use.
bool File::readStoredLayout(StoredLayout* l)
{
    std::uint8_t b[20];
    if (!readBytes(b, sizeof b))
        return false;
    l->foregroundLength = getU32(b);
    l->backgroundLength = getU32(b + 4);
    l->tempLength = getU32(b + 8);
    l->propsOffset = getU32(b + 12);
    l->paddingLength = getU32(b + 16);
    l->dataOffset = kRegionTableEnd + l->paddingLength;
    return true;
}

// m_written grows here and nowhere else, so it equals the file length only for a file written from
// its start without seeking.
bool File::writeBytes(const void* bytes, std::uint64_t n)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    while (n > 0) {
        const ssize_t put = ::write(m_fd, p, n > (1u << 30) ? (1u << 30) : std::size_t(n));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        n -= std::uint64_t(put);
        m_position += std::uint64_t(put);
        m_written += std::uint64_t(put);
    }
    return true;
}

bool File::writeZeros(std::uint64_t n)
{
    static const std::uint8_t zeros[65536] = {};
    while (n > 0) {
        const std::uint64_t part = n > sizeof zeros ? sizeof zeros : n;
        if (!writeBytes(zeros, part))
            return false;
        n -= part;
    }
    return true;
}

bool File::writeU32(std::uint32_t v)
{
    std::uint8_t b[4];
    putU32(b, v);
    return writeBytes(b, 4);
}

bool File::writeHeader(const Header& header)
{
    std::uint8_t b[kHeaderSize];
    encodeHeader(header, b);
    return writeBytes(b, kHeaderSize);
}

bool File::readU32At(std::uint64_t offset, std::uint32_t* v)
{
    std::uint8_t b[4];
    if (m_fd < 0 || ::pread(m_fd, b, 4, off_t(offset)) != 4)
        return false;
    *v = getU32(b);
    return true;
}

// pwrite takes its own offset, so neither m_position nor m_written changes.
bool File::writeBytesAt(std::uint64_t offset, const void* bytes, std::uint64_t n)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    while (n > 0) {
        const ssize_t put = ::pwrite(m_fd, p, n > (1u << 30) ? (1u << 30) : std::size_t(n), off_t(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        n -= std::uint64_t(put);
        offset += std::uint64_t(put);
    }
    return true;
}

bool File::writeU32At(std::uint64_t offset, std::uint32_t v)
{
    std::uint8_t b[4];
    putU32(b, v);
    return writeBytesAt(offset, b, 4);
}

// Writes bytes 0 to 3 and 8 to 35, skipping the length at 4 to 7, which must keep describing the
// real end of the file.
bool File::writeHeaderKeepingLength(const Header& header)
{
    std::uint8_t b[kHeaderSize];
    encodeHeader(header, b);
    return writeBytesAt(0, b, 4) && writeBytesAt(8, b + 8, kHeaderSize - 8);
}

bool File::truncate(std::uint64_t length)
{
    return m_fd >= 0 && ::ftruncate(m_fd, off_t(length)) == 0;
}

} // namespace inkora::drawing_file
