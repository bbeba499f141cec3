/*
 * Shows a modal screen for cropping, turning, flipping and applying effects to a picture, or to a
 * live widget given with its size. Turns and flips are kept as an angle and two flags, and the
 * crop as a box in screen units on the overlay, so the pixels stay untouched until Done. The
 * container view draws the picture under the matching transform and converts points between screen
 * and unturned picture. The views are built only after the first appearance, once the image is
 * prepared, so methods that may run earlier check for them. Done turns the box into picture
 * pixels, renders, closes the screen and then reports through the callback.
 */
#include "effects/ImageEditorViewController.h"

#include "base/MutableUIImage.h"
#include "effects/CropOverlayView.h"
#ifndef INKORA_EXTENSION
#include "effects/EffectViewController.h"
#endif
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/Geometry.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/NavigationController.h"
#include "settings/Theme.h"
#include "ui/ImageScrollView.h"
#include "base/DeviceHardware.h"
#include "base/FreeFunctions.h"
#include "ui/Helpers.h"
#include "ui/ListPickerViewController.h"
#include "ui/OverlayController.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHudExtension.h"

#include <QGraphicsDropShadowEffect>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

namespace inkora {

namespace {

// These numbers are handed to GetThemeImage in createButtons, one for each toolbar button.
constexpr qint64 kThemeAspectRatio = 24;
constexpr qint64 kThemeRotate = 25;
constexpr qint64 kThemeFlipHorizontal = 26;
constexpr qint64 kThemeFlipVertical = 27;
constexpr qint64 kThemeEffects = 28;
// Margin between the editor's view and m_root. createImageView and viewDidLayoutSubviews both
// apply it and must agree, or the picture would jump at the first layout.
constexpr double kRootInset = 10;
// A quarter turn on screen, in seconds.
constexpr double kTurnDuration = 0.33;

// Guards the divisions and int conversions further down. NaN fails the comparison with 0, but
// infinity passes it, hence the extra finite checks.
bool usableSize(const QSizeF& s)
{
    return s.width() > 0 && s.height() > 0 && std::isfinite(s.width()) && std::isfinite(s.height());
}

// No colour and a fully transparent one count alike: neither leaves anything to paint behind the
// picture.
bool clearColor(const std::optional<platform::Color>& c) { return !c || c->alpha() == 0; }

// A typed number: finite and above 0, else nothing.
[[maybe_unused]] std::optional<double> typedSide(const QString& text)
{
    // Parsed in the C locale, so the decimal mark is a dot whatever the device language. Zero,
    // negatives and values above the largest pixel coordinate are refused, as they could not
    // become a crop box.
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v) || !(v > 0) || v > platform::kMaxPixelCoordinate)
        return std::nullopt;
    return v;
}

} // namespace

// --- the container ---------------------------------------------------------------

ImageEditorContainerView::ImageEditorContainerView(QWidget* parent) : QWidget(parent)
{
    // Qt then passes mouse input by this widget and its children, so an embedded custom view
    // cannot swallow the crop gestures.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (auto checker = KRIMG(QStringLiteral("transparency.png")))
        m_checker = checker->uprightQImage();
}

void ImageEditorContainerView::setBoundsSize(const QSizeF& size)
{
    stopAnimation();
    m_bounds = size;
    refreshCustomContent();
    update();
}

// Swaps in a new turn or flip while the bounds keep their unturned size. Bounds of 300x200 under a
// quarter turn give a 200x300 frame around the same centre. Such a frame may no longer suit the
// root, so imageRotateTapped calls fitContainer afterwards.
void ImageEditorContainerView::setViewTransform(const QTransform& transform)
{
    stopAnimation();
    const QRectF frame = frameRect();
    m_transform = transform;
    // The centre stays; the frame follows the new transform.
    const QRectF turned = m_transform.mapRect(QRectF(QPointF(0, 0), m_bounds));
    QRectF next(QPointF(0, 0), turned.size());
    next.moveCenter(frame.center());
    setGeometry(next.toAlignedRect());
    m_center = next.center();
    refreshCustomContent();
    update();
}

void ImageEditorContainerView::setImage(platform::ConstImagePtr image)
{
    m_image = std::move(image);
    update();
}

// The counterpart of setViewTransform: here the on-screen frame is given and the unturned bounds
// are worked out from it. The transform must already be the current one, since it decides whether
// the sides swap.
void ImageEditorContainerView::setFrameKeepingTransform(const QRectF& frame)
{
    stopAnimation();
    // The bounds take the frame's size turned back.
    const QRectF unit = m_transform.mapRect(QRectF(0, 0, 1, 2));
    // A 1x2 probe stays taller than wide under no turn, a half turn or a flip, and becomes 2x1
    // under a quarter turn. So a 300x400 frame gives bounds of 400x300 when the picture lies on
    // its side.
    const bool swapped = unit.width() > unit.height();
    m_bounds = swapped ? frame.size().transposed() : frame.size();
    m_center = frame.center();
    setGeometry(QRectF(frame).toAlignedRect());
    refreshCustomContent();
    update();
}

// The frame of the final state, even while a turn is still running on screen. Crop calculations
// rely on this and must not use shown() instead.
QRectF ImageEditorContainerView::frameRect() const
{
    const QRectF turned = m_transform.mapRect(QRectF(QPointF(0, 0), m_bounds));
    QRectF frame(QPointF(0, 0), turned.size());
    frame.moveCenter(m_center);
    return frame;
}

// What is on screen right now: the interpolated state during a turn, otherwise the real one.
// Painting and placement read this, while the mapping methods read the members directly.
ImageEditorContainerView::Shown ImageEditorContainerView::shown() const
{
    return m_shown ? *m_shown : Shown{m_bounds, m_center, m_transform};
}

