#pragma once
// ImageEditorViewController: the step through which a picture enters the
// drawing, and the crop command's editor of the canvas itself. It shows the
// picture fitted under a crop rectangle, offers aspect ratios, quarter turns,
// mirroring, an effect and a typed pixel size, and on Done renders the result
// within the working size limits. Turns and flips are only the preview's
// transform until Done, which renders with the same transform.
//
// The class also owns the working size limits, the fitting of an imported
// picture between them and the blank and transparent starting pages.
//
// The photo-editing program has it too, without the effects button, the typed
// size and the message for an empty picture.
#include "effects/CropOverlayView.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/BarButtonItem.h"
#include "ui/ImageScrollView.h"
#include "ui/ProgressHud.h"
#include "ui/BaseViewController.h"

#include <QLabel>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace inkora {


class ListPickerViewController;
namespace platform {
class AlertView;
class NavigationController;
} // namespace platform

// Option bits of a picture hand-over.
enum ImagePickOption : qint64 {
    ImagePickOptionWhitePage = 1,
    ImagePickOptionTransparentPage = 2,
    ImagePickOptionResize = 8,
};

// The editor's picture holder: its bounds keep the unturned picture's
// proportions, its frame is the fitted (turned) rectangle, and it paints the
// picture (or, for a turned or mirrored custom view, a snapshot of it) under
// the turn-and-mirror transform over a checkerboard with a yellow border.
class ImageEditorContainerView : public QWidget {
    Q_OBJECT
public:
    explicit ImageEditorContainerView(QWidget* parent = nullptr);
    QSizeF boundsSize() const { return m_bounds; }
    void setBoundsSize(const QSizeF& size);
    QTransform viewTransform() const { return m_transform; }
    void setViewTransform(const QTransform& transform);
    platform::ConstImagePtr image() const { return m_image; }
    void setImage(platform::ConstImagePtr image);
    // The frame: the bounds turned and mirrored about the centre.
    void setFrameKeepingTransform(const QRectF& frame);
    QRectF frameRect() const;
    // A point of the bounds (0, 0 at its top left) in the parent's coordinates, and back.
    QPointF mapToParentPoint(const QPointF& p) const;
    QPointF mapFromParentPoint(const QPointF& p) const;
    // The bounding rectangle of a parent rectangle in bounds coordinates.
    QRectF mapRectFromParent(const QRectF& r) const;
    // A custom view shown in the container: hidden and painted from a snapshot
    // while the transform is not the identity.
    void setCustomContent(QWidget* content);

