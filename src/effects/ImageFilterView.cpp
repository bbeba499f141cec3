/*
 * Previews one effect on one picture by rendering a reduced copy on a background queue and
 * painting the latest result. setFilter installs model and picture; the gestures and the slider
 * only write values into the model, whose changed block calls updateDisplay. That starts a
 * rendering or, while one is running, notes that another is due. A generation number and a shared
 * alive flag, both checked on the main thread, decide whether a finished result may still be used.
 * newFinalImageWithSize stays outside this cycle and renders through the model before it returns.
 */
#include "effects/ImageFilterView.h"

#include "canvas/DrawGestureRecognizer.h"
#include "effects/CoreImageFilterWrapper.h"
#include "effects/GpuFilterWrapper.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/uikit/GestureRecognizer.h"
#include "base/DeviceHardware.h"
#include "base/FreeFunctions.h"
#include "ui/Helpers.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <new>

namespace inkora {

using platform::ConstImagePtr;
using platform::GestureRecognizer;
using platform::GestureRecognizerState;
using platform::ImagePtr;

ImageFilterView::ImageFilterView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_panGesture = new DrawGestureRecognizer([this](GestureRecognizer& g) { panned(g); });
    m_pinchGesture = new platform::PinchGestureRecognizer([this](GestureRecognizer& g) { pinched(g); });
    m_rotationGesture = new platform::RotationGestureRecognizer([this](GestureRecognizer& g) { rotated(g); });
    // Pinch and rotation work together; neither works together with a drag.
    auto simultaneous = [this](GestureRecognizer& a, GestureRecognizer& b) {
        return &a != m_panGesture && &b != m_panGesture;
    };
    for (GestureRecognizer* g : std::initializer_list<GestureRecognizer*>{m_panGesture, m_pinchGesture,
                                                                          m_rotationGesture}) {
        g->shouldRecognizeSimultaneously = simultaneous;
        platform::addGestureRecognizer(this, g);
    }
    if (const ImagePtr tile = KRIMG(QStringLiteral("transparency.png")))
        m_pattern = tile->uprightQImage();
}

ImageFilterView::~ImageFilterView()
{
    *m_alive = false;
    // The alive flag is already false here, so completion blocks still queued for the main thread
    // return before they touch a member.
    cleanup();
}

double ImageFilterView::previewLimit()
{
    const platform::DeviceProfile& profile = platform::DeviceProfile::current();
    const double longSide = std::max(profile.screenBounds.width(), profile.screenBounds.height()) * profile.screenScale;
    const double cap = DeviceHardware::isIPad() ? 1024 : 640;
    // The smaller of screen and cap wins: a pad with a long side of 2048 pixels gives 1024, a
    // phone whose long side is 568 pixels gives 568.
    return float(std::min(longSide, cap));
}

QSizeF ImageFilterView::previewSize(const QSizeF& imageSize, const QRectF& bounds, double screenScale, double limit,
                                    QRectF* frameOut)
{
    const QRectF frame = Helpers::fitSize(imageSize, bounds);
    if (frameOut)
        *frameOut = frame;
    double w = frame.width() * screenScale;
    double h = frame.height() * screenScale;
    // Example: a 4000 × 3000 picture in a 500 × 500 view is fitted to 500 × 375, which at screen
    // scale 2 makes 1000 × 750. With a limit of 640 the factor is 0.64 and the result 640 × 480.
    if (w >= limit || h >= limit) {
        const double f = limit / std::max(w, h);
        w *= f;
        h *= f;
    }
    return {w, h};
}