// Plays the way from an earlier on-screen state to the current members, which already hold the
// final values. The caller has to fetch the starting state with shown() before changing anything,
// because each setter that stops the animation also discards it.
void ImageEditorContainerView::animateFrom(const Shown& from, double duration)
{
    stopAnimation();
    const Shown to{m_bounds, m_center, m_transform};
    // Both transforms are turns with the same mirroring, so what lies between them
    // is a pure turn; atan2 gives it within half a turn either way.
    const QTransform between = from.transform.inverted() * to.transform;
    // From 270 to 0 degrees this gives plus a quarter turn rather than three quarters back, so the
    // picture keeps turning the same way. Halfway through such a turn the extra angle is 45
    // degrees.
    const double angle = std::atan2(between.m12(), between.m11());
    m_shown = from;
    placeShown();
    QPointer<ImageEditorContainerView> self(this);
    m_animation = platform::Animation::animateValue(
        duration, 0, 1,
        [self, from, to, angle](double v) {
            if (!self)
                return;
            // At the end the temporary state is dropped instead of being set to the target, so the
            // last frame is drawn from the exact members with no rounding left from the
            // interpolation.
            if (v >= 1) {
                self->m_shown.reset();
            } else {
                QTransform turn;
                turn.rotateRadians(angle * v);
                self->m_shown = Shown{from.bounds + (to.bounds - from.bounds) * v,
                                      from.center + (to.center - from.center) * v, from.transform * turn};
            }
            self->placeShown();
        },
        {}, platform::Animation::Curve::EaseInOut);
}

// Jumps to the final state. Setters call it first so that a running turn cannot overwrite the
// geometry they are about to set.
void ImageEditorContainerView::stopAnimation()
{
    m_animation.stop(false);
    if (m_shown) {
        m_shown.reset();
        placeShown();
    }
}

void ImageEditorContainerView::placeShown()
{
    const Shown s = shown();
    QRectF box(QPointF(0, 0), s.transform.mapRect(QRectF(QPointF(0, 0), s.bounds)).size());
    box.moveCenter(s.center);
    // A turn's sines and cosines are not exact: the frame of a whole quarter turn
    // must not grow by a pixel from them.
    const auto snap = [](double v) { return std::round(v * 1e6) / 1e6; };
    // toAlignedRect rounds outwards, so an edge at 300.0000000001 would become 301. Snapping to a
    // millionth first brings it back to 300.
    setGeometry(QRectF(QPointF(snap(box.left()), snap(box.top())), QPointF(snap(box.right()), snap(box.bottom())))
                    .toAlignedRect());
    refreshCustomContent();
    update();
}

// The transform turns around the origin, so the point is first taken relative to the middle of the
// bounds. With bounds of 200x100, centre (150,150) and a 90 degree QTransform turn, (0,0) becomes
// (-100,-50), then (50,-100), and lands at (200,50), the top right corner of the 100x200 frame.
QPointF ImageEditorContainerView::mapToParentPoint(const QPointF& p) const
{
    const QPointF c(m_bounds.width() / 2, m_bounds.height() / 2);
    return m_center + m_transform.map(p - c);
}

// Exact inverse of mapToParentPoint: the steps are undone in reverse order. The two must be
// changed together.
QPointF ImageEditorContainerView::mapFromParentPoint(const QPointF& p) const
{
    const QPointF c(m_bounds.width() / 2, m_bounds.height() / 2);
    return m_transform.inverted().map(p - m_center) + c;
}

// A turn or flip can move the top left corner to another corner, so the result is the box around
// all four mapped corners. It is not clipped to the bounds; callers do that themselves.
QRectF ImageEditorContainerView::mapRectFromParent(const QRectF& r) const
{
    const QPointF a = mapFromParentPoint(r.topLeft());
    const QPointF b = mapFromParentPoint(r.topRight());
    const QPointF c = mapFromParentPoint(r.bottomLeft());
    const QPointF d = mapFromParentPoint(r.bottomRight());
    const double x0 = std::min({a.x(), b.x(), c.x(), d.x()});
    const double x1 = std::max({a.x(), b.x(), c.x(), d.x()});
    const double y0 = std::min({a.y(), b.y(), c.y(), d.y()});
    const double y1 = std::max({a.y(), b.y(), c.y(), d.y()});
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

void ImageEditorContainerView::setCustomContent(QWidget* content)
{
    m_custom = content;
    if (content)
        content->setParent(this);
    refreshCustomContent();
}

// A live widget cannot be shown turned or flipped, so it is hidden then and a picture of it is
// painted instead. It comes back, resized to the bounds, as soon as the state on screen has no
// transform.
void ImageEditorContainerView::refreshCustomContent()
{
    if (!m_custom)
        return;
    const Shown s = shown();
    if (s.transform.isIdentity()) {
        // A snapshot taken for a turn is kept while the turn is still on screen.
        if (m_transform.isIdentity() && !m_shown)
            m_snapshot.reset();
        m_custom->setGeometry(QRectF(QPointF(0, 0), s.bounds).toAlignedRect());
        m_custom->show();
    } else {
        // The snapshot is taken only while the widget is not hidden and no earlier one is held.
        // Further turns reuse it, so changes in the widget's content do not show until the picture
        // is upright again.
        if (!m_snapshot && !m_custom->isHidden())
            m_snapshot = Helpers::imageFromView(m_custom);
        m_custom->hide();
    }
}

void ImageEditorContainerView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Shown s = shown();
    const QRectF bounds(QPointF(0, 0), s.bounds);
    // The centre is in parent coordinates and painting is in the widget's own. Subtracting pos()
    // also keeps the fraction of a pixel that the rounded geometry cannot hold.
    const QPointF origin = s.center - pos();
    // QPainter applies the last added step first: a point is moved so that the middle of the
    // bounds is the origin, then turned or flipped, then shifted to the centre. Another order
    // would swing the picture around its corner.
    p.translate(origin);
    p.setTransform(s.transform, true);
    p.translate(-s.bounds.width() / 2, -s.bounds.height() / 2);
    if (!m_checker.isNull())
        p.fillRect(bounds, QBrush(m_checker));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A set image wins over custom content. With no transform the live child widget shows itself,
    // so the snapshot is left out and not painted underneath it.
    const platform::ConstImagePtr& shown = m_image ? m_image : (s.transform.isIdentity() ? nullptr : m_snapshot);
    if (shown)
        p.drawImage(bounds, shown->uprightQImage());
    p.setPen(QPen(QColor(255, 255, 0), 1));
    p.setBrush(Qt::NoBrush);
    // The half pixel inset keeps the one pixel frame line inside the bounds, where the widget's
    // edge cannot cut it off.
    p.drawRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
}

