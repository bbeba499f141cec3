/*
 * Holds the one shared set of values, empty until something writes it.
 */
#include "settings/AppearanceProxies.h"

namespace inkora {

AppearanceProxies& appearanceProxies()
{
    static AppearanceProxies proxies;
    return proxies;
}

} // namespace inkora