void ImageFilterView::cleanup()
{
    // A rendering still running now belongs to an older generation, so its result will be dropped.
    // m_busy is deliberately not reset: the worker is still occupied, and its completion block
    // clears the flag.
    ++m_generation;
    if (m_sourcePicture)
        m_sourcePicture->removeAllTargets();
    m_sourcePicture.reset();
    // The model is shared and can outlive this reference, so its block is removed before the
    // pointer is let go.
    if (m_filter)
        m_filter->setChangedBlock({});
    m_filter.reset();
    m_image.reset();
    m_liveInput.reset();
    m_frame.reset();
    // Forgetting the size makes the next updateBounds see a change and prepare the live input
    // anew, even when the new picture comes out at the same size as the old one.
    m_outputSize = QSizeF();
    m_again = false;
    update();
}

void ImageFilterView::setFilter(ImageFilterPtr filter, ConstImagePtr image, int orientation)
{
    // Filter and image were passed by value, so handing in the model or picture already shown is
    // fine: the arguments keep them alive through the cleanup.
    cleanup();
    m_image = std::move(image);
    m_orientation = orientation;
    // A GPU model gets a picture source with its filter as target, which the final rendering runs.
    // A Core Image model holds the picture, its size and its orientation itself.
    if (auto gpu = std::dynamic_pointer_cast<GpuFilterWrapper>(filter)) {
        if (m_image) {
            m_sourcePicture = std::make_shared<GpuImagePicture>(m_image, false);
            m_sourcePicture->addTarget(gpu->filter());
        }
    } else if (auto ci = std::dynamic_pointer_cast<CoreImageFilterWrapper>(filter)) {
        ci->setOriginalImage(m_image);
        ci->setImage(m_image);
        ci->setImageSize(m_image ? m_image->size() : QSizeF());
        ci->setOrientation(orientation);
    }
    m_alpha = 1;
    m_filter = std::move(filter);
    // The block is attached only after the model has its picture, so the assignments above start
    // no rendering from here. The first one comes from updateBounds below.
    if (m_filter) {
        std::weak_ptr<bool> alive = m_alive;
        m_filter->setChangedBlock([this, alive] {
            if (auto a = alive.lock(); a && *a)
                updateDisplay();
        });
    }
    updateBounds();
}

void ImageFilterView::setFilterValue(float value)
{
    if (m_filter)
        m_filter->setFilterValue1(value);
}

void ImageFilterView::setFrame(const QRectF& frame)
{
    setGeometry(frame.toAlignedRect());
    // setGeometry sends no resize event at once when the size is unchanged or the widget is
    // hidden, so the bounds are updated explicitly.
    updateBounds();
}

void ImageFilterView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    updateBounds();
}

void ImageFilterView::setFlippedVertically(bool on)
{
    m_flipped = on;
    update();
}

void ImageFilterView::updateBounds()
{
    // Effect, picture and a non-empty area are all needed. Both setFilter and a resize lead here,
    // so they may come in either order.
    if (!m_image || !m_filter || width() == 0 || height() == 0)
        return;
    const double scale = platform::DeviceProfile::current().screenScale;
    QRectF frame;
    const QSizeF size = previewSize(m_image->size(), QRectF(rect()), scale, previewLimit(), &frame);
    m_displayFrame = frame;
    const bool sizeChanged = size != m_outputSize;
    m_outputSize = size;
    m_filter->setOutputSize(size);
    // Must come before updateDisplay, because startRender reads the live input and gives up on a
    // GPU effect without one.
    if (sizeChanged)
        prepareLiveInput();
    // updateDisplay ignores a clean model, so the flag is set to get a rendering although no
    // effect value has changed.
    m_filter->setDirty(true);
    updateDisplay();
    update();
    // The kernels render two-pass filters correctly at once: no second rendering.
}

// The picture at the size the filter would process it at, made once per size, so
// that a live rendering never scales the full picture again.
void ImageFilterView::prepareLiveInput()
{
    m_liveInput.reset();
    auto gpu = std::dynamic_pointer_cast<GpuFilterWrapper>(m_filter);
    if (!gpu || !m_image || m_image->isNull())
        return;
    bool ok = false;
    const QSize in(m_image->pixelWidth(), m_image->pixelHeight());
    const QSize target = GpuImageFilter::processingSize(in, m_outputSize, &ok);
    // The live input stays null in this case, and startRender returns without starting anything.
    if (!ok || target.isEmpty())
        return;
    // No scaling is needed, so the original picture is shared instead of copied.
    if (target == in) {
        m_liveInput = m_image;
        return;
    }
    const QImage scaled = m_image->pixels()->constQImage().scaled(target, Qt::IgnoreAspectRatio,
                                                                  Qt::SmoothTransformation);
    m_liveInput = platform::Image::fromQImage(scaled);
}

