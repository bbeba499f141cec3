// Any text as the stored legends and tables: the entries read what they can, and
// what is written back from them reads back as the same entries.
#include "FuzzSupport.h"

#include "tools/LegendEntryStore.h"

using namespace inkora;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    QList<QJsonObject> written;
    for (const QJsonObject& object : LegendEntryStore::parse(text))
        written.append(LegendEntryStore::write(LegendEntryStore::read(object)));
    const QString again = LegendEntryStore::toJSON(written);
    const QList<QJsonObject> reread = LegendEntryStore::parse(again);
    if (reread.size() != written.size())
        std::abort();
    for (int i = 0; i < reread.size(); ++i)
        if (LegendEntryStore::write(LegendEntryStore::read(reread[i])) != written[i])
            std::abort();
    return 0;
}
