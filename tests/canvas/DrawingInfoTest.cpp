/*
 * Checks the byte layout of drawing documents and the code that opens, converts, saves and repairs
 * them. Small helpers read and build the format by hand, so the expected offsets do not come from
 * the class under test. A document is either compressed, with packed layers after its properties,
 * or mapped, with page-aligned raw layers that are drawn into directly and properties at the end.
 * The tests mostly build layers from a known pattern, write a file, damage or reopen it, and
 * compare header words and pixels. Because layers of a mapped document are the file's own memory,
 * the document is released before its file is overwritten by hand.
 */
#include "TestSupport.h"

#include "canvas/CompressionHelper.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <lz4.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <thread>

using namespace inkora;

namespace {

// --- a small reader and writer of the file format, independent of DrawingInfo ---

std::uint32_t u32(const QByteArray& b, qsizetype at)
{
    // Bytes are read as unsigned, since a plain char of 0x80 or more could sign-extend into the
    // upper bits. There is no bounds check: four bytes must exist at the offset.
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint64_t u64(const QByteArray& b, qsizetype at)
{
    // The low word comes first, so the flags at offset 28 take the words at 28 and 32.
    return std::uint64_t(u32(b, at)) | std::uint64_t(u32(b, at + 4)) << 32;
}

void putU32(QByteArray& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char(v >> (8 * i)));
}

void setU32(QByteArray& b, qsizetype at, std::uint32_t v)
{
    // Overwrites in place and never grows the array, so offsets behind the word stay valid.
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty array as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed ASSERT leaves only this helper, not the calling test, though the test is still
    // marked as failed.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

std::uint64_t align(std::uint64_t n, std::uint64_t a)
{
    // Rounds up to a multiple of a: with a = 4096, 4096 stays 4096 and 4097 becomes 8192.
    return (n + a - 1) / a * a;
}

// A compressed document written by hand: header, properties, the layers compressed.
QByteArray handWrittenDocument(std::uint32_t w, std::uint32_t h, std::uint32_t bitmapInfo, std::uint32_t type,
                               const QByteArray& fg, const QByteArray& bg, const QByteArray& json)
{
    // The nine-part fixed header takes 36 bytes. The properties length follows at 36 and the text
    // at 40, so the first layer's length lies at 40 plus the text size.
    QByteArray out;
    putU32(out, 1);
    putU32(out, 0);
    putU32(out, w);
    putU32(out, h);
    putU32(out, 4);
    putU32(out, bitmapInfo);
    putU32(out, type);
    putU32(out, 0);
    putU32(out, 0); // flags (u64)
    putU32(out, std::uint32_t(json.size()));
    out.append(json);
    // The foreground is stored before the background, each as a length word followed by its packed
    // bytes.
    for (const QByteArray* layer : {&fg, &bg}) {
        QByteArray packed;
        if (type == 2) {
            packed.resize(LZ4_compressBound(int(layer->size())));
            // The buffer starts at the worst-case size and is then cut to the length the
            // compressor returns.
            packed.resize(LZ4_compress_default(layer->constData(), packed.data(), int(layer->size()), int(packed.size())));
        } else {
            // len goes in as the buffer's capacity and comes out as the packed length, so the
            // second resize below is needed.
            uLongf len = compressBound(uLong(layer->size()));
            packed.resize(qsizetype(len));
            compress2(reinterpret_cast<Bytef*>(packed.data()), &len, reinterpret_cast<const Bytef*>(layer->constData()),
                      uLong(layer->size()), 9);
            packed.resize(qsizetype(len));
        }
        putU32(out, std::uint32_t(packed.size()));
        out.append(packed);
    }
    // The total length at offset 4 is known only now, so the zero written at the start is replaced
    // at the end.
    setU32(out, 4, std::uint32_t(out.size()));
    return out;
}

// Pixel bytes with a pattern that differs per pixel and per layer.
QByteArray pattern(int w, int h, int seed, bool opaque)
{
    QByteArray b(w * h * 4, Qt::Uninitialized);
    for (int i = 0; i < w * h; ++i) {
        // Colours are multiplied by this alpha, as the bitmaps hold premultiplied pixels. With i =
        // 10 and seed = 1, alpha is 71 and the first byte is 11 * 71 / 255 = 3. No colour can
        // exceed its alpha, which keeps the blending sum in the flattening test within a byte.
        const std::uint8_t a = opaque ? 255 : std::uint8_t((i * 7 + seed) % 256);
        b[4 * i + 0] = char(std::uint8_t((i + seed) % 256) * a / 255);
        b[4 * i + 1] = char(std::uint8_t((i / 3 + seed * 5) % 256) * a / 255);
        b[4 * i + 2] = char(std::uint8_t((i * 11 + seed) % 256) * a / 255);
        b[4 * i + 3] = char(a);
    }
    return b;
}

std::shared_ptr<MutableUIImage> layerWith(int w, int h, const QByteArray& bytes)
{
    auto img = MutableUIImage::create(w, h);
    // Copies rows in memory order without regard to invertY. The array must not be larger than the
    // layer's w * h * 4 bytes.
    std::memcpy(img->rawData(), bytes.constData(), std::size_t(bytes.size()));
    return img;
}

QByteArray bytesOf(const std::shared_ptr<MutableUIImage>& img)
{
    return QByteArray(reinterpret_cast<const char*>(img->rawData()), qsizetype(img->length()));
}

QString docPath(const QString& name)
{
    const QString dir = platform::Paths::documents();
    // The folder may not exist yet in a fresh test environment, and opening a file would not
    // create it.
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// The page size is shared by the whole process, so the override is tied to a scope. The destructor
// passes 0 even when a failed ASSERT leaves the test early, which keeps later tests unaffected.
struct PageSizeScope {
    explicit PageSizeScope(std::uint32_t p) { DrawingInfo::setPageSizeForTesting(p); }
    ~PageSizeScope() { DrawingInfo::setPageSizeForTesting(0); }
};

} // namespace

// Follows a mapped file from header to properties for two page sizes, then checks that painting
// reaches the file.
TEST(DrawingInfo, MappedLayoutBytesAtBothPageSizes)
{
    const int w = 1024, h = 768;
    const QByteArray fg = pattern(w, h, 1, false), bg = pattern(w, h, 2, true);
    for (std::uint32_t page : {16384u, 4096u}) {
        SCOPED_TRACE(page);
        PageSizeScope scope(page);
        ASSERT_EQ(DrawingInfo::pageSize(), page);
        const QString path = docPath(QStringLiteral("mapped%1.img").arg(page));
        // The background is the first argument and the foreground the second, the reverse of their
        // order in the file.
        auto doc = DrawingInfo::create(layerWith(w, h, bg), layerWith(w, h, fg), QStringLiteral("/some/where/My.img"), path);
        ASSERT_TRUE(doc);
        EXPECT_TRUE(doc->isMapped());
        // Bit 1 stands for the temporary buffer and bit 2 for the mapped layout; a mapped document
        // carries both.
        EXPECT_EQ(doc->flags(), 3u);
        EXPECT_EQ(bytesOf(doc->foreground()), fg);
        EXPECT_EQ(doc->fileName(), QStringLiteral("My.img"));

        const QByteArray file = readFile(path);
        const std::uint64_t n = std::uint64_t(w) * h * 4;
        // A layer has n = 3145728 bytes, a multiple of both page sizes, so F equals n. The
        // temporary region is larger because it must also take a layer that LZ4 fails to shrink,
        // whose bound is n + n / 255 + 16. Here 3158336 bytes round up to 3162112 with either page
        // size.
        const std::uint64_t F = align(n, page), T = align(n + n / 255 + 272, page);
        // Strictly greater, because the properties still follow the three regions.
        ASSERT_GT(file.size(), qsizetype(page + 2 * F + T));
        EXPECT_EQ(u32(file, 0), 1u);
        EXPECT_EQ(u32(file, 4), std::uint32_t(file.size()));
        EXPECT_EQ(u32(file, 8), 1024u);
        EXPECT_EQ(u32(file, 12), 768u);
        EXPECT_EQ(u32(file, 16), 4u);
        EXPECT_EQ(u32(file, 20), 8194u);
        EXPECT_EQ(u32(file, 24), 2u);
        EXPECT_EQ(u64(file, 28), 3u);
        // These two words are the layer lengths without padding, while the next one is the padded
        // size of the temporary region.
        EXPECT_EQ(u32(file, 36), 3145728u);
        EXPECT_EQ(u32(file, 40), 3145728u);
        EXPECT_EQ(u32(file, 44), T);
        // With 16384-byte pages the properties begin at 16384 + 2 * 3145728 + 3162112 = 9469952.
        EXPECT_EQ(u32(file, 48), page + 2 * F + T);
        // The mapped header is 56 bytes long, and the word at 52 counts the padding after it. 56 +
        // (page - 56) puts the first layer exactly on a page boundary.
        EXPECT_EQ(u32(file, 52), page - 56);
        EXPECT_EQ(file.mid(56, page - 56), QByteArray(page - 56, '\0'));
        EXPECT_EQ(file.mid(page, n), fg);
        EXPECT_EQ(file.mid(page + F, n), bg);
        EXPECT_EQ(file.mid(page + 2 * F, n), fg); // the temporary buffer starts as the foreground
        EXPECT_EQ(file.mid(page + 2 * F + n, T - n), QByteArray(qsizetype(T - n), '\0'));
        const std::uint32_t propsAt = u32(file, 48);
        const std::uint32_t propsLength = u32(file, propsAt);
        // The properties are the last thing in the file, so offset, length word and text must add
        // up to its size.
        EXPECT_EQ(file.size(), qsizetype(propsAt + 4 + propsLength));
        const QJsonObject props = QJsonDocument::fromJson(file.mid(propsAt + 4)).object();
        EXPECT_EQ(props.value(QStringLiteral("FileName")).toString(), QStringLiteral("My.img"));

        // Drawing into the layer is drawing into the file.
        doc->foreground()->rawData()[0] = 0x42;
        // Byte 0 of the foreground is the file's byte at offset page; no separate save of the
        // layer is needed.
        ASSERT_TRUE(doc->flush());
        EXPECT_EQ(readFile(path).at(page), char(0x42));
    }
}

TEST(DrawingInfo, CompressedLayoutBytesAndZlibDocuments)
{
    const int w = 64, h = 48;
    const QByteArray fg = pattern(w, h, 3, false), bg = pattern(w, h, 4, true);
    // An empty path gives a document held in memory, without a mapped file.
    auto doc = DrawingInfo::create(layerWith(w, h, bg), layerWith(w, h, fg), QStringLiteral("x"), QString());
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->isMapped());
    const QString path = docPath(QStringLiteral("copy.img"));
    platform::OptionalError error;
    // The properties passed here are written in place of the document's own, so the text is
    // exactly the 7 bytes checked below.
    ASSERT_TRUE(doc->saveToFile(path, 0, QVariantMap{{QStringLiteral("k"), 1}}, &error));

    const QByteArray file = readFile(path);
    EXPECT_EQ(u32(file, 4), std::uint32_t(file.size()));
    EXPECT_EQ(u64(file, 28), 0u);
    // With flags 0 there is no region table; the properties length comes straight after the
    // 36-byte header, and the first layer's length follows at 36 + 4 + 7 = 47.
    qsizetype at = 36;
    const std::uint32_t propsLength = u32(file, at);
    EXPECT_EQ(file.mid(at + 4, propsLength), QByteArray("{\"k\":1}"));
    at += 4 + propsLength;
    for (const QByteArray* layer : {&fg, &bg}) {
        const std::uint32_t packed = u32(file, at);
        QByteArray out(layer->size(), '\0');
        EXPECT_EQ(LZ4_decompress_safe(file.constData() + at + 4, out.data(), int(packed), int(out.size())),
                  int(layer->size()));
        EXPECT_EQ(out, *layer);
        at += 4 + packed;
    }
    EXPECT_EQ(at, file.size()); // nothing else

    // A zlib document written by hand opens and stays zlib when saved again.
    const QString zpath = docPath(QStringLiteral("zlib.img"));
    // Type 3 selects the zlib branch of the helper, while type 2 is LZ4.
    writeFile(zpath, handWrittenDocument(w, h, 8194, 3, fg, bg, "{\"Identifier\":\"abc\"}"));
    auto z = DrawingInfo::createWithBackingFile(zpath);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->compressionType(), 3u);
    EXPECT_EQ(z->identifier(), QStringLiteral("abc"));
    EXPECT_EQ(bytesOf(z->foreground()), fg);
    EXPECT_EQ(bytesOf(z->background()), bg);
    // The foreground is kept bottom-up and the background top-down. Opening only labels the rows,
    // as the byte comparisons above pass without any flipping.
    EXPECT_TRUE(z->foreground()->invertY());
    EXPECT_FALSE(z->background()->invertY());
    ASSERT_TRUE(z->saveToFile(zpath));
    EXPECT_EQ(u32(readFile(zpath), 24), 3u);
    // The last argument asks for a mapped document, so the packed layers are unpacked into
    // page-aligned regions and the file is rewritten.
    auto again = DrawingInfo::createWithBackingFile(zpath, false, true);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isMapped());
    EXPECT_EQ(again->compressionType(), 3u);
    // The capacity follows the document's compression type, here zlib's bound. A layer has 12288
    // bytes, already three 4096-byte pages, so the few extra bytes of the bound push the region to
    // 16384.
    EXPECT_EQ(again->tempBufferCapacity(), align(compressBound(w * h * 4), DrawingInfo::pageSize()));
    EXPECT_EQ(bytesOf(again->background()), bg);
}

