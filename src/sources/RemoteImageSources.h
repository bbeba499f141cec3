#pragma once
// Where the online image sources plug in. The server's backgrounds package (4),
// the social network's albums (8) and the web image searches (10, 11) are opened
// by an installed opener; the remote photo folders (6, 7, 9) by an installed
// folder service that logs in and answers its RemoteFilesDataSource, shown in an
// installed list screen. Until one is installed, every request answers an
// error that says the source is not available in this build, and opens nothing.
#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"
#include "services/RemoteFilesDataSource.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace inkora {

namespace platform {
class Anchor;
}

class RemoteImageSources {
public:
    // A picture chosen in a remote source, with its file name (may be empty).
    using PictureBlock = std::function<void(const platform::ImagePtr& image, const QString& fileName)>;
    using ErrorBlock = std::function<void(const platform::OptionalError& error)>;
    // Opens source 4, 8, 10 or 11 (10 and 11 with the search page); the picture or an error.
    using Opener = std::function<void(int source, const QUrl& page, PictureBlock picked, ErrorBlock failed)>;
    // Logs in to the folder of source 6, 7 or 9 and answers its data source or an error.
    using FolderLogin = std::function<void(
        int source, std::function<void(std::shared_ptr<RemoteFilesDataSource> folder, const platform::OptionalError&)>)>;
    // Shows a folder's pictures under a title; a pick comes back through `picked`.
    using FolderScreen = std::function<void(std::shared_ptr<RemoteFilesDataSource> folder, const QString& title,
                                            const QRect& blankRect, PictureBlock picked)>;

    static void installOpener(Opener opener);
    static void installFolderLogin(FolderLogin login);
    static void installFolderScreen(FolderScreen screen);

    // Runs the installed opener, or answers notAvailableError().
    static void open(int source, const QUrl& page, PictureBlock picked, ErrorBlock failed);
    // Logs in, then shows the folder; any missing piece answers notAvailableError().
    static void openFolder(int source, const QString& title, const QRect& blankRect, PictureBlock picked,
                           ErrorBlock failed);

    // Domain "kInkoraDomain", code 5, "Error_ImageSourceNotAvailable".
    static platform::Error notAvailableError();
};

} // namespace inkora
