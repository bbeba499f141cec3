/*
 * Shows three framed previews, the foreground, the background and the two stacked, and lets the
 * user reorder or exchange them. A picture given to a setter is shrunk once and handed to two
 * image views, one in its own frame and one in the result frame; foreground() and background()
 * read it back from the first of these. m_backgroundOnTop decides both the stacking in the result
 * and which frame takes the first slot. Resizes travel from the screen's view to the container and
 * from there to layoutViews(), which places the frames and then the captions. Animation callbacks
 * hold a QPointer to their object and do nothing once it is gone.
 */
#include "canvas/LayersViewController.h"

#ifndef INKORA_EXTENSION

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Strings.h"
#include "settings/Theme.h"
#include "base/DeviceHardware.h"
#include "base/FreeFunctions.h"
#include "ui/Helpers.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace inkora {

using platform::ImagePtr;

namespace {

constexpr double kAnimationDuration = 0.5;
constexpr double kLabelFontSize = 24;
constexpr double kLabelHeight = 24;

// Moves position and size separately in a straight line, so t = 0 gives a and t = 1 gives b. An x
// going from 10 to 30 stands at 15 when t is 0.25.
QRectF lerp(const QRectF& a, const QRectF& b, double t)
{
    return QRectF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t,
                  a.width() + (b.width() - a.width()) * t, a.height() + (b.height() - a.height()) * t);
}

// Rounds to whole pixels for setGeometry(). A rectangle without any area becomes the null
// rectangle instead of a rounded one.
QRect toRect(const QRectF& r)
{
    return r.toAlignedRect().isEmpty() ? QRect() : r.toRect();
}

} // namespace

// ---------------------------------------------------------------------------------
// LayerPreviewImageView

LayerPreviewImageView::LayerPreviewImageView(QWidget* parent) : QWidget(parent)
{
    // Clicks pass through the picture to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LayerPreviewImageView::setImage(const ImagePtr& image)
{
    // Stopped before the fields change, because a dissolve still running would go on writing
    // m_fade over the value set below.
    m_animation.stop(false);
    m_image = image;
    m_fadingOut.reset();
    m_fade = 1;
    update();
}

void LayerPreviewImageView::crossDissolveTo(const ImagePtr& image, double duration)
{
    m_animation.stop(false);
    // The old picture has to be taken over before m_image is replaced on the next line. From then
    // on image() answers the new picture, although the fade has only begun.
    m_fadingOut = m_image;
    m_image = image;
    m_fade = 0;
    QPointer<LayerPreviewImageView> self(this);
    m_animation = platform::Animation::animateValue(
        duration, 0, 1,
        [self](double v) {
            if (!self)
                return;
            self->m_fade = v;
            self->update();
        },
        [self](bool) {
            if (!self)
                return;
            // The old picture is released as soon as the fade ends, so it is not kept in memory
            // behind an opaque successor.
            self->m_fadingOut.reset();
            self->m_fade = 1;
            self->update();
        },
        platform::Animation::Curve::Linear);
}

void LayerPreviewImageView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    auto draw = [&](const ImagePtr& image, double opacity) {
        if (!image || image->isNull() || opacity <= 0)
            return;
        p.setOpacity(opacity);
        p.drawImage(QRectF(rect()), image->uprightQImage()); // scale to fill
    };
    // Old picture first, new one over it. At m_fade 0.25 they are painted with opacities 0.75 and
    // 0.25; at 1 the old one has opacity 0 and is skipped.
    draw(m_fadingOut, 1 - m_fade);
    draw(m_image, m_fade);
}

// ---------------------------------------------------------------------------------
// LayerPreviewContainer

LayerPreviewContainer::LayerPreviewContainer(QWidget* parent) : QWidget(parent) {}

void LayerPreviewContainer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The image brush repeats the tile over the whole frame. Without the tile a plain light gray
    // stands in, so transparent parts of a picture still have a ground.
    if (const ImagePtr tile = KRIMG(QStringLiteral("transparency_small.png")))
        p.fillRect(rect(), QBrush(tile->uprightQImage()));
    else
        p.fillRect(rect(), Qt::lightGray);
    const QColor border = GetThemeLabelColor().value_or(platform::Color::blackColor()).toQColor();
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    // A pen one unit wide is centred on its path. The half-unit inset puts the line wholly on the
    // outermost pixels instead of half outside the widget.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// Children are picked by type, so a caption in the same frame keeps the geometry centerLabel()