// Files marked with an older bitmap value store red first. Opening them has to swap red and blue
// once, in memory and on disk.
TEST(DrawingInfo, OlderRedBlueDocumentsConvertOnOpening)
{
    const int w = 16, h = 8;
    QByteArray rgbaFg = pattern(w, h, 5, false), rgbaBg = pattern(w, h, 6, true);
    // Takes its argument by value, so the original pattern remains available for the next round.
    auto swapped = [](QByteArray b) {
        for (qsizetype i = 0; i < b.size(); i += 4)
            std::swap(b[i], b[i + 2]);
        return b;
    };
    // Both of these values count as the old byte order, and both must come out as 8194.
    for (std::uint32_t info : {0u, 16385u}) {
        SCOPED_TRACE(info);
        const QString path = docPath(QStringLiteral("old%1.img").arg(info));
        writeFile(path, handWrittenDocument(w, h, info, 2, rgbaFg, rgbaBg,
                                            "{\"undoState\":{\"undoFileIndex\":3},\"FileName\":\"a\"}"));
        auto doc = DrawingInfo::createWithBackingFile(path, false, true);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->bitmapInfo(), 8194u);
        EXPECT_EQ(bytesOf(doc->foreground()), swapped(rgbaFg));
        EXPECT_EQ(bytesOf(doc->background()), swapped(rgbaBg));
        EXPECT_EQ(bytesOf(doc->tempBuffer()), swapped(rgbaFg));
        // The stored undo history is dropped by the conversion, while unrelated properties such as
        // the file name survive.
        EXPECT_FALSE(doc->props().contains(QStringLiteral("undoState")));
        EXPECT_EQ(doc->fileName(), QStringLiteral("a"));
        // The file itself now says so.
        const QByteArray file = readFile(path);
        EXPECT_EQ(u32(file, 20), 8194u);
        EXPECT_FALSE(file.contains("undoState"));
        // Closing first makes the next open start from the file alone. Since the header now says
        // 8194, the colours must not be swapped back.
        doc.reset();
        auto reopened = DrawingInfo::createWithBackingFile(path);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(bytesOf(reopened->foreground()), swapped(rgbaFg));
    }
    // A compressed document opened as it is is rewritten whole.
    const QString path = docPath(QStringLiteral("oldcompressed.img"));
    writeFile(path, handWrittenDocument(w, h, 16385, 2, rgbaFg, rgbaBg, "{}"));
    auto doc = DrawingInfo::createWithBackingFile(path);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->isMapped());
    EXPECT_EQ(u32(readFile(path), 20), 8194u);

    unsigned char px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    DrawingInfo::convertRGBA_to_BGRA(px, 0);
    // A length far beyond the 8-byte buffer has to be ignored, as does a length of 0; px[0] still
    // being 1 shows that nothing was swapped.
    DrawingInfo::convertRGBA_to_BGRA(px, 0xFFFFFFFFu);
    EXPECT_EQ(px[0], 1);
    DrawingInfo::convertRGBA_to_BGRA(px, 8);
    EXPECT_EQ((std::vector<int>(px, px + 8)), (std::vector<int>{3, 2, 1, 4, 7, 6, 5, 8}));
}