// --- the editor --------------------------------------------------------------------

ImageEditorViewController::ImageEditorViewController() = default;
ImageEditorViewController::~ImageEditorViewController() = default;

// The editor is wrapped in a navigation controller because the toolbar and, on phones, the aspect
// ratio list depend on one. closeEditor and cleanup therefore remove the wrapper, not the screen
// inside it.
static void presentEditor(const std::shared_ptr<ImageEditorViewController>& editor)
{
    editor->setTitle(platform::localized(QStringLiteral("Crop")));
    auto nav = platform::ViewController::create<platform::NavigationController>(editor);
    nav->setModalPresentationStyle(platform::ModalPresentationStyle::CurrentContext);
    OverlayController::sharedInstance().addOverlayViewController(nav, true);
}

// The fields are filled before the editor is presented, because viewDidLoad chooses the toolbar
// buttons from the options and from whether there is an image.
std::shared_ptr<ImageEditorViewController> ImageEditorViewController::showImageEditorWithImage(
    const platform::ImagePtr& image, qint64 options, double aspectRatio,
    const std::optional<platform::Color>& fillColor, EditedBlock editedBlock)
{
    auto editor = platform::ViewController::create<ImageEditorViewController>();
    editor->m_image = image;
    editor->m_editedBlock = std::move(editedBlock);
    editor->m_options = options;
    editor->m_aspectRatio = aspectRatio;
    editor->m_fillColor = fillColor;
    presentEditor(editor);
    return editor;
}

// Here m_image stays null, so imageSize() falls back to the given size and the effects button is
// left out. The custom edit block gets the first chance to produce the result when Done is tapped.
std::shared_ptr<ImageEditorViewController> ImageEditorViewController::showImageEditorWithCustomView(
    QWidget* view, const QSizeF& imageSize, double aspectRatio, CustomEditBlock customEditBlock,
    EditedBlock editedBlock)
{
    auto editor = platform::ViewController::create<ImageEditorViewController>();
    editor->setCustomView(view, imageSize);
    editor->m_aspectRatio = aspectRatio;
    editor->m_customEditBlock = std::move(customEditBlock);
    editor->m_editedBlock = std::move(editedBlock);
    editor->m_options = 0;
    presentEditor(editor);
    return editor;
}

void ImageEditorViewController::setCustomView(QWidget* view, const QSizeF& size)
{
    m_customView = view;
    m_customViewSize = size;
}

// --- limits ---

QSizeF ImageEditorViewController::maxImageSize()
{
    const double side = DeviceHardware::maxSuggestedImageSize();
    return QSizeF(side, side);
}

// The longer screen side in pixels, but at most 512. A side of 480 points at scale 1 gives 480,
// while 1024 points at scale 2 would be 2048 and is held at 512. A scale that is not positive
// counts as 1.
QSizeF ImageEditorViewController::minImageSize()
{
    const auto& device = platform::DeviceProfile::current();
    const double scale = device.screenScale > 0 ? device.screenScale : 1.0;
    const double side = std::min(512.0, std::max(device.screenBounds.width(), device.screenBounds.height()) * scale);
    return QSizeF(side, side);
}

// The side of the square grows with memory. The limits belong to the upper step: exactly 500 MB
// gives 1024 and exactly 900 MB gives 1536.
QSizeF ImageEditorViewController::maxImageSizeForInsert()
{
    const quint64 mb = DeviceHardware::getSystemMemoryMB();
    const double side = mb < 500 ? 512 : (mb < 900 ? 1024 : 1536);
    return QSizeF(side, side);
}

platform::ImagePtr ImageEditorViewController::blankImage()
{
    const QSizeF s = maxImageSize();
    auto page = MutableUIImage::create(int(s.width()), int(s.height()));
    if (page)
        page->clearWithWhite();
    return page;
}

platform::ImagePtr ImageEditorViewController::transparentImage()
{
    const QSizeF s = maxImageSize();
    return MutableUIImage::create(int(s.width()), int(s.height()));
}

QRectF ImageEditorViewController::constrainRect(const QRectF& rect, const QSizeF& size)
{
    return Helpers::constrainRect(rect, size);
}

// Brings an image within the size limits and paints the fill colour behind it. A null or empty
// image is returned as it came, and the other results pass through fixOrientation, so later code
// can work with upright pixels.
platform::ImagePtr ImageEditorViewController::preProcessImage(const platform::ImagePtr& image,
                                                              const std::optional<platform::Color>& fillColor)
{
    if (!image || image->isNull())
        return image;
    const QSizeF own = image->size();
    const QSizeF max = maxImageSize();
    const QSizeF min = minImageSize();
    // One side over the maximum is enough to pick the larger target, but both sides must be short
    // of the minimum to pick the smaller. With a minimum of 512, 300x400 is sent to that size,
    // while 300x800 keeps its own if the maximum allows 800.
    QSizeF target = own;
    if (own.width() > max.width() || own.height() > max.height())
        target = max;
    else if (own.width() < min.width() && own.height() < min.height())
        target = min;
    if (clearColor(fillColor) && target == own)
        return Helpers::fixOrientation(image);
    // With a visible fill colour this runs even when the size does not change, since the resize is
    // also what applies the colour. If it fails, the unresized image is used rather than none.
    auto resized = Helpers::resizeImage(image.get(), target, 0, clearColor(fillColor) ? std::nullopt : fillColor);
    return resized ? Helpers::fixOrientation(resized) : Helpers::fixOrientation(image);
}

// The size before any turn. Code that needs the size as seen on screen has to swap the sides
// itself at 90 and 270 degrees.
QSizeF ImageEditorViewController::imageSize() const
{
    return m_image ? m_image->size() : m_customViewSize;
}

// --- screen ---

void ImageEditorViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    createButtons();
#ifndef INKORA_EXTENSION
    // A triple tap anywhere in the view opens the dialog for typing the crop size in figures.
    auto* triple = new platform::TapGestureRecognizer;
    triple->numberOfTapsRequired = 3;
    QPointer<ImageEditorViewController> self(this);
    triple->addTarget([self](platform::GestureRecognizer&) {
        if (self)
            self->widthHeightGesture();
    });
    platform::addGestureRecognizer(view(), triple);
