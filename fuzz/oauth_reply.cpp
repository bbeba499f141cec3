// Any bytes as a token reply of an OAuth 1 server: the fields parse without a
// crash, and no field name holds a separator.
#include "FuzzSupport.h"

#include "services/OAuthViewController.h"

using namespace inkora;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    bool repeated = false;
    const QHash<QString, QString> fields = OAuthViewController::parseReplyFields(fuzz::bytes(data, size), &repeated);
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (it.key().contains(QLatin1Char('&')) || it.key().contains(QLatin1Char('=')))
            std::abort();
    return 0;
}