// gave it.
void LayerPreviewContainer::resizeEvent(QResizeEvent*)
{
    // Flexible width and height: the pictures keep filling the frame, inside its
    // one-point border.
    for (QObject* child : children())
        if (auto* view = qobject_cast<LayerPreviewImageView*>(child))
            view->setGeometry(rect().adjusted(1, 1, -1, -1));
}

// ---------------------------------------------------------------------------------
// LayersViewController

LayersViewController::LayersViewController()
{
    const double scale = platform::DeviceProfile::current().screenScale;
    // On a screen of scale 2 this is 512 × 512, the box both setters shrink their pictures into.
    m_previewSize = QSizeF(256 * scale, 256 * scale);

    QWidget* root = view();
    m_containerView = new QWidget(root);
    m_foregroundViewContainer = createContainer();
    m_backgroundViewContainer = createContainer();
    m_resultViewContainer = createContainer();

    m_foregroundLabel = createLabelWithText(platform::localized(QStringLiteral("Foreground")));
    m_backgroundLabel = createLabelWithText(platform::localized(QStringLiteral("Background")));
    m_resultLabel = createLabelWithText(platform::localized(QStringLiteral("Result")));

    m_foregroundImageView = createImageView();
    m_backgroundImageView = createImageView();
    m_foregroundImageViewResult = createImageView();
    m_backgroundImageViewResult = createImageView();

    m_containerView->setGeometry(root->rect());
    // Among siblings the one parented later lies on top, so each picture goes in before its
    // caption.
    m_foregroundImageView->setParent(m_foregroundViewContainer);
    m_foregroundLabel->setParent(m_foregroundViewContainer);
    m_backgroundImageView->setParent(m_backgroundViewContainer);
    m_backgroundLabel->setParent(m_backgroundViewContainer);
    // Back to front: the background, the foreground above it, the caption above both.
    m_backgroundImageViewResult->setParent(m_resultViewContainer);
    m_foregroundImageViewResult->setParent(m_resultViewContainer);
    m_resultLabel->setParent(m_resultViewContainer);
    for (QWidget* w : {static_cast<QWidget*>(m_foregroundViewContainer), static_cast<QWidget*>(m_backgroundViewContainer),
                       static_cast<QWidget*>(m_resultViewContainer)}) {
        // Changing the parent hides a Qt widget, so the frames and their children have to be shown
        // explicitly afterwards.
        w->setParent(m_containerView);
        w->show();
        for (QObject* child : w->children())
            if (auto* cw = qobject_cast<QWidget*>(child))
                cw->show();
    }
    m_containerView->show();

    root->installEventFilter(this);          // the container fills the screen's view
    m_containerView->installEventFilter(this); // and lays out whenever its frame changes
}

LayersViewController::~LayersViewController()
{
    // No animation step may run while the members it uses are being torn down. The container can
    // already have gone with its parent, in which case its QPointer is null.
    m_layoutAnimation.stop(false);
    if (m_containerView)
        m_containerView->removeEventFilter(this);
}

LayerPreviewContainer* LayersViewController::createContainer()
{
    return new LayerPreviewContainer;
}

QLabel* LayersViewController::createLabelWithText(const QString& text)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    // Plain text keeps characters that look like markup in a translation from being interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setAutoFillBackground(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    // Alpha 204 of 255 is 80 % black, so the picture stays faintly visible behind the caption. The
    // colour shows because the label fills its own background.
    pal.setColor(QPalette::Window, QColor(0, 0, 0, 204));
    label->setPalette(pal);
    label->setFont(GetThemeFontOfSize(kLabelFontSize));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

LayerPreviewImageView* LayersViewController::createImageView()
{
    return new LayerPreviewImageView;
}

