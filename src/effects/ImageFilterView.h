#pragma once
// ImageFilterView: the live preview of one effect on one picture. It renders the
// picture through the effect's model at a reduced size (at most 1024 pixels on the
// longer side on a pad, 640 on a phone, never more than the screen), again whenever
// the model changes, lets the user drag the effect's centre, pinch and rotate, and
// renders the final picture at full size on request.
//
// Live renderings run on a worker thread on a snapshot of the filter, one at a time:
// changes made while one runs are gathered and rendered next, so the newest values
// always win and a slider drag never queues renderings behind each other. The final
// rendering runs on the main thread through the model itself.
#include "effects/GpuImageFilter.h"
#include "effects/ImageFilter.h"
#include "platform/graphics/Image.h"

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>

namespace inkora {

class DrawGestureRecognizer;
namespace platform {
class GestureRecognizer;
class PinchGestureRecognizer;
class RotationGestureRecognizer;
} // namespace platform

class ImageFilterView : public QWidget {
    Q_OBJECT
public:
    using ImageBlock = std::function<void(const platform::ImagePtr& image)>;

    // initWithFrame: the three recognisers, the view their delegate.
    explicit ImageFilterView(QWidget* parent = nullptr);
    ~ImageFilterView() override;

    const ImageFilterPtr& filter() const { return m_filter; }
    const platform::ConstImagePtr& image() const { return m_image; }
    int orientation() const { return m_orientation; }
    QPointF panStart() const { return m_panStart; }
    DrawGestureRecognizer* panGesture() const { return m_panGesture; }
    platform::PinchGestureRecognizer* pinchGesture() const { return m_pinchGesture; }
    platform::RotationGestureRecognizer* rotationGesture() const { return m_rotationGesture; }

    // Shows a new effect on a picture (orientation 5: the foreground layer, whose
    // rows are stored bottom row first).
    void setFilter(ImageFilterPtr filter, platform::ConstImagePtr image, int orientation);
    // Renders the final picture at `size` (the picture's full size) and hands it to
    // the block; nullptr when it could not be made.
    void newFinalImageWithSize(const QSizeF& size, const ImageBlock& block);
    static void finishWithBlock(const ImageBlock& block, const platform::ImagePtr& image, const QSizeF& size);
    void setFilterValue(float value);

    void updateDisplay();
    void updateBounds();
    void cleanup();
    // setFrame: the frame, then updateBounds (so does any resize).
    void setFrame(const QRectF& frame);

    // The panel flips the preview of the foreground vertically (scale 1, −1); the
    // gestures then read their locations in the flipped coordinates.
    bool flippedVertically() const { return m_flipped; }
    void setFlippedVertically(bool on);

    // --- what is shown ---
    // The display's frame: the picture fitted into the bounds.
    QRectF displayFrame() const { return m_displayFrame; }
    // The last rendering size handed to the model.
    QSizeF outputSize() const { return m_outputSize; }
    // The opacity of the display (the opacity effect shows through it).
    double displayAlpha() const { return m_alpha; }
    // The picture on screen now (nullptr before the first rendering).
    platform::ImagePtr displayedFrame() const { return m_frame; }
    // Whether a live rendering is running or waiting.
    bool renderPending() const { return m_busy || m_again; }
    int renderCount() const { return m_renderCount; }
    // Called on the main thread whenever a rendering has reached the screen.
    void setFrameShownHook(std::function<void()> hook) { m_frameShown = std::move(hook); }

    // The longest side a live rendering may have on this device (L).
    static double previewLimit();
    // The rendering size for a picture in a view: the picture fitted into `bounds`
    // (its frame, through `frame`), times the screen scale, brought down so that
    // its longer side is at most `limit`.
    static QSizeF previewSize(const QSizeF& imageSize, const QRectF& bounds, double screenScale, double limit,
                              QRectF* frame = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void panned(platform::GestureRecognizer& g);
    void pinched(platform::GestureRecognizer& g);
    void rotated(platform::GestureRecognizer& g);
    QPointF viewLocation(const QPointF& widgetPoint) const;
    void startRender();
    void prepareLiveInput();

    ImageFilterPtr m_filter;
    platform::ConstImagePtr m_image;
    int m_orientation = 0;
    std::shared_ptr<GpuImagePicture> m_sourcePicture;
    // The picture at the live rendering size (GPU effects), made once per size.
    platform::ConstImagePtr m_liveInput;
    QPointF m_panStart;
    DrawGestureRecognizer* m_panGesture = nullptr;
    platform::PinchGestureRecognizer* m_pinchGesture = nullptr;
    platform::RotationGestureRecognizer* m_rotationGesture = nullptr;
    bool m_flipped = false;
    QRectF m_displayFrame;
    QSizeF m_outputSize;
    double m_alpha = 1;
    platform::ImagePtr m_frame;
    QImage m_pattern;
    bool m_busy = false;
    bool m_again = false;
    int m_renderCount = 0;
    quint64 m_generation = 0; // grows with every new effect; older results are dropped
    std::function<void()> m_frameShown;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace inkora
