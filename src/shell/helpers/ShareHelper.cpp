#include "shell/helpers/ShareHelper.h"

#include "shell/MainViewController.h"
#include "platform/media/PrivatePasteboard.h"
#include "shell/UrlOpener.h"

namespace inkora {

bool ShareHelper::canShareBack() const
{
    return UrlOpener::isFollowableReturnUrl(vc()->returnUrl());
}

bool ShareHelper::shareBack(const platform::Image& image)
{
    if (!canShareBack())
        return false;
    if (!PrivatePasteboard::setImage(image))
        return false;
    return UrlOpener::open(vc()->returnUrl());
}

} // namespace inkora