// Changes one aspect of a good compressed or mapped file at a time and expects each way of opening
// it to refuse the result.
TEST(DrawingInfo, DamagedFilesAreRejectedWithTheDocumentError)
{
    const int w = 32, h = 16;
    const QByteArray fg = pattern(w, h, 7, false), bg = pattern(w, h, 8, true);
    const QByteArray compressed = handWrittenDocument(w, h, 8194, 2, fg, bg, "{\"a\":1}");
    // The document lives in an inner block, so it is closed before its file is read as the
    // template for the mapped cases.
    const QString mappedPath = docPath(QStringLiteral("good.img"));
    {
        auto doc = DrawingInfo::create(layerWith(w, h, bg), layerWith(w, h, fg), QString(), mappedPath);
        ASSERT_TRUE(doc && doc->isMapped());
    }
    const QByteArray mapped = readFile(mappedPath);
    const std::uint32_t propsAt = u32(mapped, 48);
    // The header stores the padding after its 56 bytes, so adding 56 gives back the page size in
    // use.
    const std::uint32_t page = u32(mapped, 52) + 56;

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    auto edit = [](QByteArray b, qsizetype at, std::uint32_t v) {
        setU32(b, at, v);
        return b;
    };
    // Makes the stored length agree with the cut file. Without it the plain length check would
    // refuse the file, and the deeper checks would go untested.
    auto fixLength = [](QByteArray b) {
        setU32(b, 4, std::uint32_t(b.size()));
        return b;
    };
    // 36 bytes of header, 4 of properties length and the 7 characters of the properties put the
    // foreground's length word at 47.
    const qsizetype fgLengthAt = 36 + 4 + 7;
    // Sizes are chosen to miss narrowly or to wrap. 0x10000 * 0x10000 * 4 is 2^34, which is 0 in
    // 32 bits, and 0x20000000 * 4 is 2^31, too large for a signed 32-bit row size. A layer has 32
    // * 16 * 4 = 2048 bytes, so regions of 100 and 2000 are too short. At width 33 the document
    // needs 2112 bytes but unpacks to 2048. An offset of page - 60 puts the data 4 bytes before
    // the page boundary.
    const std::vector<Case> cases = {
        {"empty", QByteArray()},
        {"seven bytes", compressed.left(7)},
        {"header only", fixLength(compressed.left(36))},
        {"length one less than size", edit(compressed, 4, std::uint32_t(compressed.size() - 1))},
        {"version 2", edit(compressed, 0, 2)},
        {"3 bytes a pixel", edit(compressed, 16, 3)},
        {"zero width", edit(compressed, 8, 0)},
        {"zero height", edit(compressed, 12, 0)},
        {"size overflows", edit(edit(compressed, 8, 0x10000), 12, 0x10000)},
        {"row overflows", edit(edit(compressed, 8, 0x20000000), 12, 1)},
        {"compression type 7", edit(compressed, 24, 7)},
        {"properties longer than the file", edit(compressed, 36, 0x7FFFFFFF)},
        {"layer longer than the file", edit(compressed, fgLengthAt, 0x7FFFFFF0)},
        {"layer of zero bytes", edit(compressed, fgLengthAt, 0)},
        {"layer cut short", fixLength(compressed.left(compressed.size() - 10))},
        {"layer decompresses short", edit(edit(compressed, 8, 33), 12, 16)},
        {"temporary buffer flagged but missing", edit(compressed, 28, 1)},
        {"mapped without temporary region", edit(mapped, 28, 2)},
        {"foreground region shorter than a layer", edit(mapped, 36, 100)},
        {"temporary region shorter than a layer", edit(mapped, 44, 2000)},
        {"regions past the end of the file", edit(mapped, 40, 0x40000000)},
        {"data offset not on a page", edit(mapped, 52, page - 56 - 4)},
        {"properties inside the regions", edit(mapped, 48, page + 8)},
        {"properties offset past the end", edit(mapped, 48, 0xFFFFFF00)},
        {"properties length past the end", edit(mapped, propsAt, 0x10000)},
        {"mapped file cut inside the regions", fixLength(mapped.left(page + 1000))},
    };
    const QString path = docPath(QStringLiteral("damaged.img"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written once per case and then opened in four ways; a refused open must
        // leave it refusable for the next one.
        writeFile(path, c.bytes);
        platform::OptionalError error;
        EXPECT_FALSE(DrawingInfo::createWithBackingFile(path, false, false, &error));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->domain, QStringLiteral("kInkoraDomain"));
        EXPECT_FALSE(DrawingInfo::createWithBackingFile(path, false, true));
        EXPECT_FALSE(DrawingInfo::createWithBackingFile(path, true, false));
        EXPECT_FALSE(DrawingInfo::imageFromFile(path));
    }
    // A file that does not exist reports an error as well, rather than just an empty result.
    platform::OptionalError missing;
    EXPECT_FALSE(DrawingInfo::createWithBackingFile(docPath(QStringLiteral("nothing.img")), false, false, &missing));
    EXPECT_TRUE(missing.has_value());

    // Unparsable properties are only ignored.
    QByteArray junkProps = compressed;
    // The replacement text has 6 characters instead of 7; the space inserted next restores the
    // length. The properties length, the total length and the layer offsets therefore still hold,
    // and only the JSON is broken.
    junkProps.replace(36 + 4, 7, "{\"a\":]");
    junkProps.insert(36 + 4 + 6, ' ');
    writeFile(path, junkProps);
    auto doc = DrawingInfo::createWithBackingFile(path);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->props().isEmpty());
}

