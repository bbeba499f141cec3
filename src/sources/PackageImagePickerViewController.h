#pragma once
// The images of one category of a server package as a thumbnail grid; a
// highlight that moves reports a change, a double tap or "Choose" a pick. For
// tintable images a header shows a preview in the chosen fill colour and the
// fill-colour strip.
#include "platform/graphics/Color.h"
#include "sources/ImageListView.h"
#include "services/PackageImage.h"
#include "ui/BaseViewController.h"

#include <QPointer>

#include <functional>
#include <optional>

class QLabel;

namespace inkora {

class ColorPickerScrollView;
class ColorView;

class PackageImagePickerViewController : public BaseViewController {
    Q_OBJECT
public:
    using ChangedBlock = std::function<void(const PackageImagePtr& image, int index)>;
    using PickedBlock = std::function<void(const PackageImagePtr& image, int index, bool doubleTapped)>;

    PackageImagePickerViewController();

    PackageImageList images;
    int startIndex = 0;
    ChangedBlock imageChangedBlock;
    PickedBlock imagePickedBlock;
    QString packageId;
    std::optional<platform::Color> fillColor;
    bool showChooseButton = false;

    bool hideHighlight() const { return m_hideHighlight; }
    void setHideHighlight(bool hide);

    ImageListView* imagePicker() const { return m_grid; }
    PackageImagePtr selectedImage() const { return m_image; }
    ImageListImageView* currentView() const { return m_currentView; }
    QWidget* staticHeader() const { return m_header; }
    // The shadow the header casts on the grid below it (nothing without a header).
    QWidget* headerShadow() const { return m_headerShadow; }
    void setupHeaderShadow();
    ColorPickerScrollView* fillPicker() const { return m_fillPicker; }
    QLabel* previewImage() const { return m_preview; }
    const std::optional<platform::Color>& fillColorSaved() const { return m_fillColorSaved; }

    void pickImage(const PackageImagePtr& image, int index, bool doubleTap);
    void addTapped();
    void manuallySetCurrentView(ImageListImageView* cell);
    void wireUpViewChanged();
    void updatePreview();
    bool createFillPicker();

    bool cancelByDefault() const override { return true; }
    void firstWillAppear() override;

    // Grid and header sizes: the tablet sizes on a desktop.
    static double headerHeight();

protected:
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void layout();
    void fillChanged(ColorView* swatch, bool doubleTapped);
    ImageListView* m_grid = nullptr;
    std::shared_ptr<PackageImagesDataSource> m_dataSource;
    PackageImagePtr m_image;
    QPointer<ImageListImageView> m_currentView;
    QWidget* m_header = nullptr;
    QWidget* m_headerShadow = nullptr;
    ColorPickerScrollView* m_fillPicker = nullptr;
    std::optional<platform::Color> m_fillColorSaved;
    QLabel* m_preview = nullptr;
    QWidget* m_previewContainer = nullptr;
    bool m_hideHighlight = false;
    bool m_chooseShown = false;
};

} // namespace inkora
