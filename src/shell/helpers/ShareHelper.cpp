#include "shell/helpers/ShareHelper.h"

#include "platform/media/ExternalOpener.h"
#include "shell/MainViewController.h"
#include "platform/media/PrivatePasteboard.h"

namespace inkora {

namespace {
// The way back opens in whatever scheme the calling program registered.
platform::UrlSchemeFilter returnUrlFilter()
{
    return platform::UrlSchemeFilter::anyAppScheme();
}
} // namespace

bool ShareHelper::canShareBack() const
{
    return returnUrlFilter().allows(vc()->returnUrl());
}

bool ShareHelper::shareBack(const platform::Image& image)
{
    if (!canShareBack())
        return false;
    if (!PrivatePasteboard::setImage(image))
        return false;
    return platform::ExternalOpener::openUrl(vc()->returnUrl(), returnUrlFilter());
}

} // namespace inkora
