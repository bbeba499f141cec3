// Any bytes as an undo or redo record: undoing and redoing must apply only rectangles
// inside the drawing and never read or write past a bitmap.
#include "canvas/DrawUndoManager.h"
#include "base/MutableUIImage.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <cstdint>

using namespace inkora;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // In memory when the system has a tmpfs: saving syncs every file it writes.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/inkora-fuzz-XXXXXX")
                                                                      : QDir::tempPath() + QStringLiteral("/inkora-fuzz-XXXXXX"));
    qputenv("INKORA_HOME", dir.path().toUtf8());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static auto image = MutableUIImage::create(64, 48);
    static auto temp = MutableUIImage::create(64, 48);
    const QByteArray record(reinterpret_cast<const char*>(data), qsizetype(size));
    DrawUndoManager undo(QRectF(0, 0, 64, 48));
    undo.saveUndoImage(*image, *temp, QRectF(0, 0, 8, 8));
    undo.waitUntilIdle();
    undo.getUndoFileForIndex(0)->setUndoContents(record);
    undo.getUndoFileForIndex(0)->setRedoContents(record);
    undo.undoWithImage(*image, *temp);
    undo.waitUntilIdle();
    undo.getUndoFileForIndex(0)->setRedoContents(record);
    undo.redoWithImage(*image, *temp);
    return 0;
}
