/*
 * Runs the screen on which two pictures are dragged, faded and masked over each other, and makes
 * the final picture on Done. firstWillAppear builds the widgets, and layout places them on each
 * resize of the root view. The preview works on reduced copies in two BlendPictureViews, of which
 * only the upper carries the mask; updateMask must therefore follow a change of mask, size or
 * stacking order. createFinalImage turns the views' positions into pixel offsets and passes the
 * full pictures to composeBlend.
 */
#include "effects/BlendViewController.h"

#include "platform/uikit/NavigationController.h"
#include "settings/Theme.h"
#include "platform/foundation/Strings.h"
#include "ui/CustomSlider.h"
#include "base/DeviceHardware.h"
#include "base/FreeFunctions.h"
#include "ui/Helpers.h"
#include "ui/PickerScrollView.h"
#include "ui/ToastView.h"
#include "ui/ViewControllerExtensions.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace inkora {

namespace {

// The order is the picker's order: the name at position i belongs to cell i + 1, since cell 0 is
// the custom mask. Each name is joined to "blend_" for the mask and to "blend_thumbnail_" for its
// thumbnail, so a change here needs both pictures to match.
const char* const kMaskNames[BlendViewController::kMaskCount] = {
    "square-mask.png", "mask-diagonal-left-bottom.png", "mask-diagonal-right-bottom.png",
    "mask-diagonal-left-top.png", "mask-diagonal-right-top.png", "mask-right.png", "mask-left.png",
    "mask-bottom.png", "mask-top.png", "2hearts.png", "abstract-balls.png", "abstract-shape.png",
    "batman-logo.png", "batman.png", "brush-strokes.png", "brush-strokes2.png", "butterfly.png",
    "circiles.png", "circle.png", "cloud.png", "easter-egg.png", "flower.png", "heart.png", "leaf.png",
    "moon.png", "paint.png", "pattern3.png", "rabbit.png", "rays.png", "splash.png", "square-pattern.png",
    "square-pattern2.png", "star.png", "waterdrops.png"};

// The largest side of the on-screen copies of the pictures.
constexpr int kPreviewSide = 1024;

// A picker cell: the thumbnail filling the cell (aspect fill).
class MaskCell : public QWidget {
public:
    MaskCell(const platform::ImagePtr& image, QWidget* parent) : QWidget(parent)
    {
        // Without a thumbnail the cell stays blank but keeps its place, so later indices do not
        // shift.
        if (image)
            m_image = image->uprightQImage();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (m_image.isNull())
            return;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // A 100 × 50 thumbnail in a 44 × 44 cell grows to 88 × 44 and is drawn from x = −22; the
        // clip cuts off 22 on either side.
        const QSizeF s = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
        p.setClipRect(rect());
        p.drawImage(QRectF((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height()), m_image);
    }

private:
    QImage m_image;
};

// The yellow outline of the pictures' area.
class BorderView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(QPen(QColor(255, 255, 0), 2));
        // Inset by half the pen's width so the whole line stays inside the widget.
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

// Gives the views an upright copy: 4096 × 2048 becomes 1024 × 512, while smaller pictures keep
// their size. Picture 1 is stored bottom row first and is turned over here, so the views need not
// know about row order.
QImage previewOf(const platform::ConstImagePtr& image, bool bottomRowFirst)
{
    if (!image || image->isNull())
        return {};
    QImage q = image->qimage();
    if (std::max(q.width(), q.height()) > kPreviewSide)
        q = q.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    else
        q = q.copy();
    return bottomRowFirst ? q.mirrored(false, true) : q;
}

} // namespace

// ---------------------------------------------------------------------------

BlendPictureView::BlendPictureView(QWidget* parent) : QWidget(parent)
{
    // Presses pass through to the container, whose event filter decides by opacity and mask which
    // picture is meant.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The full size travels with the reduced copy because fitRect works from it, so the preview's
// scale has no effect on placement.
void BlendPictureView::setPicture(const QImage& upright, QSizeF fullSize)
{
    m_picture = upright;
    m_fullSize = fullSize;
    update();
}

void BlendPictureView::setAlpha(double alpha)
{
    m_alpha = std::clamp(alpha, 0.0, 1.0);
    update();
}

void BlendPictureView::setMaskImage(const QImage& mask)
{
    // A null mask means the whole picture shows, both in paintEvent and in opaqueAt.
    m_mask = mask;
    update();
}

QRectF BlendPictureView::fitRect() const
{
    if (m_fullSize.isEmpty())
        return {};
    return Helpers::fitSize(m_fullSize, QRectF(rect()));
}

// Tells whether a drag may take hold here. It looks at the slider's opacity and the mask, not at
// the picture's own transparency, and the faintest mask alpha counts.
bool BlendPictureView::opaqueAt(const QPointF& point) const
{
    const QRectF fit = fitRect();
    if (m_alpha <= 0 || !fit.contains(point))
        return false;
    if (m_mask.isNull())
        return true;
    // Scales from the fitted rectangle to the mask: with the rectangle at x = 10 and 200 wide and
    // a mask 100 wide, x = 60 gives column 25. The clamp is needed because contains() accepts the
    // right and bottom edges, which would land one past the last pixel.
    const int x = std::clamp(int((point.x() - fit.x()) * m_mask.width() / fit.width()), 0, m_mask.width() - 1);
    const int y = std::clamp(int((point.y() - fit.y()) * m_mask.height() / fit.height()), 0, m_mask.height() - 1);
    return qAlpha(m_mask.pixel(x, y)) > 0;
}

void BlendPictureView::setCenter(const QPointF& c)
{
    QRectF g(geometry());
    g.moveCenter(c);
    // The position is rounded to whole units here, so repeated small moves should start from a
    // remembered centre, as imagePanned does.
    setGeometry(g.toRect());
}

void BlendPictureView::paintEvent(QPaintEvent*)
{
    const QRectF fit = fitRect();
    if (m_picture.isNull() || fit.isEmpty() || m_alpha <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(m_alpha);
    if (m_mask.isNull()) {
        p.drawImage(fit, m_picture);
        return;
    }
    // The cut is made in an image of its own; DestinationIn on the widget's painter would also
    // erase what is already drawn behind this picture.
    QImage cut(fit.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    cut.fill(Qt::transparent);
    {
        QPainter cp(&cut);
        cp.setRenderHint(QPainter::SmoothPixmapTransform);
        cp.drawImage(QRectF(QPointF(0, 0), fit.size()), m_picture);
        cp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        cp.drawImage(QRectF(QPointF(0, 0), fit.size()), m_mask);
    }
    p.drawImage(fit.topLeft(), cut);
}

// ---------------------------------------------------------------------------

BlendViewController::BlendViewController() = default;
BlendViewController::~BlendViewController() = default;

// Indices start at 1. Index 0, the custom mask, and anything out of range give an empty string,
// which currentMask turns into no mask.
QString BlendViewController::maskName(int index)
{
    if (index < 1 || index > kMaskCount)
        return {};
    return QString::fromLatin1(kMaskNames[index - 1]);
}

void BlendViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    QWidget* v = view();
    v->setAutoFillBackground(true);
    QPalette pal = v->palette();
    pal.setColor(QPalette::Window, Qt::black);
    v->setPalette(pal);
}

void BlendViewController::firstWillAppear()
{
    BaseViewController::firstWillAppear();
    // The button and picker callbacks hold this guarded pointer, which becomes null with the
    // controller, so a late call does nothing.
    QPointer<BlendViewController> weak(this);
    ViewControllerExtensions::addCancelButton(*this);
    auto done = ViewControllerExtensions::addDoneButton(*this);
    auto swap = Helpers::barItemWithImage(GetThemeImage(27), [weak](platform::BarButtonItem&) {
        if (weak)
            weak->swapTapped();
    });
    // Right items run left to right here: swap, then Done at the outer edge.
    navigationItem().setRightBarButtonItems({swap, done});

    const bool phone = DeviceHardware::isPhone();
    m_rows = phone ? 1 : 2;
    const double padding = phone ? 3 : 6;
    // Height of the mask strip; layout takes it off the bottom of the root view and gives the rest
    // to the pictures.
    m_g = PickerScrollView::heightForRows(m_rows, 44, padding) + 2;

    QWidget* root = view();
    m_imageContainer = new QWidget(root);
    m_imageContainer->installEventFilter(this);
    {
        // Uncovered parts are black, as in the result.
        m_imageContainer->setAutoFillBackground(true);
        QPalette pal = m_imageContainer->palette();
        pal.setBrush(QPalette::Window, QBrush(Qt::black));
        m_imageContainer->setPalette(pal);
    }
    // The later sibling lies on top, so picture 1 starts above picture 2, the order that
    // m_backgroundOnTop = false stands for.
    m_imageView2 = new BlendPictureView(m_imageContainer);
    m_imageView1 = new BlendPictureView(m_imageContainer);
    m_imageView1->setPicture(previewOf(m_image1, true), m_image1 ? m_image1->size() : QSizeF());
    // A missing picture gets an empty size, for which fitRect is empty and nothing is painted or
    // hit.
    m_imageView2->setPicture(previewOf(m_image2, false), m_image2 ? m_image2->size() : QSizeF());
    m_borderView = new BorderView(m_imageContainer);
    m_borderView->setAttribute(Qt::WA_TransparentForMouseEvents);

    const std::optional<platform::Color> themeBackground = GetThemeBackgroundColor();
    QColor sliderBackground = themeBackground ? themeBackground->toQColor() : QColor(Qt::white);
    sliderBackground.setAlphaF(0.6f);
    for (int i = 0; i < 2; ++i) {
        // Named on the left of the track after the picture whose opacity it sets:
        // the first picture is the drawing, the second the background.
        auto* slider = new CustomSlider(QRectF(), true, m_imageContainer);
        slider->setText(platform::localized(i == 0 ? QStringLiteral("Foreground") : QStringLiteral("Background")));
        slider->setMinimumValue(0);
        slider->setMaximumValue(1);
        slider->setValue(0.5f);
        slider->setExtendTouchArea(false);
        slider->setAutoFillBackground(true);
        QPalette pal = slider->palette();
        pal.setColor(QPalette::Window, sliderBackground);
        slider->setPalette(pal);
        connect(slider, &CustomSlider::valueChanged, this,
                i == 0 ? &BlendViewController::alphaSlider1Changed : &BlendViewController::alphaSlider2Changed);
        (i == 0 ? m_alphaSlider1 : m_alphaSlider2) = slider;
    }

    if (!m_instructions.isEmpty()) {
        QWidget* host = navigationController() ? navigationController()->view() : root;
        ToastView::showToast(host, m_instructions, 7.0, QStringLiteral("center"));
    }

    m_maskPicker = new PickerScrollView(QRectF(), 44, 44, padding, padding);
    m_maskPicker->setParent(root);
    m_maskPicker->setNumberOfRows(m_rows);
    m_maskPicker->setStyleSheet(QStringLiteral("background: black;"));
    m_maskPicker->setViewChanged([weak](PickerScrollView& strip, QWidget*, bool) {
        if (!weak)
            return;
        // Cell 0 asks for a picture instead of applying a mask; its mask is applied later by
        // setCustomMaskImage.
        if (strip.highlightedViewIndex() == 0)
            weak->pickCustomMask();
        else
            weak->updateMask();
    });
    // Runs up to and including kMaskCount because cell 0 comes before the named masks.
    for (int i = 0; i <= kMaskCount; ++i)
        addMaskAtIndex(i, 44, 44);
    m_maskPicker->show();
    root->installEventFilter(this);
    layout();
}

void BlendViewController::addMaskAtIndex(int index, double width, double height)
{
    const platform::ImagePtr thumb = index == 0 ? NamedImage(QStringLiteral("button_add_black@2x.png"))
                                                : NamedImage(QStringLiteral("blend_thumbnail_") + maskName(index));
    auto* cell = new MaskCell(thumb, nullptr);
    cell->resize(int(width), int(height));
    // Cells are added in rising order, so the tag equals the cell's position.
    PickerScrollView::setTag(cell, index);
    m_maskPicker->addPickableView(cell);
}

void BlendViewController::firstDidAppear()
{
    BaseViewController::firstDidAppear();
    // Starts on the first named mask; cell 0 would open the picture chooser.
    if (m_maskPicker)
        m_maskPicker->highlightViewAtIndex(1, true);
}

void BlendViewController::layout()
{
    QWidget* root = view();
    if (!m_imageContainer || !root)
        return;
    const double w = root->width(), h = root->height();
    const QRect containerRect(0, 0, int(w), std::max(0, int(h - m_g)));
    // Read before the container is resized, because the drag offsets below are measured from the
    // old centre.
    const QSize old = m_imageContainer->size();
    m_imageContainer->setGeometry(containerRect);
    // Picture views keep their drag offset from the container's centre.
    for (BlendPictureView* v : {m_imageView1.data(), m_imageView2.data()}) {
        if (!v)
            continue;
        // With an old container of 800 × 600 and a centre at (450, 320) the offset is (50, 20); in
        // a new container of 600 × 400 the centre becomes (350, 220). The offset is carried over
        // unscaled.
        const QPointF offset = v->size().isEmpty() ? QPointF() : v->center() - QPointF(old.width() / 2.0, old.height() / 2.0);
        v->setGeometry(QRect(QPoint(0, 0), containerRect.size()));
        v->setCenter(QRectF(QPointF(0, 0), QSizeF(containerRect.size())).center() + offset);
    }
    const double ch = containerRect.height();
    // The two sliders lie over the pictures in the container's bottom 100 units, the first
    // picture's above the second's.
    if (m_alphaSlider1)
        m_alphaSlider1->setFrame(QRectF(4, ch - 100, w - 8, 50));
    if (m_alphaSlider2)
        m_alphaSlider2->setFrame(QRectF(4, ch - 50, w - 8, 50));
    if (m_maskPicker)
        m_maskPicker->setFrame(QRectF(0, h - m_g, w, m_g));
    // The mask is stretched to the fitted size, which has just changed.
    updateMask();
}

bool BlendViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view() && event->type() == QEvent::Resize) {
        layout();
        // Not consumed, so the root view still handles its own resize.
        return false;
    }
    if (watched != m_imageContainer.data())
        return false;
    auto* me = dynamic_cast<QMouseEvent*>(event);
    if (!me)
        return false;
    const QPointF at = me->position();
    if (event->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
        BlendPictureView* top = m_backgroundOnTop ? m_imageView2.data() : m_imageView1.data();
        BlendPictureView* bottom = m_backgroundOnTop ? m_imageView1.data() : m_imageView2.data();
        m_dragging = nullptr;
        // The upper picture is tried first; where its mask or opacity leaves nothing to see, the
        // press falls through to the lower one.
        for (BlendPictureView* v : {top, bottom})
            if (v && v->opaqueAt(v->mapFrom(m_imageContainer, at))) {
                m_dragging = v;
                break;
            }
        // State 0 begins a drag and 1 continues it. Each picture has its own pair of start points.
        if (m_dragging)
            imagePanned(m_dragging, 0, at, m_dragging == m_imageView1 ? m_imageStart1 : m_imageStart2,
                        m_dragging == m_imageView1 ? m_panStart1 : m_panStart2);
        // A press on neither picture is left to the container.
        return m_dragging != nullptr;
    }
    if (event->type() == QEvent::MouseMove && m_dragging) {
        imagePanned(m_dragging, 1, at, m_dragging == m_imageView1 ? m_imageStart1 : m_imageStart2,
                    m_dragging == m_imageView1 ? m_panStart1 : m_panStart2);
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && m_dragging) {
        m_dragging = nullptr;
        return true;
    }
    return false;
}

void BlendViewController::alphaSlider1Changed()
{
    if (m_imageView1 && m_alphaSlider1)
        m_imageView1->setAlpha(m_alphaSlider1->value());
}

void BlendViewController::alphaSlider2Changed()
{
    if (m_imageView2 && m_alphaSlider2)
        m_imageView2->setAlpha(m_alphaSlider2->value());
}

// Places the view from the points saved at the start, not from its last position, so rounding does
// not add up. With a centre of (300, 200) and a press at (100, 100), a move to (130, 90) gives the
// centre (330, 190).
void BlendViewController::imagePanned(BlendPictureView* view, int state, const QPointF& location,
                                      QPointF& imageStart, QPointF& gestureStart)
{
    if (!view)
        return;
    if (state == 0) {
        gestureStart = location;
        imageStart = view->center();
    } else if (state == 1) {
        view->setCenter(imageStart + (location - gestureStart));
    }
}

// Changes only which picture is on top; offsets and opacities stay with their pictures. raise()
// lifts the picture over its siblings, so the border and sliders must be raised again after it,
// and updateMask then moves the mask to the new upper picture.
void BlendViewController::swapTapped()
{
    m_backgroundOnTop = !m_backgroundOnTop;
    BlendPictureView* top = m_backgroundOnTop ? m_imageView2.data() : m_imageView1.data();
    if (top)
        top->raise();
    for (QWidget* w : {m_borderView.data(), static_cast<QWidget*>(m_alphaSlider1.data()),
                       static_cast<QWidget*>(m_alphaSlider2.data())})
        if (w)
            w->raise();
    updateMask();
}

platform::ConstImagePtr BlendViewController::currentMask() const
{
    // Before the picker exists the first named mask stands in. For cell 0 the result is null until
    // a picture has been chosen, and a null mask hides the upper picture completely.
    const int index = m_maskPicker ? m_maskPicker->highlightedViewIndex() : 1;
    if (index == 0)
        return m_customMaskImage;
    const QString name = maskName(index);
    if (name.isEmpty())
        return nullptr;
    return Helpers::loadImageFromFile(QStringLiteral("blend_") + name);
}

void BlendViewController::updateMask()
{
    if (!m_imageContainer || !m_imageView1 || !m_imageView2 || !m_image1)
        return;
    // Everything is fitted by picture 1, whose size the result will have; without it there is
    // nothing to lay out.
    const QRectF fit = Helpers::fitSize(m_image1->size(), QRectF(m_imageContainer->rect()));
    if (m_borderView)
        m_borderView->setGeometry(fit.toRect());
    const QImage m = stretchBlendMask(currentMask(), int(fit.width()), int(fit.height()), false);
    BlendPictureView* top = m_backgroundOnTop ? m_imageView2.data() : m_imageView1.data();
    BlendPictureView* other = m_backgroundOnTop ? m_imageView1.data() : m_imageView2.data();
    top->setMaskImage(m);
    // Clears the mask left from before a swap, so the lower picture shows whole.
    other->setMaskImage(QImage());
}

void BlendViewController::pickCustomMask()
{
    if (!m_pickPicture || !m_maskPicker)
        return;
    QWidget* cell = m_maskPicker->viewAtIndex(0);
    QPointer<BlendViewController> weak(this);
    // The answer may arrive after the screen is gone, hence the guarded pointer.
    m_pickPicture(cell ? QRectF(cell->rect()) : QRectF(), cell, [weak](const platform::ImagePtr& image) {
        if (weak)
            weak->setCustomMaskImage(image);
    });
}

void BlendViewController::setCustomMaskImage(const platform::ImagePtr& image)
{
    // An empty answer keeps the previous custom mask.
    if (!image || image->isNull())
        return;
    platform::ImagePtr fitted = Helpers::resizeImage(image, QSizeF(1024, 1024));
    // Falls back to the picture as given when resizing yields nothing.
    m_customMaskImage = fitted ? fitted : image;
    updateMask();
}

// Converts a view's distance from the container's centre into result pixels. If picture 1 is 1600
// × 1200 and fitted at 800 × 600 in a container of that size, a centre at (450, 320) gives (100,
// 40). Picture 2 uses the same scale because both offsets are in pixels of the result.
QPointF BlendViewController::offsetOf(const BlendPictureView* view) const
{
    if (!view || !m_imageContainer || !m_image1)
        return {};
    const QRectF bounds(m_imageContainer->rect());
    const QRectF fit = Helpers::fitSize(m_image1->size(), bounds);
    // Guards the divisions below while the container has no area.
    if (fit.width() <= 0 || fit.height() <= 0)
        return {};
    const QPointF c = view->center();
    return QPointF((c.x() - bounds.width() / 2) * m_image1->size().width() / fit.width(),
                   (c.y() - bounds.height() / 2) * m_image1->size().height() / fit.height());
}

// Reads the state from the widgets, so it must run while they exist to reflect the user's
// settings; missing sliders count as 0.5 and missing views as no offset.
void BlendViewController::createFinalImage()
{
    BlendComposeInput in;
    in.image1 = m_image1;
    in.image2 = m_image2;
    in.mask = currentMask();
    in.backgroundOnTop = m_backgroundOnTop;
    in.alpha1 = m_alphaSlider1 ? m_alphaSlider1->value() : 0.5;
    in.alpha2 = m_alphaSlider2 ? m_alphaSlider2->value() : 0.5;
    in.offset1 = offsetOf(m_imageView1);
    in.offset2 = offsetOf(m_imageView2);
    m_image = composeBlend(in);
}

void BlendViewController::doneTapped()
{
    // m_image must be ready before the base class handles Done.
    createFinalImage();
    BaseViewController::doneTapped();
}

} // namespace inkora