#endif
}

void ImageEditorViewController::createButtons()
{
    // The button handlers hold a QPointer rather than a shared pointer: the editor keeps its
    // buttons, so a strong reference back would keep it alive for good.
    QPointer<ImageEditorViewController> self(this);
    auto act = [self](void (ImageEditorViewController::*fn)()) {
        return [self, fn](platform::BarButtonItem&) {
            if (self)
                (self.data()->*fn)();
        };
    };
    m_aspectRatioButton = Helpers::barItemWithImage(GetThemeImage(kThemeAspectRatio),
                                                    act(&ImageEditorViewController::aspectRatioTapped));
    platform::BarButtonItems items{Helpers::flexSpace(), m_aspectRatioButton, Helpers::flexSpace()};
    // Pages made as plain white or transparent get no turn or flip buttons; only the aspect ratio
    // remains and, for a white page, the effects.
    if (!(m_options & (ImagePickOptionWhitePage | ImagePickOptionTransparentPage))) {
        m_rotateButton = Helpers::barItemWithImage(GetThemeImage(kThemeRotate),
                                                   act(&ImageEditorViewController::imageRotateTapped));
        m_flipHButton = Helpers::barItemWithImage(GetThemeImage(kThemeFlipHorizontal),
                                                  act(&ImageEditorViewController::imageFlipHorizontalTapped));
        m_flipVButton = Helpers::barItemWithImage(GetThemeImage(kThemeFlipVertical),
                                                  act(&ImageEditorViewController::imageFlipVerticalTapped));
        items << m_rotateButton << Helpers::flexSpace() << m_flipHButton << Helpers::flexSpace() << m_flipVButton
              << Helpers::flexSpace();
    }
#ifndef INKORA_EXTENSION
    if (m_image && !(m_options & ImagePickOptionTransparentPage)) {
        m_effectsButton = Helpers::barItemWithImage(GetThemeImage(kThemeEffects),
                                                    act(&ImageEditorViewController::imageFXTapped));
        items << m_effectsButton << Helpers::flexSpace();
    }
#endif
    setToolbarItems(items);
    ViewControllerExtensions::addCancelButton(*this);
    ViewControllerExtensions::addDoneButton(*this);
}

void ImageEditorViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    if (platform::NavigationController* nav = navigationController())
        nav->setToolbarHidden(false);
}

// Preparing a large image can take a while, so the HUD is requested first and the work goes
// through the main dispatch queue. Until that work has run, m_root, m_container and m_overlay are
// null.
void ImageEditorViewController::firstWillAppear()
{
    BaseViewController::firstWillAppear();
    m_hud = ProgressHudExtension::showHUDAnimated(true);
    QPointer<ImageEditorViewController> self(this);
    platform::Dispatch::main([self] {
        if (self)
            self->resizeImageWithHUD();
    });
}

void ImageEditorViewController::resizeImageWithHUD()
{
    if (m_image) {
        // The orientation is fixed on both paths. Without it the crop box, which is calculated on
        // upright pixels, would cut from the wrong place.
        if ((m_options & ImagePickOptionResize) || !clearColor(m_fillColor))
            m_image = preProcessImage(m_image, m_fillColor);
        else
            m_image = Helpers::fixOrientation(m_image);
    }
    // Has to follow the preparation, since the layout and the crop scale are taken from the final
    // image size.
    createImageView();
    // The HUD is captured by itself, so it is still hidden if the editor is gone by the time the
    // delay is over.
    QPointer<ProgressHud> hud = m_hud;
    platform::Dispatch::mainAfter(0.1, [hud] {
        if (hud)
            hud->hide(true);
    });
}

void ImageEditorViewController::createImageView()
{
    // The views are built once. A second run would add another overlay and register its gestures
    // twice.
    if (m_root)
        return;
    const QSizeF size = imageSize();
    // Without a usable size nothing could be fitted or scaled, so a white page takes the picture's
    // place. Clearing the custom view makes the steps below follow the image path.
    if (!(size.width() > 0) || !(size.height() > 0)) {
        m_image = blankImage();
        m_customView = nullptr;
#ifndef INKORA_EXTENSION
        PopupManager::sharedInstance().showErrorMessage(platform::localized(QStringLiteral("Error_ImageLoadFailed")));
#endif
    }
    QWidget* v = view();

    auto* label = new QLabel;
    m_dimensionsLabel = label;
    label->setFixedSize(110, 32);
    label->setFont(GetBoldThemeFontOfSize(20));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0, 0, 0, 40%); border-radius: 4px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(label);
    shadow->setColor(Qt::black);
    shadow->setOffset(0, 1);
    shadow->setBlurRadius(0);
    label->setGraphicsEffect(shadow);

    auto* root = new QWidget(v);
    m_root = root;
    root->setGeometry(v->rect().adjusted(int(kRootInset), int(kRootInset), -int(kRootInset), -int(kRootInset)));

    auto* container = new ImageEditorContainerView(root);
    m_container = container;
    // The container fills the root for now, because setupCustomView needs real bounds for its
    // scroll view. fitContainer gives it the proper frame later.
    container->setFrameKeepingTransform(QRectF(root->rect()));

    auto* overlay = new CropOverlayView(QRectF(root->rect()));
    m_overlay = overlay;
    // The crop gestures act anywhere in the editor.
    platform::removeGestureRecognizer(overlay, overlay->panGesture());
    platform::removeGestureRecognizer(overlay, overlay->scaleGesture());
    platform::addGestureRecognizer(v, overlay->panGesture());
    platform::addGestureRecognizer(v, overlay->scaleGesture());
    QPointer<ImageEditorViewController> self(this);
    // Dragging, fitting and typed sizes all change the box through the overlay, so this one block
    // keeps the figures in the label up to date.
    overlay->setCropRectChangedBlock([self](const QRectF&) {
        if (self)
            self->updateDimensionsLabel();
    });

    setupCustomView();
    overlay->setCropRect(QRectF(container->rect()));
    // Ratio index 1 stands for a free box. Setting it before fitContainer makes that method use
    // the requested m_aspectRatio; with index 0 it would select the whole picture.
    if (m_aspectRatio > 0.01)
        overlay->setAspectRatio(1);
    fitContainer();

    overlay->setParent(root);
    overlay->setGeometry(root->rect());
    label->setParent(root);
    root->show();
    container->show();
    overlay->show();
    label->show();
    // Comes to the same place as the moves in later layouts: with a root 300 wide and a label 110
    // wide, x is 300 - 55 - 2 - 55 = 188, and y is 2.
    label->move(int(std::lround(root->width() - label->width() * 0.5 - 2 - label->width() / 2.0)),
                int(std::lround(label->height() * 0.5 + 2 - label->height() / 2.0)));
    // The overlay covers the whole root, so the label has to be raised above it to stay readable.
    label->raise();
    updateDimensionsLabel();
}

