/*
 * Lists the categories of a package, opens a picker for the tapped one and, when started through
 * showPackage, downloads the picked picture. launchRequest gathers the list and thumbnails in a
 * work function and sends the finished rows to the main thread, where m_images and the table are
 * filled together. The row text is the key into m_images and so ties a tapped row to its entries.
 * The picker answers through blocks that record the choice in selectImage before the owner's
 * blocks run. m_download marks the current download, so that an older one cannot clear a newer.
 */
#include "sources/PackageImageListViewController.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/NavigationController.h"
#include "base/Analytics.h"
#include "settings/Theme.h"
#include "sources/ShippedPackages.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHud.h"
#include "ui/ProgressHudExtension.h"
#include "ui/ViewControllerExtensions.h"

#include <QThreadPool>

namespace inkora {

PackageImageListViewController::PackageImageListViewController(QString packageId)
    : m_packageId(std::move(packageId))
{
    setRowHeight(64);
}

void PackageImageListViewController::setHideHighlight(bool hide)
{
    // Kept for pickers opened later as well as passed to the present one.
    m_hideHighlight = hide;
    if (m_picker)
        m_picker->setHideHighlight(hide);
}

// Groups keep the order in which their categories first appear, and entries keep theirs:
// categories B, A, B give B with entries 1 and 3, then A with entry 2. The hash stores positions
// instead of pointers, because appending can move the groups. Null entries are skipped before a
// group is made, so no group is ever empty.
QList<QPair<QString, PackageImageList>> PackageImageListViewController::groupByCategory(const PackageImageList& list)
{
    QList<QPair<QString, PackageImageList>> groups;
    QHash<QString, qsizetype> at;
    for (const PackageImagePtr& e : list) {
        if (!e)
            continue;
        auto it = at.find(e->category);
        if (it == at.end()) {
            it = at.insert(e->category, groups.size());
            groups.append({e->category, {}});
        }
        groups[*it].second.append(e);
    }
    return groups;
}

void PackageImageListViewController::firstWillAppear()
{
    ListPickerViewController::firstWillAppear();
    launchRequest();
}

void PackageImageListViewController::launchRequest()
{
    // A tap on a row leads on to a picker, so the selection must not end the list.
    setStayOpenWhenItemSelected(true);
    m_images.clear();
    m_request = std::make_shared<PackageImagesRequest>(m_packageId);
    // The work function gets copies of what it needs. It leaves self to the blocks sent to the
    // main thread, where the screen can be tested and used without racing its destruction.
    auto first = m_request;
    const QString packageId = m_packageId;
    QPointer<PackageImageListViewController> self(this);
    // The list and its first thumbnails load off the main thread; the rows
    // appear at once when everything is there.
    auto work = [self, first, packageId] {
        auto request = first;
        request->makeSynchronousRequest();
        // The server is asked first; when it cannot answer, a package the program
        // ships goes into the cache and lists from there.
        if (request->error() && ShippedPackages::installIntoCache(packageId)) {
            // A new request, since the first one still carries its error; the test below then
            // judges whichever ran last.
            request = std::make_shared<PackageImagesRequest>(packageId);
            request->makeSynchronousRequest();
        }
        if (request->error()) {
            PopupManager::sharedInstance().showError(request->error());
            platform::Dispatch::main([self] {
                if (!self)
                    return;
                self->m_loaded = true;
                // A list shown on its own closes: an empty screen would be left
                // with nothing to do.
                if (self->closeOnListError)
                    PopupManager::sharedInstance().dismissViewController(self.data(), true);
            });
            return;
        }
        const auto groups = groupByCategory(request->images());
        // Sized in advance because the pool tasks write through pointers to the rows. Growing the
        // list while they run would leave those pointers dangling.
        QList<ListPickerItem> rows(groups.size());
        QThreadPool pool;
        for (qsizetype i = 0; i < groups.size(); ++i) {
            rows[i].setText(groups[i].first);
            // groupByCategory makes no empty groups, so there is a first entry to stand for the
            // category.
            PackageImagePtr first = groups[i].second.first();
            // Each task writes to its own row, so no lock is needed. A thumbnail that fails leaves
            // its row with text alone.
            ListPickerItem* row = &rows[i];
            pool.start([first, row] {
                auto thumb = std::make_shared<PackageImageRequest>(first, true);
                thumb->makeSynchronousRequest();
                if (!thumb->error())
                    row->setImage(thumb->image());
            });
        }
        // The rows may be copied into the next block only when the tasks have stopped writing to
        // them.
        pool.waitForDone();
        platform::Dispatch::main([self, groups, rows] {
            if (!self)
                return;
            // The entries go in before the rows appear, so a tapped row finds its pictures.
            for (const auto& [category, entries] : groups)
                self->m_images.insert(category, entries);
            self->setItems(rows);
            self->m_loaded = true;
        });
    };
    ProgressHud* hud = ProgressHudExtension::showHUDAnimated(
        true,
        [self](ProgressHud& h) {
            platform::ImagePtr cancel = GetThemeImage(48);
            ProgressHudExtension::makeHUDCancellable(&h, self, [self] { if (self) self->cancelHud(); },
                                                     cancel ? cancel->uprightQImage() : QImage());
        },
        work, 0.33, {}, nullptr);
    m_hud = hud;
}

void PackageImageListViewController::cancelHud()
{
    // Only the HUD goes: the rows still appear when the load ends.
    if (m_hud)
        m_hud->hide(true);
}

void PackageImageListViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    // The base class handles the tap first, because showPickerViewController reads the row from
    // selectedIndex().
    ListPickerViewController::didSelectRowAtIndexPath(table, indexPath);
    showPickerViewController();
}

