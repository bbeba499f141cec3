/*
 * Keeps a main screen and a side panel in one root view and slides the panel in and out at the
 * right edge. m_showing and m_sideWidth determine the target frames of both; updateFrames applies
 * them at once, animateFrames moves towards them. The constructor builds the whole view tree. A
 * launch picture can cover it until the first appearance, then fades and is deleted. Theme changes
 * arrive as notifications and refresh the bars.
 */
#include "ui/RootViewController.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/Animation.h"
#include "settings/Theme.h"
#include "base/DeviceHardware.h"
#include "ui/OverlayController.h"
#include "ui/TransparentViews.h"
#include "ui/ViewControllerExtensions.h"

#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include <algorithm>

namespace inkora {

namespace {
// Does not own the controller: it turns null when the controller is destroyed, and a newly
// constructed one replaces it.
QPointer<RootViewController> g_shared;

// The launch picture. It paints itself scaled to its frame at its own opacity: while
// it fades it grows to several times the window, and a scaled copy of the whole
// picture or an opacity effect's off-screen copy of the whole label would take
// hundreds of megabytes for the few frames of the fade; only the visible part is
// drawn this way.
class SplashLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setOpacity(double opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QPixmap shown = pixmap();
        // A picture that failed to load leaves a null pixmap, and the label then draws nothing.
        if (shown.isNull() || m_opacity <= 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(m_opacity);
        p.drawPixmap(contentsRect(), shown);
    }

private:
    double m_opacity = 1;
};

// Gives a at t = 0 and b at t = 1; x going from 1000 to 680 is 840 at t = 0.5.
QRectF lerp(const QRectF& a, const QRectF& b, double t)
{
    return QRectF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t,
                  a.width() + (b.width() - a.width()) * t, a.height() + (b.height() - a.height()) * t);
}
} // namespace

RootViewController* RootViewController::sharedInstance()
{
    return g_shared.data();
}

RootViewController::RootViewController() : RootViewController({}, true, true) {}

RootViewController::RootViewController(MainViewControllerBlock block, bool disableSplash, bool disableSplashZoom)
    : m_disableSplash(disableSplash), m_disableSplashZoom(disableSplashZoom)
{
    // Set before the views are built, so the caller's block can already reach this controller
    // through sharedInstance.
    g_shared = this;
    createViewsWithBlock(block);
}

RootViewController::~RootViewController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void RootViewController::loadView()
{
    auto* v = new QWidget;
    // A plain child widget does not paint its palette's window colour unless this is on.
    v->setAutoFillBackground(true);
    QPalette p = v->palette();
    p.setColor(QPalette::Window, QColor::fromRgbF(2.0 / 3, 2.0 / 3, 2.0 / 3)); // light grey
    v->setPalette(p);
    setView(v);
}

void RootViewController::createViewsWithBlock(const MainViewControllerBlock& block)
{
    // The block gets a controller whose navigation and side members are still empty, so it must
    // not use them. If it is absent or returns null, an empty scroll screen takes its place.
    m_main = block ? block(*this) : nullptr;
    if (!m_main)
        m_main = ViewController::create<ScrollViewController>();
    m_mainNav = ViewController::create<platform::NavigationController>(
        m_main, [] { return new NoExtraHitTestNavigationBar; });
    m_side = ViewController::create<SideViewController>();
    m_sideNav = ViewController::create<platform::NavigationController>();

    addChildViewController(m_mainNav);
    addChildViewController(m_side);
    m_mainNav->setToolbarHidden(false, false);
    m_mainNav->setNavigationBarHidden(false, false);
    // The side navigation belongs to the side controller, not to the root, which matches the
    // views: its view fills m_sideView.
    m_side->addChildViewController(m_sideNav);

    QWidget* root = view();
    m_mainView = m_mainNav->view();
    m_sideView = m_side->view();
    m_sideNav->view()->setParent(m_sideView);
    // setParent hides a widget, so the reparented views need an explicit show.
    m_sideNav->view()->show();
    m_mainView->setParent(root);
    m_sideView->setParent(root);
    m_mainView->show();
    m_sideView->show();
    // The panel lies above the main view because, when not docked, it slides over it.
    m_sideView->raise();
    applyShadow();
    createImageView();
    // Comes last, as it needs both views and also sizes the launch picture.
    updateFrames();
}

