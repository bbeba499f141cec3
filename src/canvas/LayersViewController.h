#pragma once
// The layers screen: previews of the foreground, the background and the two
// stacked in the chosen order, with "Swap" (exchange the layers) and "Top" (put the
// background above the foreground or back below it). It changes nothing itself: its
// caller reads backgroundOnTop() and swap() on Done and applies them to the canvas.
#include "platform/graphics/Image.h"
#include "platform/uikit/Animation.h"
#include "ui/BaseViewController.h"

#include <QLabel>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <array>

// The application only: the photo-editing program has none of this.
#ifndef INKORA_EXTENSION

namespace inkora {

// A picture stretched over its whole rectangle, able to cross-dissolve to another.
class LayerPreviewImageView : public QWidget {
    Q_OBJECT
public:
    explicit LayerPreviewImageView(QWidget* parent = nullptr);
    platform::ImagePtr image() const { return m_image; }
    void setImage(const platform::ImagePtr& image);
    // Fades from the picture shown now to `image` over `duration` seconds.
    void crossDissolveTo(const platform::ImagePtr& image, double duration);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    platform::ImagePtr m_image;
    platform::ImagePtr m_fadingOut;
    double m_fade = 1; // opacity of m_image over m_fadingOut
    platform::Animation::Handle m_animation;
};

// A preview frame: the small checkerboard under its pictures, a one-point border,
// and its children stretched over it (the caption excepted).
class LayerPreviewContainer : public QWidget {
    Q_OBJECT
public:
    explicit LayerPreviewContainer(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
};

class LayersViewController : public BaseViewController {
    Q_OBJECT
public:
    LayersViewController();
    ~LayersViewController() override;

    platform::ImagePtr foreground() const;
    // Shown shrunk into layerPreviewImageSize() and mirrored top to bottom: the
    // canvas's foreground rows run bottom-up.
    void setForeground(const platform::ImagePtr& image);
    platform::ImagePtr background() const;
    void setBackground(const platform::ImagePtr& image);

    bool backgroundOnTop() const { return m_backgroundOnTop; }
    void setBackgroundOnTop(bool onTop) { setBackgroundOnTop(onTop, false); }
    void setBackgroundOnTop(bool onTop, bool animated);
    // True after an odd number of swaps.
    bool swap() const { return m_swap; }

    // 256 × the screen scale in both directions.
    QSizeF layerPreviewImageSize() const { return m_previewSize; }

    void topTapped();
    void swapTapped();

    void firstWillAppear() override;

    // The three slots of a container: stacked one above the other, or side by side.
    static std::array<QRectF, 3> slotsForContainer(const QSizeF& container, bool stacked);
    // Stacked on a pad always; on a phone when the screen's view is narrower than tall.
    bool stacked() const;
    void layoutViews();
    void centerLabels();

    QWidget* containerView() const { return m_containerView; }
    QWidget* foregroundViewContainer() const { return m_foregroundViewContainer; }
    QWidget* backgroundViewContainer() const { return m_backgroundViewContainer; }
    QWidget* resultViewContainer() const { return m_resultViewContainer; }
    LayerPreviewImageView* foregroundImageView() const { return m_foregroundImageView; }
    LayerPreviewImageView* backgroundImageView() const { return m_backgroundImageView; }
    LayerPreviewImageView* foregroundImageViewResult() const { return m_foregroundImageViewResult; }
    LayerPreviewImageView* backgroundImageViewResult() const { return m_backgroundImageViewResult; }
    QLabel* foregroundLabel() const { return m_foregroundLabel; }
    QLabel* backgroundLabel() const { return m_backgroundLabel; }
    QLabel* resultLabel() const { return m_resultLabel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LayerPreviewContainer* createContainer();
    QLabel* createLabelWithText(const QString& text);
    LayerPreviewImageView* createImageView();
    void centerLabel(QLabel* label);
    void applyLayout();

    QSizeF m_previewSize;
    bool m_backgroundOnTop = false;
    bool m_swap = false;
    QPointer<QWidget> m_containerView;
    QPointer<LayerPreviewContainer> m_foregroundViewContainer;
    QPointer<LayerPreviewContainer> m_backgroundViewContainer;
    QPointer<LayerPreviewContainer> m_resultViewContainer;
    QPointer<LayerPreviewImageView> m_foregroundImageView;
    QPointer<LayerPreviewImageView> m_backgroundImageView;
    QPointer<LayerPreviewImageView> m_foregroundImageViewResult;
    QPointer<LayerPreviewImageView> m_backgroundImageViewResult;
    QPointer<QLabel> m_foregroundLabel;
    QPointer<QLabel> m_backgroundLabel;
    QPointer<QLabel> m_resultLabel;
    platform::Animation::Handle m_layoutAnimation;
};

} // namespace inkora

#endif // INKORA_EXTENSION