// The custom view is used only when there is no image; otherwise the container paints the image
// itself. Needs m_container with its bounds already set.
void ImageEditorViewController::setupCustomView()
{
    if (!m_image && m_customView) {
        auto* scroll = new ImageScrollView(QRectF(QPointF(0, 0), m_container->boundsSize()));
        m_scrollView = scroll;
        scroll->displayView(m_customView);
        scroll->setScrollEnabled(false);
        m_container->setCustomContent(scroll);
    } else {
        m_container->setImage(m_image);
    }
}

// Runs again on each size change. The refit keeps a free box at its size but centres it, and
// calculates the box afresh for the whole picture and for fixed ratios.
void ImageEditorViewController::viewDidLayoutSubviews()
{
    BaseViewController::viewDidLayoutSubviews();
    if (!m_root)
        return;
    QWidget* v = view();
    m_root->setGeometry(v->rect().adjusted(int(kRootInset), int(kRootInset), -int(kRootInset), -int(kRootInset)));
    fitContainer();
    if (m_dimensionsLabel)
        m_dimensionsLabel->move(m_root->width() - m_dimensionsLabel->width() - 2, 2);
}

// Places the picture as large as the root allows and then sets the crop box to suit the chosen
// ratio: index 0 takes the whole picture, 1 a free box, and others a fixed ratio.
// applyContainerTransform must come first after a turn, as the container derives its bounds from
// the transform.
void ImageEditorViewController::fitContainer()
{
    if (!m_overlay || !m_container || !m_root)
        return;
    QSizeF size = imageSize();
    if (!usableSize(size)) {
        m_aspectRatio = 0;
        return;
    }
    // The size is that of the unturned picture. A 400x300 picture turned by 90 degrees has to be
    // fitted as 300x400.
    if (m_rotateDegrees == 90 || m_rotateDegrees == 270)
        size.transpose();
    const QRectF rootBounds(QPointF(0, 0), QSizeF(m_root->size()));
    const QRectF fit = Helpers::fitSize(size, rootBounds, false);
    // Checked before use because the frame is converted to int pixels, where a huge or non-finite
    // value would overflow.
    const bool usable = fit.width() > 0 && fit.height() > 0 && platform::isValidRect(fit)
                        && std::isfinite(fit.x()) && std::isfinite(fit.y())
                        && std::abs(fit.x()) <= platform::kMaxPixelCoordinate
                        && std::abs(fit.y()) <= platform::kMaxPixelCoordinate;
    if (usable) {
        m_container->setFrameKeepingTransform(fit);
        m_overlay->setGeometry(rootBounds.toRect());
        QPalette pal = view()->palette();
        pal.setColor(QPalette::Window, Qt::black);
        view()->setPalette(pal);
        view()->setAutoFillBackground(true);
        const int index = m_overlay->aspectRatio();
        if (index == 0) {
            m_overlay->setCropRect(fit);
        } else if (index == 1) {
            // The ratio passed at opening applies to this first fit only. Later fits find 0 here
            // and keep the size the user gave the box.
            if (m_aspectRatio > 0.01) {
                const QRectF pictureFit = Helpers::fitSize(imageSize(), m_container->frameRect(), true);
                m_overlay->setCropRect(CropOverlayView::getCropRectForAspectRatioPercent(m_aspectRatio, pictureFit));
            } else {
                QRectF r = m_overlay->cropRect();
                r.moveCenter(QRectF(m_overlay->rect()).center());
                m_overlay->setCropRect(r);
            }
        } else {
            m_overlay->setCropRect(CropOverlayView::getCropRectForAspectRatio(index, fit));
        }
    }
    // Cleared even when the fit was unusable. The early return at the top leaves it alone, so a
    // call before the views exist does not use up the request.
    m_aspectRatio = 0;
}

// Turns the box on screen into a rectangle in the pixels of the unturned, unflipped picture. For a
// 4000x3000 image in bounds of 400x300, a box of 100x50 at (20,30) becomes 1000x500 at (200,300).
// The result is empty when views or sizes are missing.
QRectF ImageEditorViewController::adjustCropRectFromOverlay() const
{
    if (!m_overlay || !m_container)
        return QRectF();
    const QSizeF bounds = m_container->boundsSize();
    const QSizeF size = imageSize();
    if (!usableSize(bounds) || !usableSize(size))
        return QRectF();
    // The overlay covers the root, so its rectangle is in the container's parent coordinates.
    QRectF r = m_container->mapRectFromParent(m_overlay->cropRect());
    // The box may reach past the picture's edge; only the part over the picture counts.
    r = r.intersected(QRectF(QPointF(0, 0), bounds));
    const double sx = size.width() / bounds.width();
    const double sy = size.height() / bounds.height();
    r = QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy);
    // The figures are later cut to whole numbers, so 999.995 would show as 999. From a fraction of
    // about 0.99 the value is rounded up to 1000, while 999.5 stays as it is. Only width and
    // height are treated this way.
    auto round99 = [](double v) {
        const double frac = v - std::floor(v);
        return frac >= double(0.99f) ? std::round(v) : v;
    };
    r.setWidth(round99(r.width()));
    r.setHeight(round99(r.height()));
    return r;
}