void RootViewController::applyShadow()
{
    if (!m_sideView)
        return;
    // The effect is created once and then adjusted, so this can be called again whenever
    // m_shadowOpacity changes.
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(m_sideView->graphicsEffect());
    if (!shadow) {
        shadow = new QGraphicsDropShadowEffect(m_sideView);
        m_sideView->setGraphicsEffect(shadow);
    }
    const bool pad = DeviceHardware::isIPad();
    // The negative offset throws the shadow to the left, onto the main view, since the panel
    // stands at the right edge.
    shadow->setOffset(pad ? -2 : -1, 0);
    shadow->setBlurRadius(pad ? 2 : 1);
    QColor grey = Qt::gray;
    grey.setAlphaF(m_shadowOpacity);
    shadow->setColor(grey);
}

QString RootViewController::splashImageName() const
{
    const QWidget* v = viewIfLoaded();
    // Uses the view only if it is loaded; without one, or with a square one, the portrait picture
    // is chosen.
    const bool landscape = v && v->width() > v->height();
    if (DeviceHardware::isPhone5_5Inch())
        return landscape ? QStringLiteral("Default-Landscape-736h@3x.png") : QStringLiteral("Default-Portrait-736h@3x.png");
    if (DeviceHardware::isPhone4_7Inch())
        return landscape ? QStringLiteral("Default-Landscape-667h@2x.png") : QStringLiteral("Default-Portrait-667h@2x.png");
    if (DeviceHardware::isPhone4Inch())
        return QStringLiteral("Default-568h@2x.png");
    // Reached only by phones that none of the sizes above matched, so this test has to follow
    // them.
    if (DeviceHardware::isPhone())
        return QStringLiteral("Default.png");
    return landscape ? QStringLiteral("Default-Landscape.png") : QStringLiteral("Default-Portrait.png");
}

void RootViewController::createImageView()
{
#ifndef INKORA_EXTENSION
    // m_imageView stays null, and removeSplashScreen then only marks the start as done.
    if (m_disableSplash)
        return;
    QWidget* root = view();
    auto* label = new SplashLabel(root);
    const QString path = platform::Paths::join(platform::Paths::resources(), splashImageName());
    QPixmap pixmap;
    if (QFile::exists(path))
        pixmap.load(path);
    label->setPixmap(pixmap);
    label->setScaledContents(true);
    label->setGeometry(root->rect());
    label->show();
    label->raise();
    // removeSplashScreen casts this pointer back to SplashLabel, so no other kind of label may be
    // stored here.
    m_imageView = label;
#endif
}

// Decides whether an open panel takes room from the main view or covers it. A 4 inch phone docks
// it only in landscape.
bool RootViewController::useAttachedSideView() const
{
    if (DeviceHardware::isIPad())
        return true;
    const QWidget* v = viewIfLoaded();
    return v && v->width() > v->height() && DeviceHardware::isPhone4Inch();
}

QRectF RootViewController::targetSideFrame() const
{
    const QWidget* v = viewIfLoaded();
    const double w = v ? v->width() : 0, h = v ? v->height() : 0;
    if (m_showing)
        return QRectF(w - m_sideWidth, 0, m_sideWidth, h);
    // Hidden means just past the right edge. In a view 1024 wide with a panel of 320, x is 704
    // when shown and 1024 when hidden.
    return QRectF(w, 0, m_sideWidth, h);
}