// Replays stored inputs that were found by fuzzing. A file may be refused or opened, but an opened
// one has to be usable in full.
TEST(DrawingInfo, FuzzFindingsAreRejected)
{
    const QDir data(QStringLiteral(INKORA_TEST_DATA_DIR)); // this folder's data (the shared dataPath has no folder)
    const QStringList found = data.entryList({QStringLiteral("fuzz-*.img")}, QDir::Files);
    // Without this check a wrong folder would give an empty list, and the loop would pass without
    // testing anything.
    EXPECT_GE(found.size(), 2);
    const QString path = docPath(QStringLiteral("fuzz.img"));
    for (const QString& name : found) {
        SCOPED_TRACE(name.toStdString());
        // QFile::copy refuses to overwrite, so the file from the previous round has to go first.
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(data.filePath(name), path));
        // A copy inherits the permissions of its source, which may be read-only, while opening for
        // mapping writes to the file.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        auto doc = DrawingInfo::createWithBackingFile(path, false, true);
        if (doc) { // a finding that happens to be a valid document must be usable to its last byte
            for (const auto& layer : {doc->foreground(), doc->background(), doc->tempBuffer()}) {
                ASSERT_TRUE(layer);
                ASSERT_EQ(layer->length(), doc->width() * doc->height() * 4);
                // Touching the last byte shows that the whole length is backed by writable memory;
                // a mapping that is too short would crash here.
                layer->rawData()[layer->length() - 1] ^= 1;
            }
        }
    }
}

