// Any text as a file name from the font package listing or the file-hosting list:
// a name taken as safe is one plain component that stays inside the fonts folder.
#include "FuzzSupport.h"

#include "text/FontHelper.h"

using namespace inkora;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString name = QString::fromUtf8(fuzz::bytes(data, size));
    if (!FontHelper::isSafeFileName(name))
        return 0;
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.startsWith(QLatin1Char('.')) ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        std::abort();
    const QString folder = fuzz::home() + QStringLiteral("/fonts");
    const QString full = QFileInfo(QDir(folder).filePath(name)).absoluteFilePath();
    if (QFileInfo(full).absolutePath() != QFileInfo(folder).absoluteFilePath())
        std::abort();
    return 0;
}
