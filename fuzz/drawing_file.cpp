// Any bytes as a drawing document file: opening must either fail with the document
// error or give a document whose layers can be read and written end to end, in every
// way the program opens files (as stored, converted to the mapped layout, converted to
// the compressed layout, flattened).
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace inkora;

namespace {

QString g_path;

void writeInput(const std::uint8_t* data, std::size_t size)
{
    QFile f(g_path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    f.write(reinterpret_cast<const char*>(data), qint64(size));
}

void touch(const std::shared_ptr<MutableUIImage>& layer)
{
    if (!layer)
        return;
    std::uint8_t* b = layer->rawData();
    const std::uint32_t n = layer->length();
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < n; i += 1024)
        sum += b[i];
    if (n) {
        b[n - 1] ^= std::uint8_t(sum);
        b[0] ^= 1;
    }
}

void check(const std::shared_ptr<DrawingInfo>& doc)
{
    if (!doc)
        return;
    if (!doc->foreground() || !doc->background())
        std::abort();
    if (doc->foreground()->length() != doc->width() * doc->height() * 4)
        std::abort();
    touch(doc->foreground());
    touch(doc->background());
    touch(doc->tempBuffer());
    doc->flush();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // In memory when the system has a tmpfs: saving syncs every file it writes.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/inkora-fuzz-XXXXXX")
                                                                      : QDir::tempPath() + QStringLiteral("/inkora-fuzz-XXXXXX"));
    qputenv("INKORA_HOME", dir.path().toUtf8());
    g_path = dir.path() + QStringLiteral("/input.img");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    writeInput(data, size);
    {
        platform::OptionalError error;
        auto doc = DrawingInfo::createWithBackingFile(g_path, false, false, &error);
        if (!doc && (!error || error->domain != DrawingInfo::kErrorDomain))
            std::abort();
        check(doc);
    }
    writeInput(data, size);
    check(DrawingInfo::createWithBackingFile(g_path, false, true));
    writeInput(data, size);
    check(DrawingInfo::createWithBackingFile(g_path, true, false));
    writeInput(data, size);
    DrawingInfo::imageFromFile(g_path);
    return 0;
}