void ImageFilterView::updateDisplay()
{
    if (!m_filter || !m_filter->dirty())
        return;
    // The model stays dirty on this path. That lets the updateDisplay call made at completion pass
    // the test above.
    if (m_busy) {
        // Rendered as soon as the running one is done, with the values of then.
        m_again = true;
        return;
    }
    // Cleared before the rendering starts, not after it ends, so that a change marked while it
    // runs is not wiped out.
    m_filter->setDirty(false);
    m_filter->onChanged();
    m_alpha = 1;
    startRender();
}

void ImageFilterView::startRender()
{
    std::function<ImagePtr()> job;
    if (auto gpu = std::dynamic_pointer_cast<GpuFilterWrapper>(m_filter)) {
        // This opacity is applied by the painter in paintEvent, so it shows at the next repaint,
        // even before the new frame arrives.
        if (auto* opacity = dynamic_cast<FakeOpacityFilter*>(gpu->filter().get()))
            m_alpha = opacity->opacity();
        if (!m_liveInput)
            return;
        // The worker gets a clone, so the model can go on changing on the main thread. The job
        // also shares the input, which therefore survives a cleanup.
        std::shared_ptr<GpuImageFilter> snapshot = gpu->filter()->clone();
        ConstImagePtr input = m_liveInput;
        job = [snapshot, input]() -> ImagePtr { return snapshot->processImage(*input); };
    } else if (auto ci = std::dynamic_pointer_cast<CoreImageFilterWrapper>(m_filter)) {
        CoreImageFilterPtr f = ci->filter();
        // The smaller picture is preferred when the model has one. Without a filter the job passes
        // the input through unchanged.
        ConstImagePtr input = ci->smallerImage() ? ci->smallerImage() : ci->image();
        if (!input)
            return;
        job = [f, input]() -> ImagePtr {
            const ConstImagePtr out = f ? f->processImage(input, 0) : input;
            if (!out || out->isNull())
                return nullptr;
            return platform::Image::create(out->pixels(), 1.0);
        };
    } else {
        return;
    }
    // Set only after the early returns above: nothing would clear it if no job were started, and
    // each later change would wait forever.
    m_busy = true;
    const quint64 generation = m_generation;
    std::weak_ptr<bool> alive = m_alive;
    platform::Dispatch::global([this, job, alive, generation] {
        ImagePtr result;
        // Running out of memory becomes a null result, so the completion block still runs, frees
        // m_busy and leaves the previous frame on screen.
        try {
            result = job();
        } catch (const std::bad_alloc&) {
            result.reset();
        }
        platform::Dispatch::main([this, alive, generation, result] {
            // Widgets are destroyed on the main thread, where this block runs too, so the view
            // cannot vanish between this test and the code below.
            auto a = alive.lock();
            if (!a || !*a)
                return;
            // Cleared for outdated results as well, since the worker is free either way. A new
            // effect set during the rendering is waiting in m_again and starts below.
            m_busy = false;
            if (generation == m_generation) {
                if (result)
                    m_frame = result;
                ++m_renderCount;
                update();
            }
            if (m_again) {
                m_again = false;
                updateDisplay();
            }
            if (m_frameShown)
                m_frameShown();
        });
    });
}

