// Any bytes as the named pasteboard's file: its items read back (at most the
// store's limit) and every item decodes to a picture or to nothing.
#include "FuzzSupport.h"

#include "platform/media/PrivatePasteboard.h"

#include <QBuffer>
#include <QImage>

using namespace inkora;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize(true);
    QImage picture(3, 2, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    if (PrivatePasteboard::setItems({png, QByteArray("text")}, QStringLiteral("seed")))
        fuzz::writeSeed(QStringLiteral("two-items"), fuzz::readAll(PrivatePasteboard::filePath(QStringLiteral("seed"))));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString name = QStringLiteral("fuzz");
    fuzz::writeFile(PrivatePasteboard::filePath(name), data, size);
    const QList<QByteArray> items = PrivatePasteboard::items(name);
    if (items.size() > PrivatePasteboard::kMaxItems)
        std::abort();
    PrivatePasteboard::images(name);
    return 0;
}