// A flush writes the header and properties only where the file's differ from the
// document's: after drawing alone they stay as they are, and a change of the same
// length, or a header the file lost, is written all the same.
TEST(DrawingInfo, FlushWritesTheHeaderAndPropertiesTheFileLacks)
{
    // The steps below work on one open document and build on each other, so the second step's
    // property value is still expected in the third.
    const int w = 40, h = 30;
    const QString path = docPath(QStringLiteral("flushes.img"));
    auto doc = DrawingInfo::create(layerWith(w, h, pattern(w, h, 11, true)), layerWith(w, h, pattern(w, h, 12, false)),
                                   QStringLiteral("Name"), path);
    ASSERT_TRUE(doc && doc->isMapped());
    doc->props().insert(QStringLiteral("k"), 1);
    ASSERT_TRUE(doc->flush());
    const QByteArray first = readFile(path);
    const std::uint32_t propsAt = u32(first, 48);

    // Reads exactly as many bytes as the stored length says, so stale text behind the properties
    // would not be hidden.
    auto propsOf = [&](const QByteArray& file) { return file.mid(propsAt + 4, u32(file, propsAt)); };
    // The first 36 bytes are the part common to both layouts, including the total length.
    auto header = [](const QByteArray& file) { return file.left(36); };
    struct Step {
        const char* name;
        std::function<void()> change;
        char pixel;
        // Left empty where the text is expected to change; the comparison is then skipped and only
        // the parsed value is checked.
        QByteArray props;
    } steps[] = {
        {"drawing alone", [] {}, char(0x42), propsOf(first)},
        {"a property of the same length", [&] { doc->props().insert(QStringLiteral("k"), 2); }, char(0x43), {}},
        {"a header the file lost",
         [&] {
             // Overwrites the height at offset 12 behind the document's back. The flush must
             // notice by looking at the file, as nothing in the document has changed.
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.seek(12);
             f.write("\x07\x07\x07\x07", 4);
         },
         char(0x44), {}},
    };
    for (Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        doc->foreground()->rawData()[0] = step.pixel;
        ASSERT_TRUE(doc->flush());
        const QByteArray file = readFile(path);
        // The header can stay identical in each step because swapping 1 for 2 in the properties
        // does not change the file's length.
        EXPECT_EQ(header(file), header(first));
        EXPECT_EQ(file.size(), qsizetype(propsAt + 4 + u32(file, propsAt)));
        EXPECT_EQ(u32(file, 4), std::uint32_t(file.size()));
        const QJsonObject props = QJsonDocument::fromJson(propsOf(file)).object();
        EXPECT_EQ(props.value(QStringLiteral("k")).toInt(), doc->props().value(QStringLiteral("k")).toInt());
        if (!step.props.isEmpty()) {
            EXPECT_EQ(propsOf(file), step.props);
        }
    }
    // Releases the mapping, so the values below are read from the file and not from live memory.
    doc.reset();
    auto reopened = DrawingInfo::createWithBackingFile(path, false, true);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->foreground()->rawData()[0], std::uint8_t(0x44));
    EXPECT_EQ(reopened->props().value(QStringLiteral("k")).toInt(), 2);
}

