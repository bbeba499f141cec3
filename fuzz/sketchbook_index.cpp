// Any bytes as the sketchbook's index: it loads as an empty or partial sketchbook
// whose entries all have usable hashes and file names inside the sketchbook folder.
#include "FuzzSupport.h"

#include "canvas/SketchbookHelper.h"

using namespace inkora;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString folder = SketchbookHelper::getSketchbookDirectory();
    fuzz::writeFile(QDir(folder).filePath(SketchbookHelper::getSketchesFileName()), data, size);
    SketchbookHelper& book = SketchbookHelper::sharedInstance();
    book.loadSketches();
    const QString root = QFileInfo(folder).absoluteFilePath() + QLatin1Char('/');
    for (const SketchbookEntryPtr& entry : book.sketches()) {
        if (!entry)
            std::abort();
        for (const QString& name : {SketchbookHelper::getImageFileNameForEntry(*entry),
                                    SketchbookHelper::getThumbnailFileNameForEntry(*entry)}) {
            const QString full = QFileInfo(QDir(folder).filePath(name)).absoluteFilePath();
            if (!full.startsWith(root))
                std::abort();
        }
    }
    return 0;
}
