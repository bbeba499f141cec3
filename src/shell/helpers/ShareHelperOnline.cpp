// The share targets that go to outside services. Each checks the network first
// (except the T-shirt service, which runs its own screen) and then hands the
// picture to the service's client; until those clients take pictures, the user
// is told that the service cannot be reached from here yet.
#include "shell/helpers/ShareHelper.h"

#include "platform/foundation/Strings.h"
#include "services/HttpRequest.h"
#include "services/ShareViewController.h"
#include "ui/PopupManager.h"

namespace inkora {

namespace {

QString serviceCaption(int service)
{
    switch (service) {
    case ShareViewController::Twitter: return platform::localized(QStringLiteral("Tweet"));
    case ShareViewController::Facebook: return platform::localized(QStringLiteral("Facebook"));
    case ShareViewController::Snaptee: return QStringLiteral("Snaptee");
    case ShareViewController::Dropbox: return platform::localized(QStringLiteral("Dropbox"));
    case ShareViewController::Flickr: return platform::localized(QStringLiteral("Flickr"));
    case ShareViewController::Tumblr: return platform::localized(QStringLiteral("Tumblr"));
    case ShareViewController::SinaWeibo: return platform::localized(QStringLiteral("SinaWeibo"));
    case ShareViewController::TencentWeibo: return platform::localized(QStringLiteral("TencentWeibo"));
    default: return QString();
    }
}

} // namespace

void ShareHelper::showOnlineUnavailable(int service)
{
    QString text = platform::localized(QStringLiteral("Text_ShareServiceUnavailable"));
    text.replace(QStringLiteral("%@"), serviceCaption(service));
    PopupManager::sharedInstance().showMessage(text);
}

void ShareHelper::doTwitterWithImage(const MutableUIImagePtr&)
{
    if (HttpRequest::internetAvailable())
        showOnlineUnavailable(ShareViewController::Twitter);
}

void ShareHelper::doFacebookWithImage(const MutableUIImagePtr&)
{
    if (HttpRequest::internetAvailable())
        showOnlineUnavailable(ShareViewController::Facebook);
}

void ShareHelper::doSnapteeWithImage(const MutableUIImagePtr&)
{
    showOnlineUnavailable(ShareViewController::Snaptee);
}

void ShareHelper::doDropboxWithImage(const MutableUIImagePtr&)
{
    if (HttpRequest::internetAvailable())
        showOnlineUnavailable(ShareViewController::Dropbox);
}

void ShareHelper::doFlickrWithImage(const MutableUIImagePtr&)
{
    if (HttpRequest::internetAvailable())
        showOnlineUnavailable(ShareViewController::Flickr);
}

void ShareHelper::doTumblrWithImage(const MutableUIImagePtr&, bool, Completion completion)
{
    if (HttpRequest::internetAvailable())
        showOnlineUnavailable(ShareViewController::Tumblr);
    if (completion)
        completion(false);
}

void ShareHelper::doSinaWeiboWithImage(const MutableUIImagePtr&)
{
    if (HttpRequest::internetAvailable())
        showOnlineUnavailable(ShareViewController::SinaWeibo);
}

void ShareHelper::doTencentWeiboWithImage(const MutableUIImagePtr&)
{
    if (HttpRequest::internetAvailable())
        showOnlineUnavailable(ShareViewController::TencentWeibo);
}

} // namespace inkora