// Properties sit at the end of a mapped file and are rewritten there. The test first shrinks them,
// then rebuilds the states that a stopped rewrite would leave.
TEST(DrawingInfo, PropertiesRewrittenInPlaceAndInterruptedRewritesRepaired)
{
    const int w = 40, h = 30;
    const QByteArray fg = pattern(w, h, 9, false), bg = pattern(w, h, 10, true);
    const QString path = docPath(QStringLiteral("autosave.v4.img"));
    auto doc = DrawingInfo::create(layerWith(w, h, bg), layerWith(w, h, fg), QStringLiteral("Long name"), path);
    ASSERT_TRUE(doc);
    // About 500 characters of padding make the properties much longer, so removing them later has
    // to cut the file.
    doc->props().insert(QStringLiteral("undoState"), QVariantMap{{QStringLiteral("pad"), QString(500, 'x')}});
    ASSERT_TRUE(doc->flush());
    const qsizetype longSize = readFile(path).size();
    doc->props().remove(QStringLiteral("undoState"));
    ASSERT_TRUE(doc->saveProps());
    QByteArray file = readFile(path);
    const std::uint32_t propsAt = u32(file, 48);
    EXPECT_LT(file.size(), longSize);
    // Both the file size and the length in the header must follow the shorter text, with no
    // remains of the old one.
    EXPECT_EQ(file.size(), qsizetype(propsAt + 4 + u32(file, propsAt)));
    EXPECT_EQ(u32(file, 4), std::uint32_t(file.size()));
    doc.reset();

    // The states an interrupted rewrite can leave behind: new text without its length
    // (longer and shorter), new length before the file was cut, cut before the header.
    const QByteArray longer = "{\"FileName\":\"Long name\",\"Identifier\":\"" + QByteArray(300, 'y') + "\"}";
    const QByteArray good = file;
    const std::uint32_t oldLength = u32(good, propsAt);
    // The longer text is in place, but the length word and the header still describe the old one.
    QByteArray textOnly = good.left(propsAt + 4) + longer;
    // The two characters replace the start of the old text, whose remainder and length stay, so
    // the properties no longer parse as one object.
    QByteArray shortText = good;
    shortText.replace(propsAt + 4, 2, "{}");
    QByteArray lengthNotCut = shortText;
    setU32(lengthNotCut, propsAt, 2);
    // The text, its length and the file size agree here; only the header's total length is still
    // the old, larger one.
    QByteArray cutNotHeader = lengthNotCut.left(propsAt + 4 + 2);
    QByteArray longerDone = textOnly;
    setU32(longerDone, propsAt, std::uint32_t(longer.size()));
    int stateNumber = 0;
    // Each state must open with untouched layers and be repaired on disk, so that header length,
    // text length and file size agree again. Which properties survive is not checked.
    for (const QByteArray& state : {textOnly, shortText, lengthNotCut, cutNotHeader, longerDone}) {
        SCOPED_TRACE(stateNumber++);
        writeFile(path, state);
        auto reopened = DrawingInfo::createWithBackingFile(path, false, true);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(bytesOf(reopened->foreground()), fg);
        EXPECT_EQ(bytesOf(reopened->background()), bg);
        const QByteArray repaired = readFile(path);
        EXPECT_EQ(u32(repaired, 4), std::uint32_t(repaired.size()));
        const std::uint32_t n = u32(repaired, propsAt);
        EXPECT_EQ(repaired.size(), qsizetype(propsAt + 4 + n));
    }
    (void)oldLength;

    // A compressed file with a wrong length is still refused.
    const QString copy = docPath(QStringLiteral("copy.img"));
    // One extra byte makes the file longer than its header says. The tolerance above is for mapped
    // files only.
    writeFile(copy, handWrittenDocument(w, h, 8194, 2, fg, bg, "{}") + "x");
    EXPECT_FALSE(DrawingInfo::createWithBackingFile(copy));
}

