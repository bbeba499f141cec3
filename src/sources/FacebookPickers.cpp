/*
 * Lets the user pick a photo from Facebook albums. showAlbums signs in and presents the album
 * table, a row opens the photo grid, and the picked image and name travel back through the two
 * dismissed blocks to the caller. FacebookReplies first turns the service's loose replies into
 * checked values, because ids become file names and parts of addresses. The photo grid is its own
 * data source: it offers photos as UserFile values and fetches them with FacebookDownloadRequest.
 * Replies may come after a screen has closed, so callbacks hold screens weakly.
 */
#include "sources/FacebookPickers.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/ImageIO.h"
#include "platform/uikit/NavigationController.h"
#include "services/FacebookService.h"
#include "services/OAuthService.h"
#include "settings/SocialInvitationService.h"
#include "settings/Theme.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHudExtension.h"
#include "ui/ViewControllerExtensions.h"

#include <QLabel>
#include <QRegularExpression>
#include <QSet>

namespace inkora {

namespace {

// Makes the folder on each call, so the paths built from it point into a folder that can be
// written to.
QString facebookFolder(const QString& base)
{
    const QString folder = platform::Paths::join(base, QStringLiteral("Facebook"));
    platform::Paths::ensureDir(folder);
    return folder;
}

// Reads a field that may arrive as text or as a number: an id sent as the number 12345 becomes
// "12345". Other types and missing keys give an empty string, which isValidId then turns away.
QString text(const QVariantMap& m, const char* key)
{
    const QVariant v = m.value(QLatin1String(key));
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return QString::number(v.toLongLong());
    return {};
}

// Drops entries that aren't maps, so the callers can read fields without checking each entry's
// type.
QVariantList dictionaries(const QVariant& v)
{
    QVariantList out;
    for (const QVariant& e : v.toList())
        if (e.typeId() == QMetaType::QVariantMap)
            out.append(e);
    return out;
}

} // namespace

// --- replies ---

bool FacebookReplies::isValidId(const QString& id)
{
    // An id becomes a file name and a step in a web address, so slashes and dots are refused:
    // "../x" fails, and so does an empty id.
    static const QRegularExpression re(QStringLiteral("^[0-9A-Za-z_-]+$"));
    return re.match(id).hasMatch();
}

bool FacebookReplies::isPictureAddress(const QUrl& url)
{
    // Only web addresses with a host pass; a "file:" address in a reply can't lead a download to
    // the local disk.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// No value means that the reply wasn't a map at all; an empty list means a proper reply without a
// usable album. loadAlbumData depends on the difference.
std::optional<QList<FacebookAlbumInfo>> FacebookReplies::albums(const QVariant& reply)
{
    if (reply.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    QList<FacebookAlbumInfo> out;
    QSet<QString> seen;
    for (const QVariant& v : dictionaries(reply.toMap().value(QStringLiteral("data")))) {
        const QVariantMap m = v.toMap();
        FacebookAlbumInfo a;
        const QVariant count = m.value(QStringLiteral("count"));
        // Clamped while still a double, because converting one outside qint32's range is
        // undefined: a count of 3000000000 becomes 2147483647. A count of another type becomes 0,
        // which leaves the album out below.
        a.count = (count.typeId() == QMetaType::Double || count.typeId() == QMetaType::LongLong
                   || count.typeId() == QMetaType::Int)
                      ? qint32(std::clamp<double>(count.toDouble(), -2147483648.0, 2147483647.0))
                      : 0;
        a.coverPhotoId = text(m, "cover_photo");
        a.albumId = text(m, "id");
        a.name = text(m, "name");
        // Only listed albums count as seen: an empty entry does not hide a later
        // one of the same album that has photos.
        if (!isValidId(a.albumId) || seen.contains(a.albumId) || a.count < 1)
            continue;
        seen.insert(a.albumId);
        out.append(a);
    }
    return out;
}

// Tells a malformed reply from an empty one in the same way as albums().
std::optional<QList<FacebookPhotoInfoPtr>> FacebookReplies::photos(const QVariant& reply)
{
    if (reply.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    QList<FacebookPhotoInfoPtr> out;
    for (const QVariant& v : dictionaries(reply.toMap().value(QStringLiteral("data")))) {
        const QVariantMap m = v.toMap();
        auto p = std::make_shared<FacebookPhotoInfo>();
        p->photoId = text(m, "id");
        p->name = text(m, "name");
        // The first image with a usable address wins, and later ones are passed over. If the first
        // entry has no web address and the second has one, the second is taken.
        for (const QVariant& image : dictionaries(m.value(QStringLiteral("images")))) {
            const QUrl source(text(image.toMap(), "source"));
            if (p->url.isEmpty() && isPictureAddress(source))
                p->url = source;
        }
        // A thumbnail is optional: a photo without one is still listed, and its cell simply gets
        // no picture. A photo without a valid id or a full-size address is left out.
        const QUrl picture(text(m, "picture"));
        if (isPictureAddress(picture))
            p->thumbnailUrl = picture;
        if (!isValidId(p->photoId) || p->url.isEmpty())
            continue;
        out.append(p);
    }
    return out;
}

// Expects a photo that came through photos(), since its id goes into the file names unchecked.
// Photo "123" is kept as "123.jpg" in the user files' Facebook folder and as "123_t.jpg" in the
// thumbnails' one.
UserFile FacebookReplies::userFileForPhoto(const FacebookPhotoInfoPtr& photo)
{
    UserFile f;
    f.title = photo->name;
    f.fileName = photo->photoId + QStringLiteral(".jpg");
    f.localPath = platform::Paths::join(facebookFolder(UserFile::userFilesFolder()), f.fileName);
    f.localThumbnailPath = platform::Paths::join(facebookFolder(UserFile::thumbnailsFolder()),
                                                 photo->photoId + QStringLiteral("_t.jpg"));
    // Written fully encoded, because the downloads parse this text back into a QUrl.
    f.remotePath = photo->url.toString(QUrl::FullyEncoded);
    f.remoteThumbnailPath = photo->thumbnailUrl.toString(QUrl::FullyEncoded);
    // The photo travels along with the file by shared pointer.
    f.extraInfo = photo;
    return f;
}

QString FacebookReplies::coverPathForAlbum(const QString& albumId)
{
    return platform::Paths::join(facebookFolder(UserFile::userFilesFolder()), albumId + QStringLiteral(".jpg"));
}

// --- the photo download ---

FacebookDownloadRequest::FacebookDownloadRequest(UserFile file)
    : HttpServiceRequest(ExpectedClass::Object)
    , m_file(std::move(file))
{
    // The body is a picture written to a file, not a reply to parse.
    setIsJSON(false);
}

void FacebookDownloadRequest::preExecute()
{
    HttpServiceRequest::preExecute();
    const QUrl url(m_file.remotePath);
    // Checked again here because a UserFile is plain data and need not have come from photos(). On
    // failure the error is set and the request is given neither an address nor a download path.
    if (!FacebookReplies::isPictureAddress(url) || m_file.localPath.isEmpty()) {
        setError(platform::Error{platform::kURLErrorDomain, 500, QStringLiteral("Not a picture address."), {}});
        return;
    }
    request()->setUrl(url);
    request()->setDownloadPath(m_file.localPath);
    request()->setTimeout(kTimeout);
}

// --- the photo grid ---

FacebookPhotoPickerViewController::FacebookPhotoPickerViewController(FacebookAlbumInfo album, FacebookService* service)
    : m_album(std::move(album))
    , m_service(service)
{
}

FacebookService& FacebookPhotoPickerViewController::service() const
{
    // A service passed to the constructor is used in place of the shared one and isn't owned, so
    // it has to outlive the screen.
    return m_service ? *m_service : FacebookService::sharedInstance();
}

void FacebookPhotoPickerViewController::firstWillAppear()
{
    // The pointer made from this one shares the screen's own count and merely points at its data
    // source part. A fresh shared_ptr made from `this` would count separately and destroy the
    // screen a second time. shared_from_this works only once a shared_ptr owns the screen, so this
    // can't be done in the constructor.
    auto self = std::static_pointer_cast<FacebookPhotoPickerViewController>(shared_from_this());
    // The grid holds its folder weakly: an alias of this screen.
    imageListView()->setDataSource(std::shared_ptr<RemoteFilesDataSource>(self, static_cast<RemoteFilesDataSource*>(this)));
    setTitle(m_album.name);
    ImageListViewController::firstWillAppear();
    // Back leads to the albums; no Cancel here.
    navigationItem().setLeftBarButtonItem(nullptr);
    ViewControllerExtensions::addDoneButton(*this);
}

void FacebookPhotoPickerViewController::loadPhotosWithBlock(std::function<void()> block)
{
    QPointer<FacebookPhotoPickerViewController> self(this);
    service().getAlbumPhotos(m_album.albumId, [self, block](const FacebookGraphRequest&, const FacebookGraphResult& r) {
        if (!self)
            return;
        // An error or a malformed reply leaves the photos already held in place. The block runs in
        // either case, so whoever waits for the list is answered as long as the screen exists.
        if (!r.error)
            if (auto list = FacebookReplies::photos(r.object))
                self->m_photos = *list;
        if (block)
            block();
    });
}

// Answers with the photos held after the load and never with an error: a failed first load looks
// like an empty album. The folder argument is ignored, because an album has no levels below it.
void FacebookPhotoPickerViewController::getFilesMetadata(FilesBlock block, const QString&)
{
    QPointer<FacebookPhotoPickerViewController> self(this);
    loadPhotosWithBlock([self, block] {
        if (!self)
            return;
        QList<UserFile> files;
        for (const FacebookPhotoInfoPtr& p : self->m_photos)
            files.append(FacebookReplies::userFileForPhoto(p));
        if (block)
            block(std::nullopt, files);
    });
}

std::shared_ptr<ServiceRequest> FacebookPhotoPickerViewController::downloadUserFile(const UserFile& file,
                                                                                   PathBlock block,
                                                                                   ProgressBlock progress)
{
    auto r = std::make_shared<FacebookDownloadRequest>(file);
    if (progress)
        r->setProgressBlock(progress);
    QPointer<FacebookPhotoPickerViewController> self(this);
    // The finished request comes in as an argument. Capturing r here instead would make the
    // request hold itself through its own block.
    r->makeRequestWithBlock([self, block](const ServiceRequest::Ptr& done) {
        auto req = std::static_pointer_cast<FacebookDownloadRequest>(done);
        // The title is noted only on success; openAlbum's dismissed block later reads it through
        // name(). The caller's block runs even when this screen has gone, and it gets the path
        // with an error too, so it has to look at the error first.
        if (self && !req->error())
            self->m_name = req->file().title;
        if (block)
            block(req->error(), req->file().localPath);
    });
    return r;
}

void FacebookPhotoPickerViewController::downloadThumbnailForUserFile(const UserFile& file, PathBlock block)
{
    const QUrl url(file.remoteThumbnailPath);
    const QString path = file.localThumbnailPath;
    // A photo without a thumbnail is answered at once with an empty path and no error, so the
    // caller isn't left waiting.
    if (!FacebookReplies::isPictureAddress(url) || path.isEmpty()) {
        if (block)
            block(std::nullopt, QString());
        return;
    }
    // This callback carries no result, so the path handed on doesn't prove that a file was written
    // there.
    service().downloadImageFromURL(url, path, [block, path] {
        if (block)
            block(std::nullopt, path);
    });
}

// --- the album table ---

FacebookAlbumPickerViewController::FacebookAlbumPickerViewController(FacebookService* service)
    : BaseTableViewController(TableViewStyle::Plain)
    , m_service(service)
{
}

FacebookService& FacebookAlbumPickerViewController::service() const
{
    return m_service ? *m_service : FacebookService::sharedInstance();
}

void FacebookAlbumPickerViewController::firstWillAppear()
{
    BaseTableViewController::firstWillAppear();
    ViewControllerExtensions::addCancelButton(*this);
    setTitle(platform::localized(QStringLiteral("Facebook")));
    ProgressHud* hud = ProgressHudExtension::showHUDAnimated(true);
    // The hud may be gone before the reply comes, so it is guarded separately from the screen.
    QPointer<ProgressHud> hudGuard(hud);
    QPointer<FacebookAlbumPickerViewController> self(this);
    platform::Dispatch::mainAfter(0.1, [self, hudGuard] {
        // The screen may close during the delay. No request is made then, but the hud still has to
        // be hidden.
        if (!self) {
            if (hudGuard)
                hudGuard->hide(true);
            return;
        }
        self->service().getAlbumsWithCompletion([self, hudGuard](const FacebookGraphRequest&,
                                                                 const FacebookGraphResult& r) {
            // Done before the check of the screen, so the hud goes away even if the table was
            // closed while waiting.
            if (hudGuard)
                hudGuard->hide(true);
            if (!self)
                return;
            if (r.error)
                PopupManager::sharedInstance().showError(r.error);
            else
                self->loadAlbumData(r.object);
            // Set after a failure as well: it says that the service has answered, not that albums
            // were found.
            self->m_loaded = true;
        });
    });
}

void FacebookAlbumPickerViewController::loadAlbumData(const QVariant& reply)
{
    std::optional<QList<FacebookAlbumInfo>> list = FacebookReplies::albums(reply);
    // A malformed reply keeps the albums already shown, while a proper but empty one clears the
    // table.
    if (!list)
        return;
    m_albums = *list;
    if (tableView())
        tableView()->reloadData();
}

TableViewCell* FacebookAlbumPickerViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    TableViewCell* cell = BaseTableViewController::cellForRowAtIndexPath(table, indexPath);
    // A row beyond the list gets the plain cell of the base class.
    if (indexPath.row < 0 || indexPath.row >= m_albums.size())
        return cell;
    const FacebookAlbumInfo album = m_albums[indexPath.row];
    BaseLabel* label = labelForCell(cell, album.name, TableViewCellAccessoryType::DisclosureIndicator);
    cell->setSelectionStyle(TableViewCellSelectionStyle::Gray);
    if (label) {
        label->setShadowColor(QColor(0, 0, 0, 0));
        // Moves the text's left edge 60 to the right, clear of the cover, which spans 3 to 57.
        label->setGeometry(label->geometry().adjusted(60, 0, 0, 0));
    }
    auto* cover = new QLabel(cell->contentView());
    cover->setObjectName(QStringLiteral("FacebookAlbumCover"));
    // Keeps 3 free above and below: a row height of 60 gives a cover of 54 by 54.
    cover->setGeometry(3, 3, 54, int(rowHeight()) - 6);
    cover->setScaledContents(false);
    cover->setAlignment(Qt::AlignCenter);
    cover->show();

    // The cover thumbnail: the access token goes only over https, in a header,
    // and the download is kept out of every reply cache.
    const FacebookService::Configuration c = service().configuration();
    const QString path = FacebookReplies::coverPathForAlbum(album.albumId);
    // The id can be put into the address as it is, because albums() kept only ids that passed
    // isValidId.
    const QUrl url(OAuthService::rootOf(c.graphHost) + QLatin1Char('/') + album.albumId
                   + QStringLiteral("/picture?type=thumbnail"));
    QPointer<QLabel> guard(cover);
    // Reads and decodes the file in the background, then sets the picture on the main thread,
    // where widgets and pixmaps belong. A QImage crosses over for that reason, and the label is
    // tested only after the crossing, since its cell may be gone by then.
    auto show = [guard, path] {
        platform::Dispatch::global([guard, path] {
            platform::ImagePtr img = platform::ImageIO::readFile(path);
            if (!img || img->isNull())
                return;
            const QImage q = img->uprightQImage().copy();
            // The picture is enlarged or shrunk until it covers the label, then cut from the top
            // left. A cover of 100 by 50 in a label of 54 by 54 becomes 108 by 54, and its left
            // half is shown.
            platform::Dispatch::main([guard, q] {
                if (guard)
                    guard->setPixmap(QPixmap::fromImage(q).scaled(guard->size(), Qt::KeepAspectRatioByExpanding,
                                                                  Qt::SmoothTransformation)
                                         .copy(0, 0, guard->width(), guard->height()));
            });
        });
    };
    if (!c.graphHost.isEmpty() && FacebookReplies::isPictureAddress(url)) {
        auto http = HttpRequest::requestWithURL(url);
        http->setResponseCache(nullptr);
        http->setDownloadPath(path);
        if (url.scheme() == QLatin1String("https")) {
            const QString token = service().accessToken();
            http->setWillStartBlock([token](const HttpRequest::Ptr& r) {
                r->setRequestHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
            });
        }
        // The outcome isn't looked at: show reads whatever file lies at the path. After a failed
        // download that may be a cover kept from earlier; if nothing there can be read, the label
        // stays empty.
        http->makeRequestWithBlock([show](const HttpRequest::Ptr&) { show(); });
    } else {
        // Without a usable address, a cover already on disk can still be shown.
        show();
    }
    return cell;
}

void FacebookAlbumPickerViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    BaseTableViewController::didSelectRowAtIndexPath(table, indexPath);
    openAlbum(indexPath.row);
}

void FacebookAlbumPickerViewController::openAlbum(int row)
{
    if (row < 0 || row >= m_albums.size())
        return;
    // Passes on the pointer itself and not service(), so a null stays null and the grid falls back
    // to the shared service by its own rule.
    auto picker = platform::ViewController::create<FacebookPhotoPickerViewController>(m_albums[row], m_service);
    picker->setPreferredContentSize(preferredContentSize());
    picker->setCancelHudImage(m_cancelHudImage);
    m_photoPicker = picker;
    QPointer<FacebookAlbumPickerViewController> self(this);
    // The block is stored in the picker, so a shared_ptr captured in it would make the picker own
    // itself and never be freed.
    std::weak_ptr<FacebookPhotoPickerViewController> weak = picker;
    picker->setDismissed([self, weak](BaseViewController&, bool cancelled) {
        auto p = weak.lock();
        if (!self || !p || cancelled)
            return;
        // Image and name are copied before doneTapped, because the dismissed block set in
        // showAlbums reads them from this table. A cancelled grid changes nothing here.
        self->m_image = p->image();
        self->m_name = p->name();
        self->doneTapped();
    });
    if (auto* nav = navigationController())
        nav->pushViewController(picker, true);
}

void FacebookAlbumPickerViewController::showAlbums(PickedBlock picked)
{
    FacebookService& fb = FacebookService::sharedInstance();
    // No graph host means that the service isn't set up. The user gets an error, and the picked
    // block is never called.
    if (fb.configuration().graphHost.isEmpty()) {
        PopupManager::sharedInstance().showError(SocialInvitationService::notAvailableError());
        return;
    }
    // The table is made only after the login succeeds, so its first request can count on being
    // signed in. A failed login shows its error and ends there, again without calling picked.
    fb.loginWithPermissions({QStringLiteral("user_photos")}, false, [picked](const platform::OptionalError& error) {
        if (error) {
            PopupManager::sharedInstance().showError(error);
            return;
        }
        auto albums = platform::ViewController::create<FacebookAlbumPickerViewController>();
        albums->setTitle(platform::localized(QStringLiteral("Facebook")));
        if (platform::ImagePtr cancel = GetThemeImage(48))
            albums->setCancelHudImage(cancel->uprightQImage());
        albums->setPreferredContentSize(QSizeF(550, 500));
        std::weak_ptr<FacebookAlbumPickerViewController> weak = albums;
        albums->setDismissed([weak, picked](BaseTableViewController&, bool cancelled) {
            // Locked for the whole block, so the table outlives its own dismissal and the image
            // can still be read afterwards.
            auto self = weak.lock();
            if (self)
                PopupManager::sharedInstance().dismissViewController(self.get(), true);
            // The caller hears only of a real pick; a cancel, or a finish without an image, closes
            // the table silently.
            if (!cancelled && self && self->image() && picked)
                picked(self->image(), self->name());
        });
        PopupManager::sharedInstance().presentViewController(albums, platform::localized(QStringLiteral("Facebook")),
                                                             true);
    });
}

} // namespace inkora