QRectF RootViewController::targetMainFrame() const
{
    const QWidget* v = viewIfLoaded();
    const double w = v ? v->width() : 0, h = v ? v->height() : 0;
    double mainWidth = w;
    // Only a docked panel narrows the main view, from 1024 to 704 with a panel of 320. Otherwise
    // the main view keeps its full width underneath.
    if (m_showing && useAttachedSideView())
        mainWidth = w - m_sideWidth;
    return QRectF(0, 0, mainWidth, h);
}

void RootViewController::updateFrames()
{
    if (!m_sideView || !m_mainView)
        return;
    const QWidget* v = view();
    if (useAttachedSideView()) {
        m_sideWidth = kDockedSideWidth;
    } else {
        const QSizeF screen = platform::DeviceProfile::current().screenBounds;
        const double longer = std::max(screen.width(), screen.height());
        const double shorter = std::min(screen.width(), screen.height());
        // An undocked panel is as wide as the screen in the view's orientation: on a 375 by 667
        // screen it is 375 in portrait and 667 in landscape.
        m_sideWidth = v->width() > v->height() ? longer : shorter;
    }
    // m_sideWidth must be settled by now, because both target frames are computed from it.
    m_sideView->setGeometry(targetSideFrame().toRect());
    m_mainView->setGeometry(targetMainFrame().toRect());
    if (m_sideNav && m_sideNav->viewIfLoaded())
        m_sideNav->view()->setGeometry(m_sideView->rect());
    if (m_imageView)
        m_imageView->setGeometry(view()->rect());
}

void RootViewController::animateFrames(Completion completion)
{
    // The start frames are fixed here, but the targets are computed anew at each step, so a window
    // resized during the slide still ends up right.
    const QRectF sideFrom = m_sideView->geometry(), mainFrom = m_mainView->geometry();
    QPointer<RootViewController> self(this);
    platform::Animation::animateValue(
        kPanelAnimationDuration, 0, 1,
        [self, sideFrom, mainFrom](double t) {
            if (!self || !self->m_sideView || !self->m_mainView)
                return;
            self->m_sideView->setGeometry(lerp(sideFrom, self->targetSideFrame(), t).toRect());
            self->m_mainView->setGeometry(lerp(mainFrom, self->targetMainFrame(), t).toRect());
        },
        [self, completion](bool) {
            // Sets the exact final frames and fits the side navigation to the panel, which the
            // steps above do not do. The completion runs even if the controller has been deleted
            // meanwhile.
            if (self)
                self->updateFrames();
            if (completion)
                completion();
        },
        platform::Animation::Curve::EaseOut);
}

void RootViewController::showSideViewController(const platform::ViewController::Ptr& vc, bool animated,
                                                Completion completion)
{
    // The change of screens is animated only in a panel that is already open; otherwise the slide
    // itself brings the new screen in. A null controller keeps the current one.
    if (vc)
        m_sideNav->setViewControllers({vc}, animated && m_showing);
    showSideViewControllerAnimated(animated, std::move(completion));
}

void RootViewController::showSideViewControllerAnimated(bool animated, Completion completion)
{
    if (m_showing) {
        // Already open: there is nothing to move, but the caller still gets its completion, before
        // this method returns.
        if (completion)
            completion();
        return;
    }
    // Must change before the frames are set or animated, since the target frames read it.
    m_showing = true;
    m_shadowOpacity = 0.6;
    applyShadow();
    if (animated && m_sideView && m_mainView) {
        animateFrames(std::move(completion));
    } else {
        updateFrames();
        if (completion)
            completion();
    }
}

void RootViewController::hideSideViewControllerAnimated(bool animated, Completion completion)
{
    if (!m_showing) {
        if (completion)
            completion();
        return;
    }
    // Done before the panel moves, so that text entry does not go on in a field out of sight.
    if (auto* top = m_sideNav->topViewController())
        ViewControllerExtensions::dismissKeyboard(*top);
    m_showing = false;
    // Without this the shadow of the hidden panel would still show along the right edge.
    m_shadowOpacity = 0;
    applyShadow();
    if (animated && m_sideView && m_mainView) {
        animateFrames(std::move(completion));
    } else {
        updateFrames();
        if (completion)
            completion();
    }
}

