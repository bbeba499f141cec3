// Any bytes as the named pasteboard's file: its items read back (at most the
// store's limit) and every item decodes to a picture or to nothing.
#include "FuzzSupport.h"

#include "platform/media/PrivatePasteboard.h"

using namespace inkora;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize(true);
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
