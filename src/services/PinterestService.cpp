/*
 * Builds the one shared instance on the first call to sharedInstance().
 */
#include "services/PinterestService.h"

namespace inkora {

PinterestService& PinterestService::sharedInstance()
{
    static PinterestService instance;
    return instance;
}

} // namespace inkora