void PackageImageListViewController::showPickerViewController()
{
    const int row = selectedIndex();
    // Without a valid selection there is no category to open.
    if (row < 0 || row >= items().size())
        return;
    const QString category = items().at(row).text();
    auto picker = platform::ViewController::create<PackageImagePickerViewController>();
    m_picker = picker;
    picker->setHideHighlight(m_hideHighlight);
    picker->showChooseButton = showChooseButton;
    picker->startIndex = startIndex;
    picker->packageId = m_packageId;
    // An unknown category gives an empty list here, not an error.
    picker->images = m_images.value(category);
    QPointer<PackageImageListViewController> self(this);
    // The owner's block is looked up when the picker reports, not when it opens, so one set in the
    // meantime is still called. selectImage runs first, so the owner already sees the new
    // startIndex and fillColor.
    picker->imagePickedBlock = [self](const PackageImagePtr& image, int index, bool doubleTapped) {
        if (!self)
            return;
        self->selectImage(image, index);
        if (self->imagePickedBlock)
            self->imagePickedBlock(image, index, doubleTapped);
    };
    picker->imageChangedBlock = [self](const PackageImagePtr& image, int index) {
        if (!self)
            return;
        self->selectImage(image, index);
        if (self->imageChangedBlock)
            self->imageChangedBlock(image, index);
    };
    picker->setTitle(category);
    if (auto* nav = navigationController())
        nav->pushViewController(picker, true);
}

void PackageImageListViewController::selectImage(const PackageImagePtr& image, int index)
{
    // A missing image or name is only logged; the index is recorded all the same and becomes the
    // start of the next picker.
    if (!image || image->fileName.isEmpty())
        Analytics::logEvent(QStringLiteral("Error"),
                            QVariantList{QStringLiteral("Type"),
                                         QStringLiteral("PackageImageListViewController nil image file name picked")});
    startIndex = index;
    if (m_picker)
        fillColor = m_picker->fillColor;
}

void PackageImageListViewController::viewWillAppear(bool animated)
{
    ListPickerViewController::viewWillAppear(animated);
    // Checked at each appearance, so the bar shows only while this list has toolbar items of its
    // own.
    if (auto* nav = navigationController())
        nav->setToolbarHidden(toolbarItems().isEmpty(), animated);
}

