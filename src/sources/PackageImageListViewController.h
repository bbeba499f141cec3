#pragma once
// The first screen of a server package: the package's categories as rows (each
// with its first thumbnail); a row opens the image grid of its category, whose
// picks and changes come back through this screen's blocks.
#include "services/PackageImage.h"
#include "sources/PackageImagePickerViewController.h"
#include "ui/ListPickerViewController.h"

#include <QHash>
#include <QPointer>

namespace inkora {

class ProgressHud;

class PackageImageListViewController : public ListPickerViewController {
    Q_OBJECT
public:
    explicit PackageImageListViewController(QString packageId);

    PackageImagePickerViewController::PickedBlock imagePickedBlock;
    PackageImagePickerViewController::ChangedBlock imageChangedBlock;
    int startIndex = 0;
    bool showChooseButton = false;
    // Closes the screen when the package's list cannot be had (a list shown by itself).
    bool closeOnListError = false;
    std::optional<platform::Color> fillColor;

    const QString& packageId() const { return m_packageId; }
    const std::shared_ptr<PackageImagesRequest>& request() const { return m_request; }
    bool hideHighlight() const { return m_hideHighlight; }
    void setHideHighlight(bool hide);
    const std::shared_ptr<PackageImagePickerViewController>& pickerVC() const { return m_picker; }
    // The entries of a category, in list order.
    PackageImageList imagesOfCategory(const QString& category) const { return m_images.value(category); }
    // True once the list request ended (rows set or error shown).
    bool loaded() const { return m_loaded; }

    void selectImage(const PackageImagePtr& image, int index);
    void cancelHud();
    void showPickerViewController();

    // Groups a list by category: categories in order of first occurrence, each
    // with its entries in list order.
    static QList<QPair<QString, PackageImageList>> groupByCategory(const PackageImageList& list);

    bool cancelByDefault() const override { return false; }
    void firstWillAppear() override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;

    // Presents a package's list in a popup with Cancel (the backgrounds source).
    // One choice (a click or a double click on an image) downloads the full
    // image under a HUD whose cancel leaves the list open; once it is there the
    // popup closes and `picked` hears the entry and its decoded image.
    using ShowPickedBlock = std::function<void(const PackageImagePtr& image, const platform::ImagePtr& picture)>;
    static std::shared_ptr<PackageImageListViewController> showPackage(const QString& packageId, const QString& title,
                                                                       ShowPickedBlock picked);

    // The running download of a choice made in a list shown by showPackage.
    const std::shared_ptr<PackageImageRequest>& download() const { return m_download; }

protected:
    void viewWillAppear(bool animated) override;

private:
    void downloadPicked(const PackageImagePtr& image, ShowPickedBlock picked);
    void launchRequest();
    void parsePackageImages(const PackageImageList& list);
    QString m_packageId;
    std::shared_ptr<PackageImagesRequest> m_request;
    std::shared_ptr<PackageImageRequest> m_download;
    QHash<QString, PackageImageList> m_images;
    std::shared_ptr<PackageImagePickerViewController> m_picker;
    QPointer<ProgressHud> m_hud;
    bool m_hideHighlight = false;
    bool m_loaded = false;
};

} // namespace inkora