// Saves repeatedly over one path while a second thread watches it, to show that the path never
// vanishes in between.
TEST(DrawingInfo, SavingReplacesTheFileInOneStep)
{
    const int w = 200, h = 150;
    auto doc = DrawingInfo::create(layerWith(w, h, pattern(w, h, 1, true)), layerWith(w, h, pattern(w, h, 2, false)),
                                   QString(), QString());
    ASSERT_TRUE(doc);
    const QString path = docPath(QStringLiteral("recent1.img"));
    ASSERT_TRUE(doc->saveToFile(path, 0, std::nullopt, nullptr));
    // A leftover temporary file from an earlier save must neither block the new one nor remain
    // afterwards.
    writeFile(path + ".tmp", "leftover");

    std::atomic<bool> done{false};
    std::atomic<int> missing{0}, checks{0};
    const QByteArray native = QFile::encodeName(path);
    // Polls as fast as it can; a save that deleted the old file before putting the new one in
    // place would show up as a failed stat.
    std::thread watcher([&] {
        struct stat st {};
        while (!done.load()) {
            if (::stat(native.constData(), &st) != 0)
                missing.fetch_add(1);
            checks.fetch_add(1);
        }
    });
    for (int i = 0; i < 30; ++i) {
        doc->foreground()->rawData()[0] = char(i);
        // Alternates between files with and without the temporary buffer flag, so both kinds
        // replace each other.
        ASSERT_TRUE(doc->saveToFile(path, i % 2 ? 0 : 1, std::nullopt, nullptr));
    }
    // The watcher loops until this is set, so it must come before the join.
    done = true;
    watcher.join();
    // Guards against a watcher that never ran, which would make the zero below meaningless.
    EXPECT_GT(checks.load(), 0);
    EXPECT_EQ(missing.load(), 0);
    EXPECT_FALSE(QFile::exists(path + ".tmp"));
    auto back = DrawingInfo::createWithBackingFile(path);
    ASSERT_TRUE(back);
    // The loop's last value was 29, so the final save is the one found on disk.
    EXPECT_EQ(back->foreground()->rawData()[0], 29);

    // Saving over a missing folder creates it; an empty path fails quietly.
    platform::OptionalError error;
    EXPECT_TRUE(doc->saveToFile(docPath(QStringLiteral("deep/er/x.img")), 0, std::nullopt, &error));
    // An empty path returns false but leaves the error unset, so callers cannot rely on an error
    // being present after each failure.
    EXPECT_FALSE(doc->saveToFile(QString(), 0, std::nullopt, &error));
    EXPECT_FALSE(error.has_value());
}

// Covers who owns the mapped memory: when the document gives it up, when it is mapped anew, and
// how long a held layer keeps it alive.
TEST(DrawingInfo, MappedDocumentSavedOverItselfAndLayersOutlivingIt)
{
    const int w = 50, h = 40;
    const QString path = docPath(QStringLiteral("self.img"));
    auto doc = DrawingInfo::create(layerWith(w, h, pattern(w, h, 1, true)), layerWith(w, h, pattern(w, h, 2, false)),
                                   QString(), path);
    ASSERT_TRUE(doc && doc->isMapped());
    auto held = doc->foreground();
    ASSERT_TRUE(doc->saveToFile(path));
    // Saving over its own backing file replaces that file, so the document lets go of the mapping
    // and of its three bitmaps. It has to be opened again before further drawing.
    EXPECT_FALSE(doc->isMapped());
    EXPECT_FALSE(doc->foreground());
    EXPECT_FALSE(doc->background());
    EXPECT_FALSE(doc->tempBuffer());
    // A holder that kept a layer still has valid memory.
    held->rawData()[held->length() - 1] = 7;

    auto reopened = DrawingInfo::createWithBackingFile(path, false, true);
    ASSERT_TRUE(reopened && reopened->isMapped());
    EXPECT_EQ(bytesOf(reopened->foreground()), pattern(w, h, 2, false));

    // New layers for a mapped document go into its file, mapped again.
    ASSERT_TRUE(reopened->resetWithForeground(layerWith(w, h, pattern(w, h, 3, false)), layerWith(w, h, pattern(w, h, 4, true))));
    EXPECT_TRUE(reopened->isMapped());
    EXPECT_EQ(bytesOf(reopened->tempBuffer()), pattern(w, h, 3, false));
    // The foreground region starts one page into the file, so this reads the new layer straight
    // from disk.
    EXPECT_EQ(readFile(path).mid(qsizetype(DrawingInfo::pageSize()), w * h * 4), pattern(w, h, 3, false));
    auto layer = reopened->background();
    reopened.reset();
    layer->rawData()[0] = 1; // the mapping lasts as long as a layer does
    EXPECT_EQ(layer->rawData()[0], 1);
}