std::shared_ptr<PackageImageListViewController>
PackageImageListViewController::showPackage(const QString& packageId, const QString& title, ShowPickedBlock picked)
{
    auto vc = platform::ViewController::create<PackageImageListViewController>(packageId);
    vc->showChooseButton = false;
    // Shown on its own, the list has no other screen to fall back on, so a failed load closes it.
    vc->closeOnListError = true;
    ViewControllerExtensions::addCancelButton(*vc);
    vc->setDismissed([](BaseTableViewController& screen, bool cancelled) {
        // A pick closes the list itself once its picture is there.
        if (cancelled)
            PopupManager::sharedInstance().dismissViewController(&screen, true);
    });
    // Both blocks are stored in the controller itself, so a shared pointer in them would keep it
    // alive for good. If both fire for one choice, the later call replaces the earlier download.
    std::weak_ptr<PackageImageListViewController> weak = vc;
    // Choosing an image (a move of the highlight or a double tap) is enough.
    vc->imageChangedBlock = [weak, picked](const PackageImagePtr& image, int) {
        if (auto self = weak.lock())
            self->downloadPicked(image, picked);
    };
    vc->imagePickedBlock = [weak, picked](const PackageImagePtr& image, int, bool) {
        if (auto self = weak.lock())
            self->downloadPicked(image, picked);
    };
    PopupManager::sharedInstance().presentViewController(vc, title, true);
    return vc;
}

void PackageImageListViewController::downloadPicked(const PackageImagePtr& image, ShowPickedBlock picked)
{
    if (!image)
        return;
    // One download at a time: a new choice replaces the one still running.
    if (m_download)
        m_download->cancel();
    // The row thumbnails pass true here; false asks for the picture itself.
    auto request = std::make_shared<PackageImageRequest>(image, false);
    // Set before the work starts, because the completion compares its own request with this
    // member.
    m_download = request;
    QPointer<PackageImageListViewController> self(this);
    ProgressHudExtension::showHUDAnimated(
        true,
        [self, request](ProgressHud& hud) {
            platform::ImagePtr cancel = GetThemeImage(48);
            QPointer<ProgressHud> h(&hud);
            // The cancel block holds the request of this HUD, so it stops that download even when
            // m_download already names a newer one.
            ProgressHudExtension::makeHUDProgress(
                &hud, &hud,
                [request] {
                    // The list stays open for another choice.
                    Analytics::logEventNoParameters(QStringLiteral("BackgroundImageDownloadCancel"));
                    request->cancel();
                },
                platform::localized(QStringLiteral("Downloading")), cancel ? cancel->uprightQImage() : QImage());
            // The HUD can be gone while progress still arrives, hence the guarded pointer.
            request->setProgressBlock([h](const ServiceRequest::Ptr&, double fraction) {
                if (h)
                    h->setProgress(fraction);
            });
        },
        [self, request, image, picked] {
            request->makeSynchronousRequest();
            platform::Dispatch::mainAfter(0.1, [self, request, image, picked] {
                // If choice 2 has replaced choice 1, the late end of request 1 finds request 2
                // here and leaves it in place.
                if (self && self->m_download == request)
                    self->m_download.reset();
                // Tested before self, so a failure is still reported when the list has been
                // closed.
                if (request->error()) {
                    PopupManager::sharedInstance().showError(request->error()); // silent for a cancel
                    return;
                }
                if (!self)
                    return;
                const platform::ImagePtr picture = request->image();
                // The caller hears of the picture through the dismissal's completion. That block
                // holds the image, picture and callback but not the list, so it does not need the
                // list to exist any more.
                PopupManager::sharedInstance().dismissViewController(self.data(), true, [image, picture, picked] {
                    if (picked)
                        picked(image, picture);
                });
            });
        },
        0.33, {}, nullptr);
}

} // namespace inkora
