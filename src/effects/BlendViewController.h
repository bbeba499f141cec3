#pragma once
// BlendViewController: lays two pictures of the same size over each other; a mask
// (one of the program's blend masks or the user's own picture) decides where the
// upper one shows. Each picture has an opacity slider and can be dragged; the swap
// item changes which lies on top. Done composes the full-size result into `image`.
#include "effects/BlendCompose.h"
#include "ui/CustomSlider.h"
#include "ui/BaseViewController.h"
#include "ui/PickerScrollView.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace inkora {


// One picture of the blend screen: shown aspect fit in its bounds at its alpha,
// cut to its mask when it carries one.
class BlendPictureView : public QWidget {
    Q_OBJECT
public:
    explicit BlendPictureView(QWidget* parent = nullptr);
    void setPicture(const QImage& upright, QSizeF fullSize);
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    // The mask stretched to the fitted picture's size; null removes it.
    void setMaskImage(const QImage& mask);
    bool hasMask() const { return !m_mask.isNull(); }
    QRectF fitRect() const;
    // Whether the shown pixel at a point of this view is not fully transparent.
    bool opaqueAt(const QPointF& point) const;
    QPointF center() const { return QRectF(geometry()).center(); }
    void setCenter(const QPointF& c);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage m_picture;
    QSizeF m_fullSize;
    QImage m_mask;
    double m_alpha = 0.5;
};

class BlendViewController : public BaseViewController {
    Q_OBJECT
public:
    using MaskBlock = std::function<void(const platform::ImagePtr& image)>;
    // Asks the owner for a picture (anchored at a rectangle of a view) and hands it
    // to the block; the blank page is not offered.
    using PickPictureBlock = std::function<void(const QRectF& rect, QWidget* view, MaskBlock block)>;

    BlendViewController();
    ~BlendViewController() override;

    static constexpr int kMaskCount = 34;
    // The name of mask i (1 to 34), e.g. "square-mask.png"; empty otherwise.
    static QString maskName(int index);

    platform::ConstImagePtr image1() const { return m_image1; }
    void setImage1(platform::ConstImagePtr image) { m_image1 = std::move(image); }
    platform::ConstImagePtr image2() const { return m_image2; }
    void setImage2(platform::ConstImagePtr image) { m_image2 = std::move(image); }
    QString instructions() const { return m_instructions; }
    void setInstructions(const QString& text) { m_instructions = text; }
    void setPickPictureBlock(PickPictureBlock block) { m_pickPicture = std::move(block); }
    platform::ImagePtr image() const { return m_image; }
    bool backgroundOnTop() const { return m_backgroundOnTop; }

    PickerScrollView* maskPicker() const { return m_maskPicker; }
    QWidget* imageContainer() const { return m_imageContainer; }
    BlendPictureView* imageView1() const { return m_imageView1; }
    BlendPictureView* imageView2() const { return m_imageView2; }
    QWidget* borderView() const { return m_borderView; }
    CustomSlider* alphaSlider1() const { return m_alphaSlider1; }
    CustomSlider* alphaSlider2() const { return m_alphaSlider2; }
    platform::ConstImagePtr customMaskImage() const { return m_customMaskImage; }

    void firstWillAppear() override;
    void firstDidAppear() override;
    void doneTapped() override;

    void alphaSlider1Changed();
    void alphaSlider2Changed();
    // The drag step of a picture: Began (0) stores the points, Changed (1) moves it.
    void imagePanned(BlendPictureView* view, int state, const QPointF& location, QPointF& imageStart,
                     QPointF& gestureStart);
    void swapTapped();
    platform::ConstImagePtr currentMask() const;
    void updateMask();
    void pickCustomMask();
    void setCustomMaskImage(const platform::ImagePtr& image);
    void createFinalImage();
    // A picture's offset in result pixels (0, 0 when not dragged).
    QPointF offsetOf(const BlendPictureView* view) const;

protected:
    void viewWillAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addMaskAtIndex(int index, double width, double height);
    void layout();

    platform::ConstImagePtr m_image1, m_image2, m_customMaskImage;
    platform::ImagePtr m_image;
    QString m_instructions;
    PickPictureBlock m_pickPicture;
    bool m_backgroundOnTop = false;
    int m_rows = 1;
    double m_g = 52;
    QPointer<PickerScrollView> m_maskPicker;
    QPointer<QWidget> m_imageContainer;
    QPointer<BlendPictureView> m_imageView1, m_imageView2;
    QPointer<QWidget> m_borderView;
    QPointer<CustomSlider> m_alphaSlider1, m_alphaSlider2;
    BlendPictureView* m_dragging = nullptr;
    QPointF m_panStart1, m_panStart2, m_imageStart1, m_imageStart2;
};

} // namespace inkora
