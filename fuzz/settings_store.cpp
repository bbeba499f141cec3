// Any bytes as a settings store file: the store opens (empty or with what it can
// read), every typed reader answers, and a change is written and read back.
#include "FuzzSupport.h"

#include "platform/foundation/Defaults.h"

using namespace inkora;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = fuzz::home() + QStringLiteral("/store/suite.json");
    QDir(fuzz::home() + QStringLiteral("/store")).removeRecursively();
    fuzz::writeFile(path, data, size);
    platform::Defaults store(path);
    for (const QString& key : store.keys()) {
        store.boolForKey(key);
        store.integerForKey(key);
        store.floatForKey(key);
        store.doubleForKey(key);
        store.stringForKey(key);
        store.dataForKey(key);
        store.arrayForKey(key);
        store.dictionaryForKey(key);
    }
    store.setInteger(QStringLiteral("FuzzWritten"), 7);
    if (!store.synchronize())
        std::abort();
    platform::Defaults again(path);
    if (again.integerForKey(QStringLiteral("FuzzWritten")) != 7)
        std::abort();
    return 0;
}
