#pragma once
// Stand-in for the package image list and picker screens (StampPackageListViewController
// and StampPackagePickerViewController): the same calls over the stand-in package
// classes of PackageImages.h. The list shows one row per category with the
// thumbnail of its first image; a row opens a grid of the category's thumbnails.
// To be replaced by the image sources' package screens.
#include "sources/StampPackageImages.h"
#include "ui/GridViewController.h"
#include "ui/ListPickerViewController.h"

#include <QHash>
#include <QList>

#include <functional>
#include <memory>

namespace inkora {

class StampPackagePickerViewController : public GridViewController, public PagingGridViewDelegate {
    Q_OBJECT
public:
    using PickedBlock = std::function<void(const StampPackageImage&, int index, bool doubleTapped)>;
    using ChangedBlock = std::function<void(const StampPackageImage&, int index)>;

    PickedBlock imagePickedBlock;
    ChangedBlock imageChangedBlock;
    int startIndex = 0;
    bool showChooseButton = true;
    bool hideHighlight = false;
    QList<StampPackageImage> images;

    // What a tap on the thumbnail at `index` does: a pick (not double-tapped).
    void pickImageAtIndex(int index, bool doubleTapped = false);

    void firstWillAppear() override;
    int numberOfViewsForPagingGridView(PagingGridView& grid) override;
    PagingGridViewContentView* contentViewForPagingGridView(PagingGridView& grid, int index) override;
    double captionHeight() override { return 0; }
    double itemWidth() override { return 84; }
    double itemHeight() override { return 84; }

private:
    QList<platform::ImagePtr> m_thumbnails;
};

class StampPackageListViewController : public ListPickerViewController {
    Q_OBJECT
public:
    using PickedBlock = StampPackagePickerViewController::PickedBlock;
    using ChangedBlock = StampPackagePickerViewController::ChangedBlock;

    explicit StampPackageListViewController(QString packageId);

    const QString& packageId() const { return m_packageId; }
    PickedBlock imagePickedBlock;
    ChangedBlock imageChangedBlock;
    int startIndex = 0;
    bool showChooseButton = true;
    bool hideHighlight = false;

    const std::shared_ptr<StampPackageImagesRequest>& request() const { return m_request; }
    const std::shared_ptr<StampPackagePickerViewController>& pickerVC() const { return m_pickerVC; }
    // The entries of one category, in list order.
    QList<StampPackageImage> imagesOfCategory(const QString& category) const { return m_images.value(category); }
    QStringList categories() const { return m_categories; }

    // Loads the list (once) and shows the category rows; on failure the error is
    // shown and the list stays empty.
    void launchRequest();
    void selectImage(const StampPackageImage& image, int index);
    // Opens the picker on the category of a row.
    void showPickerForRow(int row);

    void firstWillAppear() override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath&) override { return 64; }
    bool cancelByDefault() const override { return false; }

private:
    QString m_packageId;
    std::shared_ptr<StampPackageImagesRequest> m_request;
    std::shared_ptr<StampPackagePickerViewController> m_pickerVC;
    QHash<QString, QList<StampPackageImage>> m_images;
    QStringList m_categories;
};

// A package image (full size or thumbnail) read and decoded at once; null when
// it is missing or no picture.
platform::ImagePtr loadPackageImage(const StampPackageImage& image, bool thumbnail);

} // namespace inkora