// Shows the size as the user sees it: a crop of 1000x500 in the unturned picture reads 500x1000
// after a quarter turn.
QString ImageEditorViewController::dimensionsText() const
{
    const QRectF r = constrainRect(adjustCropRectFromOverlay(), imageSize());
    long w = platform::truncatedInt(r.width());
    long h = platform::truncatedInt(r.height());
    if (m_rotateDegrees == 90 || m_rotateDegrees == 270)
        std::swap(w, h);
    return QStringLiteral("%1x%2").arg(w).arg(h);
}

void ImageEditorViewController::updateDimensionsLabel()
{
    if (!m_dimensionsLabel)
        return;
    // The text can change the label's width, so the label is moved again afterwards to keep its
    // right edge 2 units from the root's.
    m_dimensionsLabel->setText(dimensionsText());
    // 110 points wide, wider when the figures need it ("10000x10000" in bold 20 does
    // not fit), still kept to the top right.
    const int fit = QFontMetrics(m_dimensionsLabel->font()).horizontalAdvance(m_dimensionsLabel->text()) + 12;
    m_dimensionsLabel->setFixedWidth(std::max(110, fit));
    if (m_root)
        m_dimensionsLabel->move(m_root->width() - m_dimensionsLabel->width() - 2, 2);
}

// The transform is built anew from the two flags and the angle each time. Adding turns to the
// previous matrix would let small rounding errors pile up.
void ImageEditorViewController::applyContainerTransform()
{
    if (m_container)
        m_container->setViewTransform(
            Helpers::applyTransformInContext(nullptr, m_flipVertical, m_flipHorizontal, m_rotateDegrees));
}

// --- actions ---

void ImageEditorViewController::aspectRatioTapped()
{
    // An open list is closed first, so that two can never be up at once. The other toolbar actions
    // do the same.
    PopupManager::sharedInstance().dismissPopover(m_aspectList.get(), false);
    auto list = platform::ViewController::create<ListPickerViewController>();
    m_aspectList = list;
    list->setTitle(platform::localized(QStringLiteral("Title_AspectRatio")));
    ViewControllerExtensions::addCancelButton(*list);
    QList<ListPickerItem> items;
    // Index 1, the free box, is not offered because it has no ratio to apply. Rows after it
    // therefore no longer match the ratio indexes, which is why the choice is passed on as text
    // and looked up again.
    for (int i = 0; i < kAspectRatioCount; ++i)
        if (i != 1)
            items << ListPickerItem(GetAspectRatioString(i));
    list->setItems(items);
    QPointer<ImageEditorViewController> self(this);
    const bool phone = DeviceHardware::isPhone();
    // The picked text is read before the list is taken down. The phone flag is captured so that
    // the list is closed the same way it was opened: popped from the navigation stack or dismissed
    // as a popover.
    list->setDismissed([self, phone](BaseTableViewController& screen, bool cancelled) {
        auto& picker = static_cast<ListPickerViewController&>(screen);
        QString picked;
        if (!cancelled && picker.selectedIndex() >= 0 && picker.selectedIndex() < picker.items().size())
            picked = picker.items()[picker.selectedIndex()].text();
        if (!self)
            return;
        if (phone) {
            // The toolbar was hidden for the pushed list and has to come back after a cancel too.
            if (platform::NavigationController* nav = self->navigationController()) {
                nav->popViewController(true);
                nav->setToolbarHidden(false);
            }
        } else {
            PopupManager::sharedInstance().dismissPopover(&screen, true);
        }
        if (!cancelled)
            self->aspectRatioPicked(picked);
    });
    if (phone) {
        if (platform::NavigationController* nav = navigationController()) {
            nav->setToolbarHidden(true);
            nav->pushViewController(list, true);
        }
    } else {
        list->setPreferredContentSize(QSizeF(340, 530));
        auto nav = platform::ViewController::create<platform::NavigationController>(list);
        nav->setPreferredContentSize(QSizeF(340, 530));
        PopupManager::sharedInstance().showPopoverWithViewController(nav, m_aspectRatioButton, {}, true);
    }
}

void ImageEditorViewController::aspectRatioPicked(const QString& text)
{
    if (!m_overlay || !m_container)
        return;
    const int index = GetAspectRatioFromString(text);
    m_overlay->setAspectRatio(index);
    // The box is laid out in the frame on screen, so the ratio applies to the picture as turned,
    // and any earlier box is replaced.
    m_overlay->setCropRect(CropOverlayView::getCropRectForAspectRatio(index, m_container->frameRect()));
}

void ImageEditorViewController::imageRotateTapped()
{
    PopupManager::sharedInstance().dismissPopover(m_aspectList.get(), false);
    // Read before anything changes, since the new transform ends a running turn. A second tap in
    // mid-turn thus goes on from the angle then on screen instead of jumping.
    const std::optional<ImageEditorContainerView::Shown> from =
        m_container ? std::optional(m_container->shown()) : std::nullopt;
    // A box of the user's own keeps covering the same part of the picture: kept as
    // fractions of the unturned picture, placed again over the turned one.
    std::optional<QRectF> ownCrop;
    if (m_overlay && m_container && m_overlay->aspectRatio() == 1) {
        const QSizeF b = m_container->boundsSize();
        if (usableSize(b)) {
            // Example: in bounds of 400x300, a box of 200x150 at (100,75) is kept as 0.5x0.5 at
            // (0.25,0.25). Fractions are needed because the turned picture usually gets another
            // scale. A box that lies wholly beside the picture is not kept.
            const QRectF r = m_container->mapRectFromParent(m_overlay->cropRect())
                                 .intersected(QRectF(QPointF(0, 0), b));
            if (!r.isEmpty())
                ownCrop = QRectF(r.x() / b.width(), r.y() / b.height(), r.width() / b.width(), r.height() / b.height());
        }
    }
    // After one mirror a larger angle turns the other way on screen: step back then,
    // so that every tap is a quarter turn clockwise as the user sees it.
    if (m_flipHorizontal != m_flipVertical)
        m_rotateDegrees = m_rotateDegrees == 0 ? 270 : m_rotateDegrees - 90;
    else
        m_rotateDegrees = m_rotateDegrees == 270 ? 0 : m_rotateDegrees + 90;
    // Starting from 0, 90, 180 or 270, both branches above give another of these four, which the
    // comparisons with 90 and 270 elsewhere depend on. With one flip active, 0 goes to 270 and
    // from there to 180.
    applyContainerTransform();
    // Must follow the transform, which decides whether the bounds swap sides. It also moves a free
    // box to the middle, so the kept box is put back only after this.
    fitContainer();
    if (ownCrop && m_overlay && m_container) {
        const QSizeF b = m_container->boundsSize();
        const QRectF r(ownCrop->x() * b.width(), ownCrop->y() * b.height(), ownCrop->width() * b.width(),
                       ownCrop->height() * b.height());
        const QPointF a = m_container->mapToParentPoint(r.topLeft());
        const QPointF c = m_container->mapToParentPoint(r.bottomRight());
        // Two opposite corners are enough at quarter turns, but they can change sides: the top
        // left may land at the right, giving a negative width. normalized() puts the edges back in
        // order.
        m_overlay->setCropRect(QRectF(a, c).normalized());
    }
    updateDimensionsLabel();
    // The new state holds at once; the screen turns to it.
    if (m_container && from)
        m_container->animateFrom(*from, kTurnDuration);
}