    // What is on screen: the state above, or a step between an earlier state and
    // it while a turn is animated. Changing the state above ends the animation.
    struct Shown {
        QSizeF bounds;
        QPointF center;
        QTransform transform;
    };
    Shown shown() const;
    // Animates from an earlier shown state to the current one over `duration` s
    // (ease in and out): bounds and centre move straight, the transform turns the
    // shorter way round.
    void animateFrom(const Shown& from, double duration);
    bool isAnimating() const { return m_animation.isRunning(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshCustomContent();
    void stopAnimation();
    void placeShown();
    QSizeF m_bounds;
    QPointF m_center;
    QTransform m_transform;
    std::optional<Shown> m_shown;
    platform::Animation::Handle m_animation;
    platform::ConstImagePtr m_image;
    platform::ConstImagePtr m_snapshot;
    QPointer<QWidget> m_custom;
    QImage m_checker;
};

class ImageEditorViewController : public BaseViewController {
    Q_OBJECT
public:
    using EditedBlock = std::function<void(ImageEditorViewController& editor)>;
    using CustomEditBlock = std::function<bool(ImageEditorViewController& editor)>;

    ImageEditorViewController();
    ~ImageEditorViewController() override;

    // --- opening ---
    static std::shared_ptr<ImageEditorViewController>
    showImageEditorWithImage(const platform::ImagePtr& image, qint64 options, double aspectRatio,
                             const std::optional<platform::Color>& fillColor, EditedBlock editedBlock);
    static std::shared_ptr<ImageEditorViewController>
    showImageEditorWithCustomView(QWidget* view, const QSizeF& imageSize, double aspectRatio,
                                  CustomEditBlock customEditBlock, EditedBlock editedBlock);

    // --- size limits and pages ---
    static QSizeF maxImageSize();
    static QSizeF minImageSize();
    static QSizeF maxImageSizeForInsert();
    static platform::ImagePtr blankImage();
    static platform::ImagePtr transparentImage();
    static QRectF constrainRect(const QRectF& rect, const QSizeF& size);
    // The picture fitted between the limits (only when both sides are below the
    // minimum does it grow) and recoloured by a fill colour that is not clear.
    static platform::ImagePtr preProcessImage(const platform::ImagePtr& image,
                                              const std::optional<platform::Color>& fillColor);

    // --- properties ---
    platform::ImagePtr image() const { return m_image; }
    void setImage(const platform::ImagePtr& image) { m_image = image; }
    QWidget* customView() const { return m_customView; }
    QSizeF customViewSize() const { return m_customViewSize; }
    QSizeF imageSize() const;
    qint64 options() const { return m_options; }
    void setOptions(qint64 options) { m_options = options; }
    double aspectRatio() const { return m_aspectRatio; }
    void setAspectRatio(double ratio) { m_aspectRatio = ratio; }
    std::optional<platform::Color> fillColor() const { return m_fillColor; }
    void setFillColor(std::optional<platform::Color> c) { m_fillColor = std::move(c); }
    EditedBlock imageEditedBlock() const { return m_editedBlock; }
    void setImageEditedBlock(EditedBlock block) { m_editedBlock = std::move(block); }
    CustomEditBlock imageCustomEditBlock() const { return m_customEditBlock; }
    void setImageCustomEditBlock(CustomEditBlock block) { m_customEditBlock = std::move(block); }
    void setCustomView(QWidget* view, const QSizeF& size);

    QRectF cropRect() const { return m_cropRect; }
    double rotateDegrees() const { return m_rotateDegrees; }
    bool flipHorizontal() const { return m_flipHorizontal; }
    bool flipVertical() const { return m_flipVertical; }

    QWidget* containerViewRoot() const { return m_root; }
    ImageEditorContainerView* containerView() const { return m_container; }
    ImageScrollView* scrollView() const { return m_scrollView; }
    CropOverlayView* cropOverlayView() const { return m_overlay; }
    QLabel* dimensionsLabel() const { return m_dimensionsLabel; }
    platform::BarButtonItem::Ptr aspectRatioButton() const { return m_aspectRatioButton; }
    // The toolbar's buttons by action (null when not offered).
    platform::BarButtonItem::Ptr rotateButton() const { return m_rotateButton; }
    platform::BarButtonItem::Ptr flipHorizontalButton() const { return m_flipHButton; }
    platform::BarButtonItem::Ptr flipVerticalButton() const { return m_flipVButton; }
    platform::BarButtonItem::Ptr effectsButton() const { return m_effectsButton; }
    std::shared_ptr<platform::AlertView> alert() const { return m_alert; }
    std::shared_ptr<ListPickerViewController> aspectRatioList() const { return m_aspectList; }

    // --- actions ---
    void aspectRatioTapped();
    // The list's choice (by its text), as the list reports it.
    void aspectRatioPicked(const QString& text);
    void imageRotateTapped();
    void imageFlipHorizontalTapped();
    void imageFlipVerticalTapped();
    void imageFXTapped();
    // Shows the width-and-height entry (application only).
    void widthHeightGesture();
    // The entry's result: for any button but Cancel, the typed width and height.
    void widthHeightEntered(const QString& widthText, const QString& heightText);
    // The effect screen's picture replaces the one being edited.
    void effectDone(const platform::ImagePtr& image);
    void doneTapped() override;
    void cancelTapped() override;

    // --- steps (called by the screen; tests call them directly) ---
    void resizeImageWithHUD();
    void createImageView();
    void fitContainer();
    QRectF adjustCropRectFromOverlay() const;
    void updateDimensionsLabel();
    void finishEditWithHUD();
    QString dimensionsText() const;

    // The effect screen over the editor (application only; tests drive it).
    const std::shared_ptr<platform::ViewController>& effectVC() const { return m_effectVC; }
    void pickEffect();
    void effectCancel();

    void firstWillAppear() override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void createButtons();
    void setupCustomView();
    void applyContainerTransform();
    void closeEditor(std::function<void()> after);
    void cleanupEffectVC();

    platform::ImagePtr m_image;
    std::shared_ptr<platform::ViewController> m_effectVC;
    QPointer<QWidget> m_customView;
    QSizeF m_customViewSize;
    qint64 m_options = 0;
    double m_aspectRatio = 0;
    std::optional<platform::Color> m_fillColor;
    EditedBlock m_editedBlock;
    CustomEditBlock m_customEditBlock;
    QRectF m_cropRect;
    double m_rotateDegrees = 0;
    bool m_flipHorizontal = false;
    bool m_flipVertical = false;
    bool m_finishing = false;

    QPointer<ProgressHud> m_hud;
    QPointer<QWidget> m_root;
    QPointer<ImageEditorContainerView> m_container;
    QPointer<ImageScrollView> m_scrollView;
    QPointer<CropOverlayView> m_overlay;
    QPointer<QLabel> m_dimensionsLabel;
    QPointer<QWidget> m_imageView;
    platform::BarButtonItem::Ptr m_aspectRatioButton, m_rotateButton, m_flipHButton, m_flipVButton, m_effectsButton;
    std::shared_ptr<platform::AlertView> m_alert;
    std::shared_ptr<ListPickerViewController> m_aspectList;
};

} // namespace inkora
