#pragma once
#include "platform/graphics/Image.h"
#include "platform/uikit/BarButtonItem.h"
#include "shell/BaseHelper.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace inkora {

class DrawableImageView;
class ImageRotateScaleMoveView;
class RotateScaleMoveView;

// Pictures inserted over the drawing as movable overlays (and one ready-made view,
// the legend or table); Done burns them into the foreground as one undo step,
// Cancel removes them.
class InsertHelper : public BaseHelper {
    Q_OBJECT
public:
    using BarItem = platform::BarButtonItem::Ptr;
    // Opens the image-source picker at an item (blank pages never offered here).
    using ImagePickerOpener = std::function<void(InsertHelper& helper, const BarItem& anchor)>;

    explicit InsertHelper(MainViewController* vc);
    ~InsertHelper() override;

    void startInsert();
    void startInsertWithImage(const platform::ImagePtr& image) { startInsertWithImage(image, true); }
    void startInsertWithImage(const platform::ImagePtr& image, bool resize);
    void startInsertWithView(QWidget* view);
    // A picture from the image sources (delivery mode 2). Without resizing the
    // picture keeps its pixel size on the canvas. The overlay made (null when the
    // picture was refused).
    ImageRotateScaleMoveView* addImage(const platform::ImagePtr& image, bool resize);
    RotateScaleMoveView* addView(QWidget* view);
    void imageToolsTapped();
    void insertCancel();
    void insertDone();
    void stopInsertWithCancel(bool cancel);

    bool isActive() const { return m_depth > 0; }
    double fitScale() const { return m_fitScale; }
    BarItem oldCamera() const { return m_oldCamera; }
    // The image-tools item the mode shows instead of the toolbar's own.
    BarItem imageToolsItem() const { return m_imageToolsItem; }
    BarItem cancelItem() const { return m_cancelItem; }
    BarItem doneItem() const { return m_doneItem; }

    // The picker that imageToolsTapped and startInsert open (a test may replace it).
    void setImagePickerOpener(ImagePickerOpener opener) { m_opener = std::move(opener); }
    // The image-source grid at the anchor, without blank pages; the picture goes
    // through the image editor and back through addImage.
    static void openImageSourcePicker(InsertHelper& helper, const BarItem& anchor);
    // Bytes of a picked file as a picture the program accepts (null when they are not one).
    static platform::ImagePtr decodePickedFile(const QString& path);

private:
    DrawableImageView* canvas() const;
    void enterMode();
    // Steps shared by every picture start: the mode, the image-tools item, the item set.
    void enterPictureMode();
    double maxScale() const;

    double m_fitScale = 1;
    int m_depth = 0;
    BarItem m_oldCamera, m_imageToolsItem, m_cancelItem, m_doneItem;
    ImagePickerOpener m_opener;
};

} // namespace inkora