void RootViewController::toggleSideViewControllerAnimated(bool animated, Completion completion)
{
    // m_showing changes at the start of a slide, so a toggle in the middle of one turns it back.
    if (m_showing)
        hideSideViewControllerAnimated(animated, std::move(completion));
    else
        showSideViewControllerAnimated(animated, std::move(completion));
}

void RootViewController::setMainViewController(std::shared_ptr<ScrollViewController> vc)
{
    m_main = std::move(vc);
    if (m_main)
        m_mainNav->setViewControllers({m_main});
    else
        m_mainNav->setViewControllers({});
}

void RootViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // A view can appear many times; the flags keep the observer from being registered twice.
    if (!m_started && !m_observing) {
        m_observing = true;
        QPointer<RootViewController> self(this);
        platform::NotificationCenter::defaultCenter().addObserver(
            kNotificationAppThemeChanged, this, [self](const auto&) {
                if (self)
                    self->themeChanged();
            });
    }
    // Passed on here and not in the constructor, because shared_from_this needs an owning
    // shared_ptr, which does not exist during construction.
    OverlayController::sharedInstance().setRootViewController(shared_from_this());
}

void RootViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    removeSplashScreen();
}

void RootViewController::viewDidLayoutSubviews()
{
    ViewController::viewDidLayoutSubviews();
    m_topOffset = 0; // a desktop window has no status bar above the screens
    OverlayController::sharedInstance().setTopOffset(m_topOffset);
    // Layout also runs when the window changes size, and this keeps the panel at the right edge.
    updateFrames();
}

void RootViewController::removeSplashScreen()
{
    if (m_started)
        return;
    // Later appearances return above, so the fade is started only once.
    m_started = true;
    updateFrames();
    if (!m_imageView)
        return;
    QPointer<RootViewController> self(this);
    platform::Dispatch::mainAfter(kSplashDelay, [self] {
        if (!self || !self->m_imageView)
            return;
        QLabel* label = self->m_imageView;
        // A raw pointer to the same label as the guard below; the steps use it only after testing
        // the guard.
        auto* fade = static_cast<SplashLabel*>(label);
        const QRectF from = label->geometry();
        const bool zoom = !self->m_disableSplashZoom;
        QPointer<QLabel> guard(label);
        platform::Animation::animateValue(
            kSplashDuration, 0, 1,
            [guard, fade, from, zoom](double t) {
                if (!guard)
                    return;
                fade->setOpacity(1 - t);
                if (zoom) {
                    // Grows the picture about its centre. With a scale of 3, s is 2 at t = 0.5,
                    // and a 1000 by 700 frame becomes 2000 by 1400 at -500, -350.
                    const double s = 1 + (kSplashScale - 1) * t;
                    QRectF r(0, 0, from.width() * s, from.height() * s);
                    r.moveCenter(from.center());
                    guard->setGeometry(r.toRect());
                }
            },
            [self, guard](bool) {
                // The label is deleted even if the controller went first; the member is cleared
                // only while the controller lives.
                if (guard)
                    guard->deleteLater();
                if (self)
                    self->m_imageView = nullptr;
            },
            platform::Animation::Curve::EaseOut);
    });
}

void RootViewController::themeChanged()
{
    // Both navigation controllers have bars that already exist, so they are told to take up the
    // new appearance.
    for (const auto& nav : {m_mainNav, m_sideNav}) {
        if (!nav)
            continue;
        nav->navigationBar()->updateFromAppearanceProxy();
        nav->toolbar()->updateFromAppearanceProxy();
    }
}

} // namespace inkora