// Computes the expected picture by hand and compares it with the composite, and then with the
// image read from a file.
TEST(DrawingInfo, FlattenedImageMatchesTheCompositeOfTheLayers)
{
    const int w = 60, h = 45;
    const QByteArray fg = pattern(w, h, 11, false), bg = pattern(w, h, 12, true);
    auto doc = DrawingInfo::create(layerWith(w, h, bg), layerWith(w, h, fg), QString(), QString());
    ASSERT_TRUE(doc);
    // Source-over of premultiplied pixels. The foreground's rows are stored
    // bottom-up, so its row h - 1 - y lands on the background's row y.
    QByteArray fgUpright(fg.size(), '\0');
    // Reverses the row order: with h = 45, stored row 44 becomes row 0.
    for (int y = 0; y < h; ++y)
        std::memcpy(fgUpright.data() + qsizetype(y) * w * 4, fg.constData() + qsizetype(h - 1 - y) * w * 4, std::size_t(w) * 4);
    QByteArray expected(bg.size(), '\0');
    for (qsizetype i = 0; i < bg.size(); i += 4) {
        const int a = std::uint8_t(fgUpright[i + 3]);
        for (int c = 0; c < 4; ++c)
            expected[i + c] = char(std::uint8_t(fgUpright[i + c]) + (std::uint8_t(bg[i + c]) * (255 - a) + 127) / 255);
    }
    // Allows a difference of 1 per byte, since blending code may round differently; arrays of
    // different size never match.
    auto near = [](const QByteArray& a, const QByteArray& b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (std::abs(int(std::uint8_t(a[i])) - int(std::uint8_t(b[i]))) > 1)
                return false;
        return true;
    };
    auto composite = doc->compositedImage();
    ASSERT_TRUE(composite);
    EXPECT_TRUE(near(bytesOf(composite), expected));

    // Covers a compressed and a mapped file. Both must give the same bytes as the composite made
    // in memory, without any tolerance.
    for (std::uint64_t flags : {0ull, 3ull}) {
        const QString path = docPath(QStringLiteral("flat%1.img").arg(flags));
        ASSERT_TRUE(doc->saveToFile(path, flags, std::nullopt, nullptr));
        auto flat = DrawingInfo::imageFromFile(path);
        ASSERT_TRUE(flat);
        EXPECT_EQ(bytesOf(flat), bytesOf(composite));
        EXPECT_EQ(u64(readFile(path), 28), 0u); // a mapped file is rewritten compressed
    }

    // Background on top swaps the layers.
    doc->setBackgroundOnTop(true);
    auto swapped = doc->compositedImage();
    // The background is opaque, so once it is on top nothing of the foreground shows through.
    EXPECT_EQ(bytesOf(swapped), bg);
    // A smaller composite with rounded corners keeps its corners transparent.
    auto thumb = doc->compositedImageOfSize(QSizeF(30, 30), 0.2);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->rawData()[4 * (4 * 30) + 3], 0); // first row of the fitted rectangle, outside the rounding
    EXPECT_EQ(thumb->rawData()[4 * (15 * 30 + 15) + 3], 255);
}

TEST(DrawingInfo, PropertyAccessors)
{
    // The foreground may be missing; the background alone sets the size.
    auto doc = DrawingInfo::create(MutableUIImage::create(4, 4), nullptr, QStringLiteral("/a/b/c.img"), QString());
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->width(), 4u);
    EXPECT_EQ(doc->fileName(), QStringLiteral("c.img"));
    // Setting an empty string removes the key instead of storing an empty value; the identifier
    // below follows the same rule.
    doc->setFileName(QString());
    EXPECT_FALSE(doc->props().contains(QStringLiteral("FileName")));
    doc->setIdentifier(QStringLiteral("id"));
    EXPECT_EQ(doc->identifier(), QStringLiteral("id"));
    doc->setIdentifier(QString());
    EXPECT_FALSE(doc->props().contains(QStringLiteral("Identifier")));
    EXPECT_FALSE(doc->backgroundOnTop());
    // Without a background there is no size to work with, so no document is made.
    EXPECT_FALSE(DrawingInfo::create(nullptr, nullptr, QString(), QString()));
    // A layer of another size is fitted to the document's size.
    auto mixed = DrawingInfo::create(MutableUIImage::create(8, 6), MutableUIImage::create(3, 3), QString(), QString());
    ASSERT_TRUE(mixed);
    // The 8 by 6 background decides, and the 3 by 3 foreground is brought to that size. The
    // temporary buffer follows with 8 * 6 * 4 = 192 bytes.
    EXPECT_EQ(mixed->foreground()->width(), 8);
    EXPECT_EQ(mixed->foreground()->height(), 6);
    EXPECT_EQ(mixed->tempBuffer()->length(), 8u * 6 * 4);
}