// A mirror leaves the frame's size alone, so no new fit is needed. The crop box stays where it is
// on screen and from then on covers the mirrored part; the inverse mapping finds the right pixels
// at the end.
void ImageEditorViewController::imageFlipHorizontalTapped()
{
    PopupManager::sharedInstance().dismissPopover(m_aspectList.get(), true);
    m_flipHorizontal = !m_flipHorizontal;
    applyContainerTransform();
}

void ImageEditorViewController::imageFlipVerticalTapped()
{
    PopupManager::sharedInstance().dismissPopover(m_aspectList.get(), true);
    m_flipVertical = !m_flipVertical;
    applyContainerTransform();
}

void ImageEditorViewController::imageFXTapped()
{
#ifndef INKORA_EXTENSION
    PopupManager::sharedInstance().dismissPopover(m_aspectList.get(), false);
    // Only one effects panel at a time, and only for a real image, as a custom view has no pixels
    // to work on.
    if (m_effectVC || !m_image)
        return;
    // The effect acts on the whole picture, before any crop, turn or flip.
    auto panel = platform::ViewController::create<EffectViewController>();
    panel->setTitle(platform::localized(QStringLiteral("Title_Effects")));
    panel->setImage(m_image);
    panel->setInModal(true);
    panel->setShowColorFilter((m_options & ImagePickOptionWhitePage) != 0);
    panel->navigationItem().setHidesBackButton(true);
    QPointer<ImageEditorViewController> self(this);
    panel->navigationItem().setLeftBarButtonItem(Helpers::barItemWithSystemItem(
        platform::BarButtonItem::SystemItem::Cancel, [self](platform::BarButtonItem&) {
            if (self)
                self->effectCancel();
        }));
    panel->navigationItem().setRightBarButtonItem(
        Helpers::barItemWithSystemItem(platform::BarButtonItem::SystemItem::Done,
                                       [self](platform::BarButtonItem&) {
                                           if (self)
                                               self->pickEffect();
                                       }),
        true);
    // A panel that closes itself without cancelling takes the same path as its Done button.
    panel->setDismissed([self](BaseTableViewController&, bool cancelled) {
        if (self && !cancelled)
            self->pickEffect();
    });
    // Keeps the panel alive and marks it as open. pickEffect compares against it to tell whether a
    // render is still wanted.
    m_effectVC = panel;
    auto nav = platform::ViewController::create<platform::NavigationController>(panel);
    nav->setModalPresentationStyle(platform::ModalPresentationStyle::CurrentContext);
    OverlayController::sharedInstance().addOverlayViewController(nav, true);
#endif
}

void ImageEditorViewController::pickEffect()
{
#ifndef INKORA_EXTENSION
    auto panel = std::dynamic_pointer_cast<EffectViewController>(m_effectVC);
    if (!panel)
        return;
    QPointer<ImageEditorViewController> self(this);
    // One final render however often Done is pressed.
    panel->setDismissed({});
    // The block holds the panel itself, so it lives until the result arrives, even if it has been
    // closed meanwhile.
    panel->getFinalImageWithBlock([self, panel](const platform::ImagePtr& image) {
        // If the user cancelled during the render, m_effectVC has been cleared and the late image
        // is dropped. The same check ignores a second result after the first one closed the panel.
        if (!self || self->m_effectVC != panel)
            return;
        if (image)
            self->effectDone(image);
        else
            PopupManager::sharedInstance().showErrorMessage(platform::localized(QStringLiteral("Error_ImageLoadFailed")));
        // The panel closes after a failure as well; the editor then goes on with the image it had.
        self->cleanupEffectVC();
    });
#endif
}

void ImageEditorViewController::effectCancel()
{
    cleanupEffectVC();
}

// Shared by cancel and done. Calling it again with no panel open does nothing.
void ImageEditorViewController::cleanupEffectVC()
{
    if (!m_effectVC)
        return;
    platform::ViewController* top = m_effectVC->navigationController();
    if (!top)
        top = m_effectVC.get();
    OverlayController::sharedInstance().removeOverlayViewController(top, true);
    // Released only after the removal, because the pointer used there can be the panel itself.
    m_effectVC.reset();
    if (platform::NavigationController* nav = navigationController())
        nav->setToolbarHidden(false);
}

// The new image becomes the source for the final render, and the turn, flips and crop box stay as
// set. The label is renewed because its figures depend on the image's pixel size.
void ImageEditorViewController::effectDone(const platform::ImagePtr& image)
{
    if (!image)
        return;
    m_image = image;
    if (m_container)
        m_container->setImage(image);
    updateDimensionsLabel();
}

