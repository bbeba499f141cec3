/*
 * Connects the numbered image sources to the pickers and services that serve them, by handing
 * three functions to RemoteImageSources. The opener shows a picker and passes the chosen picture
 * on with a file name, the folder login yields a signed-in service as a data source, and the
 * folder screen lists the pictures of such a source. Installing only hands the functions over;
 * pickers and sign-ins start when the functions are called.
 */
#include "shell/RemoteImageSourcesSetup.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Strings.h"
#include "services/DropboxService.h"
#include "services/FlickrService.h"
#include "services/InstagramService.h"
#include "sources/FacebookPickers.h"
#include "sources/ImageListViewController.h"
#include "services/PackageImage.h"
#include "sources/PackageImageListViewController.h"
#include "sources/RemoteImageSources.h"
#include "sources/WebImagePickerViewController.h"

#include <memory>

namespace inkora {

namespace {

// The services live as long as the program: shared without owning them. The
// pointer has a control block of its own (a deleter that does nothing), so the
// grid's weak reference holds while the picker keeps its copy.
template <class T>
std::shared_ptr<RemoteFilesDataSource> unowned(T& service)
{
    // Two pointers made here for the same service do not share a count: a weak reference taken
    // from the first ends with the last copy of the first, even while the second is still held.
    return std::shared_ptr<RemoteFilesDataSource>(&service, [](RemoteFilesDataSource*) {});
}

} // namespace

void installRemoteImageSources()
{
    // Only sources 10 and 11 use page, and failed is called only for a number that has no case
    // here.
    RemoteImageSources::installOpener([](int source, const QUrl& page, RemoteImageSources::PictureBlock picked,
                                         RemoteImageSources::ErrorBlock failed) {
        switch (source) {
        case 4:
            PackageImageListViewController::showPackage(
                PackageIds::backgroundPack(), platform::localized(QStringLiteral("Backgrounds")),
                [picked](const PackageImagePtr& entry, const platform::ImagePtr& picture) {
                    // A null entry is allowed: the picture then goes on with an empty name.
                    if (picked)
                        picked(picture, entry ? entry->fileName : QString());
                });
            return;
        case 8:
            FacebookAlbumPickerViewController::showAlbums(
                [picked](const platform::ImagePtr& image, const QString& name) {
                    if (picked)
                        picked(image, name);
                });
            return;
        case 10:
        case 11:
            // This picker hands over a picture without a name, so the receiver gets an empty one.
            WebImagePickerViewController::showPicker(page, [picked](const platform::ImagePtr& image) {
                if (picked)
                    picked(image, QString());
            });
            return;
        default:
            if (failed)
                failed(RemoteImageSources::notAvailableError());
        }
    });

    RemoteImageSources::installFolderLogin(
        [](int source,
           std::function<void(std::shared_ptr<RemoteFilesDataSource>, const platform::OptionalError&)> done) {
            switch (source) {
            case 6: {
                DropboxService& dropbox = DropboxService::sharedInstance();
                // When already signed in, done is called before this function returns; otherwise
                // it comes from the login block. The caller has to cope with both.
                if (dropbox.isLoggedIn()) {
                    done(unowned(dropbox), std::nullopt);
                    return;
                }
                // The block may run after this function has returned. Capturing dropbox by
                // reference still holds then, because it refers to the shared service and not to
                // the local name; done is copied.
                dropbox.authenticateWithBlock([done, &dropbox] {
                    if (dropbox.isLoggedIn())
                        done(unowned(dropbox), std::nullopt);
                });
                return;
            }
            case 7: {
                InstagramService& instagram = InstagramService::sharedInstance();
                if (instagram.isLoggedIn()) {
                    done(unowned(instagram), std::nullopt);
                    return;
                }
                instagram.loginWithRootViewController(nullptr, [done, &instagram] {
                    if (instagram.isLoggedIn())
                        done(unowned(instagram), std::nullopt);
                });
                return;
            }
            case 9: {
                FlickrService& flickr = FlickrService::sharedInstance();
                if (flickr.isLoggedIn()) {
                    done(unowned(flickr), std::nullopt);
                    return;
                }
                // Unlike the two logins above, this block receives an error. It goes to done with
                // a null folder, and the login state is looked at only when there is no error.
                flickr.loginWithBlock([done, &flickr](const platform::OptionalError& error) {
                    if (error)
                        done(nullptr, error);
                    else if (flickr.isLoggedIn())
                        done(unowned(flickr), std::nullopt);
                });
                return;
            }
            default:
                // The answer for an unknown number is a null folder with an error, so a receiver
                // has to look at the error before using the folder.
                done(nullptr, RemoteImageSources::notAvailableError());
            }
        });

    RemoteImageSources::installFolderScreen([](std::shared_ptr<RemoteFilesDataSource> folder, const QString& title,
                                               const QRect& blankRect, RemoteImageSources::PictureBlock picked) {
        ImageListViewController::showFolder(folder, title, QRectF(blankRect),
                                            [picked](const platform::ImagePtr& image, const QString& fileName) {
                                                if (picked)
                                                    picked(image, fileName);
                                            });
    });
}

} // namespace inkora