void ImageFilterView::newFinalImageWithSize(const QSizeF& size, const ImageBlock& block)
{
    ImagePtr picture;
    if (m_filter) {
        try {
            m_filter->setOutputSize(size);
            // Only GPU effects have a source picture. It has to be processed after the size is set
            // and before the model is asked for its final image.
            if (m_sourcePicture)
                m_sourcePicture->processImage();
            picture = m_filter->getFinalImage();
        } catch (const std::bad_alloc&) {
            picture.reset();
        }
    }
    // The block runs before this method returns, with a null picture when there is no effect or
    // memory ran out.
    finishWithBlock(block, picture, size);
}

void ImageFilterView::finishWithBlock(const ImageBlock& block, const ImagePtr& image, const QSizeF&)
{
    if (block)
        block(image);
}

// --- gestures ---------------------------------------------------------------------

QPointF ImageFilterView::viewLocation(const QPointF& p) const
{
    // In a view 200 high, a touch at y = 30 reads as 170 when flipped, the inverse of the flip in
    // paintEvent.
    return m_flipped ? QPointF(p.x(), height() - p.y()) : p;
}

void ImageFilterView::panned(GestureRecognizer& g)
{
    if (!m_filter)
        return;
    const QPointF location = viewLocation(g.locationInView(this));
    if (g.state() == GestureRecognizerState::Began) {
        m_panStart = location;
        return;
    }
    if (width() == 0 || height() == 0)
        return;
    const QPointF d = location - m_panStart;
    // The centre is kept both in points and as a fraction of the view. A drag of 30 points to the
    // right in a view 300 wide adds 30 to one and 0.1 to the other.
    m_filter->setCenter(m_filter->center() + d);
    const QPointF c = m_filter->centerPercent();
    m_filter->setCenterPercent(QPointF(c.x() + float(d.x() / width()), c.y() + float(d.y() / height())));
    // Moving the start along makes each step add only the distance since the last one.
    m_panStart = location;
}

void ImageFilterView::pinched(GestureRecognizer& g)
{
    if (!m_filter)
        return;
    auto& pinch = static_cast<platform::PinchGestureRecognizer&>(g);
    // Giving the recogniser the model's scale at the start lets a new pinch continue from it;
    // later readings are then total scales, not changes.
    if (g.state() == GestureRecognizerState::Began)
        pinch.setScale(m_filter->scale());
    else
        m_filter->setScale(float(pinch.scale()));
}

void ImageFilterView::rotated(GestureRecognizer& g)
{
    if (!m_filter)
        return;
    auto& rotation = static_cast<platform::RotationGestureRecognizer&>(g);
    // The angle is seeded in the same way, so a second rotation does not jump back to zero.
    if (g.state() == GestureRecognizerState::Began)
        rotation.setRotation(m_filter->angle());
    else
        m_filter->setAngle(float(rotation.rotation()));
}

// --- drawing ----------------------------------------------------------------------

void ImageFilterView::paintEvent(QPaintEvent*)
{
    if (m_displayFrame.isEmpty())
        return;
    QPainter p(this);
    // Set before the pattern is drawn, so pattern and picture fade together.
    p.setOpacity(m_alpha);
    if (m_flipped) {
        p.translate(0, height());
        p.scale(1, -1);
    }
    const QRectF frame = m_displayFrame;
    // The display is opaque: the pattern shows where the picture is transparent.
    if (!m_pattern.isNull())
        p.fillRect(frame, QBrush(m_pattern));
    else
        p.fillRect(frame, Qt::lightGray);
    if (!m_frame)
        return;
    // A Core Image preview of the foreground is already mirrored upright: the
    // display's own flip takes it back to the stored row order.
    const bool mirrored = std::dynamic_pointer_cast<CoreImageFilterWrapper>(m_filter) && m_orientation == 5;
    p.save();
    if (mirrored) {
        // Mirrors about the middle of the frame and not of the widget: with a frame from 20 to
        // 120, y becomes 140 − y, so 20 and 120 change places and the picture stays in its frame.
        p.translate(0, frame.top() + frame.bottom());
        p.scale(1, -1);
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(frame, m_frame->qimage());
    p.restore();
}

} // namespace inkora
