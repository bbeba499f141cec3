/*
 * Shows a package in two steps: a list with one row per category, then a grid with the pictures of
 * the chosen one. The list loads the package when it first appears, groups the entries by category
 * and hands one group to a new picker. Picks travel back through blocks: the picker calls the
 * list's block, which notes the index and passes the pick on to the list's own owner. Lists and
 * thumbnails are read directly in the calling thread.
 */
#include "sources/StampPackageListViewController.h"

#include "platform/uikit/NavigationController.h"
#include "services/Analytics.h"
#include "ui/PopupManager.h"

namespace inkora {

platform::ImagePtr loadPackageImage(const StampPackageImage& image, bool thumbnail)
{
    StampPackageImageRequest request(image, thumbnail);
    return request.makeSynchronousRequest() ? request.image() : nullptr;
}

// --- the picker ---------------------------------------------------------------------

void StampPackagePickerViewController::pickImageAtIndex(int index, bool doubleTapped)
{
    if (index < 0 || index >= images.size())
        return;
    // Stored before the block runs, so a block that reads startIndex sees the new pick.
    startIndex = index;
    if (imagePickedBlock)
        imagePickedBlock(images[index], index, doubleTapped);
}

void StampPackagePickerViewController::firstWillAppear()
{
    GridViewController::firstWillAppear();
    m_thumbnails.clear();
    // A thumbnail that fails to load is appended as null rather than left out, which keeps
    // m_thumbnails and images in step by index. The entries must therefore be set before the
    // picker first appears.
    for (const StampPackageImage& e : images)
        m_thumbnails.append(loadPackageImage(e, true));
    gridView()->setDelegate(this);
    QPointer<StampPackagePickerViewController> self(this);
    gridView()->setSelectedBlock([self](PagingGridViewContentView* cell) {
        // The cell's tag is used as the index into images; pickImageAtIndex ignores one out of
        // range.
        if (self && cell)
            self->pickImageAtIndex(cell->tag());
    });
}

int StampPackagePickerViewController::numberOfViewsForPagingGridView(PagingGridView&)
{
    return int(images.size());
}

PagingGridViewContentView* StampPackagePickerViewController::contentViewForPagingGridView(PagingGridView&, int index)
{
    if (index < 0 || index >= images.size())
        return nullptr;
    return contentViewForImage(index < m_thumbnails.size() ? m_thumbnails[index] : nullptr, QString(),
                               ViewContentMode::ScaleAspectFit, index);
}

// --- the list -----------------------------------------------------------------------

StampPackageListViewController::StampPackageListViewController(QString packageId) : m_packageId(std::move(packageId))
{
}

void StampPackageListViewController::firstWillAppear()
{
    ListPickerViewController::firstWillAppear();
    launchRequest();
}

void StampPackageListViewController::launchRequest()
{
    // The request is stored before it runs and kept after a failure, so a second call does nothing
    // in either case; the error is shown once and not retried.
    if (m_request)
        return;
    setStayOpenWhenItemSelected(true);
    m_images.clear();
    m_categories.clear();
    m_request = std::make_shared<StampPackageImagesRequest>(m_packageId);
    if (!m_request->makeSynchronousRequest()) {
        PopupManager::sharedInstance().showError(m_request->error());
        return;
    }
    QList<ListPickerItem> rows;
    for (const StampPackageImage& e : m_request->result()) {
        // The first entry of a category makes its row and supplies the row's thumbnail. Entries of
        // categories A, B, A give the rows A and B, with the first and third entry under A.
        // m_categories keeps the row order, which the hash does not.
        if (!m_images.contains(e.category)) {
            m_categories.append(e.category);
            rows.append(ListPickerItem(e.category, loadPackageImage(e, true)));
        }
        m_images[e.category].append(e);
    }
    setItems(rows);
}

void StampPackageListViewController::selectImage(const StampPackageImage& image, int index)
{
    // An empty name is only logged; the index is still taken over.
    if (image.fileName.isEmpty())
        Analytics::logEvent(QStringLiteral("Error"),
                            QVariantList{QStringLiteral("Type"),
                                         QStringLiteral("StampPackageListViewController nil image file name picked")});
    startIndex = index;
}

void StampPackageListViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    ListPickerViewController::didSelectRowAtIndexPath(table, indexPath);
    showPickerForRow(indexPath.row);
}

void StampPackageListViewController::showPickerForRow(int row)
{
    // Row numbers index m_categories, which was filled in step with the rows.
    if (row < 0 || row >= m_categories.size())
        return;
    auto picker = platform::ViewController::create<StampPackagePickerViewController>();
    picker->hideHighlight = hideHighlight;
    picker->showChooseButton = showChooseButton;
    picker->images = m_images.value(m_categories[row]);
    // The last index may come from a larger category, so it is cut to this one: 7 with three
    // pictures becomes 2, and with no pictures it becomes 0.
    picker->startIndex = std::min<int>(startIndex, std::max<int>(0, int(picker->images.size()) - 1));
    QPointer<StampPackageListViewController> self(this);
    // The guarded pointer does not own the list, so a picker that outlives it finds null and the
    // pick is dropped.
    picker->imagePickedBlock = [self](const StampPackageImage& e, int index, bool doubleTapped) {
        if (!self)
            return;
        self->selectImage(e, index);
        if (self->imagePickedBlock)
            self->imagePickedBlock(e, index, doubleTapped);
    };
    picker->imageChangedBlock = [self](const StampPackageImage& e, int index) {
        if (!self)
            return;
        self->selectImage(e, index);
        if (self->imageChangedBlock)
            self->imageChangedBlock(e, index);
    };
    picker->setTitle(m_categories[row]);
    m_pickerVC = picker;
    // Without a navigation controller the picker is still made and kept in m_pickerVC, just not
    // pushed.
    if (platform::NavigationController* nav = navigationController())
        nav->pushViewController(picker, true);
}

} // namespace inkora