void ImageEditorViewController::widthHeightGesture()
{
#ifndef INKORA_EXTENSION
    // Another triple tap while the dialog is open is ignored; the pointer is cleared again in the
    // dismiss block.
    if (m_alert)
        return;
    const QString w = platform::localized(QStringLiteral("Width"));
    const QString h = platform::localized(QStringLiteral("Height"));
    auto alert = platform::AlertView::create(QStringLiteral("%1 & %2").arg(w, h), QString());
    m_alert = alert;
    alert->addButtonWithTitle(platform::localized(QStringLiteral("Cancel")));
    alert->addButtonWithTitle(platform::localized(QStringLiteral("OK")));
    alert->setCancelButtonIndex(0);
    // This style is used because it offers two text fields. The second would hide its input as a
    // password, so both are switched to normal display below.
    alert->setAlertViewStyle(platform::AlertView::Style::LoginAndPasswordInput);
    for (int i = 0; i < 2; ++i) {
        if (QLineEdit* field = alert->textFieldAtIndex(i)) {
            field->setEchoMode(QLineEdit::Normal);
            field->setPlaceholderText(i == 0 ? w : h);
            field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        }
    }
    QPointer<ImageEditorViewController> self(this);
    alert->setDidDismissBlock([self](platform::AlertView& a, int button) {
        if (!self)
            return;
        // Cancel leaves the box unchanged, while the other button takes the texts as they are;
        // checking them is left to widthHeightEntered.
        if (button != a.cancelButtonIndex()) {
            const QString wt = a.textFieldAtIndex(0) ? a.textFieldAtIndex(0)->text() : QString();
            const QString ht = a.textFieldAtIndex(1) ? a.textFieldAtIndex(1)->text() : QString();
            self->widthHeightEntered(wt, ht);
        }
        self->m_alert.reset();
    });
    alert->show();
    for (int i = 0; i < 2; ++i)
        if (QLineEdit* field = alert->textFieldAtIndex(i))
            field->selectAll();
#endif
}

void ImageEditorViewController::widthHeightEntered(const QString& widthText, const QString& heightText)
{
#ifndef INKORA_EXTENSION
    if (!m_overlay || !m_container)
        return;
    const QSizeF size = imageSize();
    const QSizeF bounds = m_container->boundsSize();
    if (!usableSize(size) || !usableSize(bounds))
        return;
    // Only finite numbers above 0 are taken; anything else reads as 0, as a
    // non-number does, and leaves an empty rectangle.
    const double w = typedSide(widthText).value_or(0);
    const double h = typedSide(heightText).value_or(0);
    QRectF r = m_overlay->cropRect();
    // Pixels are turned into screen units: for a picture 4000 wide in bounds 400 wide, a typed
    // 1000 gives 400 / 4000 * 1000 = 100. The top left corner of the box stays in place.
    r.setWidth(bounds.width() / size.width() * w);
    r.setHeight(bounds.height() / size.height() * h);
    m_overlay->setCropRect(r);
#endif
}

// Starts the final render once. The flag is not cleared in these methods, so further taps while
// the HUD is up have no effect.
void ImageEditorViewController::doneTapped()
{
    if (m_finishing)
        return;
    m_finishing = true;
    m_hud = ProgressHudExtension::showHUDAnimated(true);
    // A strong reference on purpose, unlike the QPointer in the button handlers: the edit has to
    // finish even if the screen is released during the delay. The delay gives the HUD time to
    // appear before the render occupies the main thread.
    auto keep = std::static_pointer_cast<ImageEditorViewController>(shared_from_this());
    platform::Dispatch::mainAfter(0.1, [keep] { keep->finishEditWithHUD(); });
}

void ImageEditorViewController::finishEditWithHUD()
{
    // An empty rectangle means no crop. It also remains when the box does not touch the picture at
    // all.
    m_cropRect = QRectF();
    if (m_overlay && m_container) {
        const QRectF overlay = m_overlay->cropRect();
        const QRectF frame = m_container->frameRect();
        // A box around the whole picture is treated as no crop, so rounding in the conversion
        // cannot shave off an edge pixel.
        if (overlay.contains(frame))
            m_cropRect = QRectF();
        else if (overlay.intersects(frame))
            m_cropRect = adjustCropRectFromOverlay();
    }
    bool rendered = false;
    // Called after m_cropRect is set, so the block can use it. Returning true means the block has
    // produced the result; on false the standard render below still runs if there is an image.
    if (m_customEditBlock)
        rendered = m_customEditBlock(*this);
    if (!rendered && m_image) {
        // Without the resize option the lower limit is a single pixel, so a small crop is not
        // enlarged. The upper limit applies in both cases.
        const QSizeF min = (m_options & ImagePickOptionResize) ? minImageSize() : QSizeF(1, 1);
        if (auto result = Helpers::editImage(m_image, m_flipHorizontal, m_flipVertical, m_rotateDegrees, m_cropRect,
                                             min, maxImageSize(), QSizeF(0, 0), false))
            m_image = result;
    }
    // Dropped right after use to free whatever the block captured.
    m_customEditBlock = nullptr;
    auto keep = std::static_pointer_cast<ImageEditorViewController>(shared_from_this());
    closeEditor([keep] {
        // The block is moved out and the member cleared before the call, so it runs at most once,
        // even if it leads back into the editor. It is called after the screen's removal and can
        // read the result from the editor it is given.
        if (auto block = std::move(keep->m_editedBlock)) {
            keep->m_editedBlock = nullptr;
            block(*keep);
        }
        keep->BaseViewController::doneTapped();
        if (keep->m_hud)
            keep->m_hud->hide(true);
    });
}

// The edited block is not called here, so the caller gets no result from this path.
void ImageEditorViewController::cancelTapped()
{
    BaseViewController::cancelTapped();
    PopupManager::sharedInstance().dismissPopover(m_aspectList.get(), false);
    closeEditor({});
}

// Takes down the navigation wrapper that presentEditor added, or the editor itself when it has
// none.
void ImageEditorViewController::closeEditor(std::function<void()> after)
{
    platform::ViewController* top = navigationController();
    if (!top)
        top = this;
    // If the overlay controller reports that it removed nothing, the follow-up is run here;
    // otherwise the result would never reach the caller and the HUD would stay up.
    if (!OverlayController::sharedInstance().removeOverlayViewController(top, true, after) && after)
        after();
}

} // namespace inkora