void LayersViewController::firstWillAppear()
{
    BaseViewController::firstWillAppear();
    ViewControllerExtensions::addCancelButton(*this);
    auto done = ViewControllerExtensions::addDoneButton(*this);
    // The bar items' callbacks may outlive this controller, so they hold a pointer that turns null
    // with it.
    QPointer<LayersViewController> self(this);
    auto swapItem = Helpers::barItemWithTitle(platform::localized(QStringLiteral("Swap")), [self](auto&) {
        if (self)
            self->swapTapped();
    });
    auto topItem = Helpers::barItemWithTitle(platform::localized(QStringLiteral("Top")), [self](auto&) {
        if (self)
            self->topTapped();
    });
    // Reading from the right: Done, a space, Swap, a space, Top (the bar lays its
    // items out left to right).
    navigationItem().setRightBarButtonItems(
        {topItem, Helpers::fixedSpaceWithWidth(20), swapItem, Helpers::fixedSpaceWithWidth(20), done});
}

// Answers the shrunken preview in the image view, not the picture that was passed to
// setForeground().
ImagePtr LayersViewController::foreground() const
{
    return m_foregroundImageView ? m_foregroundImageView->image() : nullptr;
}

ImagePtr LayersViewController::background() const
{
    return m_backgroundImageView ? m_backgroundImageView->image() : nullptr;
}

void LayersViewController::setForeground(const ImagePtr& image)
{
    const ImagePtr preview = Helpers::resizeImage(image.get(), m_previewSize, 0, std::nullopt, true);
    m_foregroundImageView->setImage(preview);
    m_foregroundImageViewResult->setImage(preview);
    // The foreground's proportions shape all three frames, so a new foreground needs a new layout.
    // A new background does not, and setBackground() leaves the frames alone.
    applyLayout();
}

void LayersViewController::setBackground(const ImagePtr& image)
{
    const ImagePtr preview = Helpers::resizeImage(image.get(), m_previewSize);
    m_backgroundImageView->setImage(preview);
    m_backgroundImageViewResult->setImage(preview);
}

void LayersViewController::setBackgroundOnTop(bool onTop, bool animated)
{
    m_backgroundOnTop = onTop;
    if (onTop)
        m_backgroundImageViewResult->raise();
    else
        m_foregroundImageViewResult->raise();
    // Raising a picture put it above the caption too, so the caption has to be raised last.
    m_resultLabel->raise();
    m_layoutAnimation.stop(false);
    if (!animated) {
        layoutViews();
        return;
    }
    // Animate every frame from where it is to where the new order puts it.
    const QList<QPointer<LayerPreviewContainer>> frames = {m_foregroundViewContainer, m_backgroundViewContainer,
                                                           m_resultViewContainer};
    QList<QRectF> from;
    for (const auto& f : frames)
        from.append(QRectF(f->geometry()));
    // The end positions are found by laying out for real and reading the result. The frames are
    // then put back where they were, before the animation starts to move them.
    layoutViews();
    QList<QRectF> to;
    for (const auto& f : frames)
        to.append(QRectF(f->geometry()));
    for (int i = 0; i < frames.size(); ++i)
        frames[i]->setGeometry(toRect(from[i]));
    QPointer<LayersViewController> self(this);
    m_layoutAnimation = platform::Animation::animateValue(
        kAnimationDuration, 0, 1,
        [self, frames, from, to](double t) {
            if (!self)
                return;
            for (int i = 0; i < frames.size(); ++i)
                if (frames[i])
                    frames[i]->setGeometry(toRect(lerp(from[i], to[i], t)));
            // The captions span their frames, so they are refitted at each step while the widths
            // change.
            self->centerLabels();
        },
        [self](bool) {
            // Lays out from the sizes that hold now; the container may have been resized while the
            // frames were moving towards the old targets.
            if (self)
                self->layoutViews();
        });
}

void LayersViewController::topTapped()
{
    setBackgroundOnTop(!m_backgroundOnTop, true);
}

void LayersViewController::swapTapped()
{
    // Both pictures are read before either view is changed, since crossDissolveTo() replaces
    // image() at once. The frames of the single layers fade, the result changes immediately. Two
    // taps bring m_swap back to false.
    const ImagePtr fg = foreground();
    const ImagePtr bg = background();
    m_backgroundImageView->crossDissolveTo(fg, kAnimationDuration);
    m_backgroundImageViewResult->setImage(fg);
    m_foregroundImageView->crossDissolveTo(bg, kAnimationDuration);
    m_foregroundImageViewResult->setImage(bg);
    m_swap = !m_swap;
}

