// Any bytes as the user's edition overlay ("edition.json") and as the cached
// server switches ("appsettings.json"): both read what they can and keep their
// defaults for the rest.
#include "FuzzSupport.h"

#include "services/AppSettings.h"
#include "settings/EditionSettings.h"

using namespace inkora;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::writeFile(EditionSettings::userFilePath(), data, size);
    EditionSettings::reload();
    const EditionSettings current = EditionSettings::current();
    (void)current;

    fuzz::writeFile(AppSettings::cacheFilePath(), data, size);
    auto settings = AppSettings::create();
    const QVariantMap values = settings->values();
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it.value().typeId() != QMetaType::Bool)
            std::abort();
    return 0;
}
