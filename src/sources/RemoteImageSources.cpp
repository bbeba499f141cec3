/*
 * Keeps three replaceable callbacks for the whole program and routes requests for online pictures
 * to them. open hands its request to the opener, while openFolder chains two of them: the login
 * yields a folder, which the screen then shows. Where a needed callback is absent, the failure
 * block, if given, hears notAvailableError.
 */
#include "sources/RemoteImageSources.h"

#include "platform/foundation/Strings.h"

#include <QRect>

namespace inkora {

namespace {
struct Installed {
    RemoteImageSources::Opener opener;
    RemoteImageSources::FolderLogin login;
    RemoteImageSources::FolderScreen screen;
};
// Built on first use, so a callback can be installed at any point of start-up. Installing again
// replaces the earlier one, and an empty function takes it out.
Installed& installed()
{
    static Installed i;
    return i;
}
} // namespace

void RemoteImageSources::installOpener(Opener opener)
{
    installed().opener = std::move(opener);
}

void RemoteImageSources::installFolderLogin(FolderLogin login)
{
    installed().login = std::move(login);
}

void RemoteImageSources::installFolderScreen(FolderScreen screen)
{
    installed().screen = std::move(screen);
}

platform::Error RemoteImageSources::notAvailableError()
{
    platform::Error e;
    e.domain = QStringLiteral("kInkoraDomain");
    e.code = 5;
    e.description = platform::localized(QStringLiteral("Error_ImageSourceNotAvailable"));
    return e;
}

void RemoteImageSources::open(int source, const QUrl& page, PictureBlock picked, ErrorBlock failed)
{
    if (!installed().opener) {
        if (failed)
            failed(notAvailableError());
        return;
    }
    installed().opener(source, page, std::move(picked), std::move(failed));
}

void RemoteImageSources::openFolder(int source, const QString& title, const QRect& blankRect, PictureBlock picked,
                                    ErrorBlock failed)
{
    // Both parts are checked before the login starts, so nobody logs in to a folder that could not
    // be shown.
    if (!installed().login || !installed().screen) {
        if (failed)
            failed(notAvailableError());
        return;
    }
    // Captured by copy, because the answer may come after openFolder has returned.
    installed().login(source, [title, blankRect, picked, failed](std::shared_ptr<RemoteFilesDataSource> folder,
                                                                 const platform::OptionalError& error) {
        if (error || !folder) {
            if (failed)
                failed(error ? error : platform::OptionalError(notAvailableError()));
            return;
        }
        if (installed().screen)
            installed().screen(folder, title, blankRect, picked);
        else if (failed)
            failed(notAvailableError());
    });
}

} // namespace inkora