bool LayersViewController::stacked() const
{
    if (DeviceHardware::isIPad())
        return true;
    QWidget* v = viewIfLoaded();
    // A square view counts as wide, and without a loaded view the answer is false.
    return v && v->width() < v->height();
}

// The 8 units taken off leave room for the gaps. Stacked in 300 × 608, m is 200: the slots start
// at y = 1, 205 and 409, are 199 high, and the last ends at 608. Side by side in 608 × 300 they
// start at x = 0, 204 and 408, each 200 wide and 298 high.
std::array<QRectF, 3> LayersViewController::slotsForContainer(const QSizeF& container, bool stacked)
{
    const double w = container.width();
    const double h = container.height();
    if (stacked) {
        const double m = static_cast<float>((h - 8) / 3); // single precision, as laid out before
        return {QRectF(0, 1, w, m - 1), QRectF(0, m + 5, w, m - 1), QRectF(0, 2 * m + 9, w, m - 1)};
    }
    const double m = static_cast<float>((w - 8) / 3);
    return {QRectF(0, 1, m, h - 2), QRectF(m + 4, 1, m, h - 2), QRectF(2 * m + 8, 1, m, h - 2)};
}

void LayersViewController::layoutViews()
{
    if (!m_containerView)
        return;
    // The layer on top takes the first slot; the result stays in the third whatever the order.
    LayerPreviewContainer* first = m_backgroundOnTop ? m_backgroundViewContainer : m_foregroundViewContainer;
    LayerPreviewContainer* second = m_backgroundOnTop ? m_foregroundViewContainer : m_backgroundViewContainer;
    const std::array<QRectF, 3> slotRects = slotsForContainer(QSizeF(m_containerView->size()), stacked());
    const ImagePtr fg = foreground();
    // Without a foreground the proportions stay empty and each frame fills its whole slot.
    const QSizeF proportions = fg && !fg->isNull() ? fg->size() : QSizeF();
    const LayerPreviewContainer* frames[3] = {first, second, m_resultViewContainer};
    for (int i = 0; i < 3; ++i) {
        // Every frame takes the foreground preview's proportions, centred in its slot.
        const QRectF r = proportions.isEmpty() ? slotRects[i] : Helpers::fitSize(proportions, slotRects[i]);
        const_cast<LayerPreviewContainer*>(frames[i])->setGeometry(toRect(r));
    }
    // Has to follow the frames, because a caption takes its width from its parent.
    centerLabels();
}

void LayersViewController::centerLabels()
{
    centerLabel(m_foregroundLabel);
    centerLabel(m_backgroundLabel);
    centerLabel(m_resultLabel);
}

void LayersViewController::centerLabel(QLabel* label)
{
    if (!label || !label->parentWidget())
        return;
    const int width = label->parentWidget()->width();
    label->setGeometry(0, 0, width, int(kLabelHeight));
    // Shrinks to fit the width, down to half the size.
    QFont font;
    // Tries 24, 23 and so on down to 12 and stops at the first size that fits. If even 12 is too
    // wide, the font stays at 12.
    for (double size = kLabelFontSize; size >= kLabelFontSize / 2; size -= 1) {
        font = GetThemeFontOfSize(size);
        if (QFontMetricsF(font).horizontalAdvance(label->text()) <= width)
            break;
    }
    label->setFont(font);
}

void LayersViewController::applyLayout()
{
    if (m_containerView && viewIfLoaded())
        m_containerView->setGeometry(viewIfLoaded()->rect());
    // Laid out explicitly, because setGeometry() with an unchanged rectangle sends no resize
    // event. An empty container is left until it gets a size.
    if (m_containerView && !m_containerView->size().isEmpty())
        layoutViews();
}

// A resize of the screen's view resizes the container, whose own resize event then arrives here
// and runs the layout. Events are watched, not consumed: each goes on to the base class.
bool LayersViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == viewIfLoaded() && m_containerView) {
            m_containerView->setGeometry(viewIfLoaded()->rect());
        } else if (watched == m_containerView) {
            if (!m_containerView->size().isEmpty())
                layoutViews();
        }
    }
    return BaseViewController::eventFilter(watched, event);
}

} // namespace inkora

#endif // INKORA_EXTENSION
