#include "canvas/SketchbookViewController.h"

#ifndef INKORA_EXTENSION

#include "canvas/SketchbookPageViewController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "settings/Theme.h"
#include "ui/DeviceHardware.h"
#include "ui/FreeFunctions.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <cmath>

namespace inkora {

using platform::ViewController;

namespace {

// The leaf being turned, drawn over the pages: the spread beneath, then the turning
// half folding about the spine (the leaving face first, then the arriving one).
class PageTurnOverlay : public QWidget {
public:
    explicit PageTurnOverlay(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    QImage below;        // the spread as it is once the turn is done
    QImage leaving;      // the face that folds away
    QImage arriving;     // the face that unfolds
    QImage oldSpread;    // the spread as it was
    bool forward = true;
    bool twoPages = true;
    double t = 0;

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const double w = width(), h = height();
        const double spine = twoPages ? w / 2 : 0;
        const double half = twoPages ? w / 2 : w;
        // Beneath: the new spread; the half the arriving face will cover keeps the old
        // page until the fold passes over it.
        p.drawImage(QRectF(0, 0, w, h), below);
        if (twoPages) {
            const QRectF coveredOld = forward ? QRectF(0, 0, spine, h) : QRectF(spine, 0, half, h);
            p.drawImage(coveredOld, oldSpread, QRectF(coveredOld.x() * oldSpread.width() / w, 0,
                                                      coveredOld.width() * oldSpread.width() / w, oldSpread.height()));
        } else if (!forward) {
            p.drawImage(QRectF(0, 0, w, h), oldSpread);
        }
        // The fold: 0 … 0.5 the leaving face narrows to the spine, 0.5 … 1 the arriving
        // face widens from it on the other side.
        const bool first = t < 0.5;
        const double k = first ? 1 - t * 2 : (t - 0.5) * 2;
        const double leafWidth = half * k;
        QRectF leaf;
        const QImage& face = first ? leaving : arriving;
        const bool onRight = twoPages ? (forward == first) : true;
        if (twoPages)
            leaf = onRight ? QRectF(spine, 0, leafWidth, h) : QRectF(spine - leafWidth, 0, leafWidth, h);
        else
            leaf = QRectF(0, 0, leafWidth, h);
        if (!twoPages && !forward && first)
            return; // a single page turned back only unfolds
        if (leafWidth > 0.5 && !face.isNull()) {
            p.drawImage(leaf, face);
            // Shade the leaf as it stands up, and a soft shadow beside it.
            p.fillRect(leaf, QColor(0, 0, 0, int(90 * (1 - k))));
            QLinearGradient g(onRight ? leaf.right() : leaf.left(), 0, onRight ? leaf.right() + 24 : leaf.left() - 24, 0);
            g.setColorAt(0, QColor(0, 0, 0, int(80 * (1 - k * 0.5))));
            g.setColorAt(1, QColor(0, 0, 0, 0));
            p.fillRect(onRight ? QRectF(leaf.right(), 0, 24, h) : QRectF(leaf.left() - 24, 0, 24, h), g);
        }
    }
};

// A folded page corner that turns a leaf when clicked.
class PageCornerButton : public QAbstractButton {
public:
    PageCornerButton(bool right, QWidget* parent) : QAbstractButton(parent), m_right(right)
    {
        setCursor(Qt::PointingHandCursor);
        setToolTip(right ? QStringLiteral("Next page") : QStringLiteral("Previous page"));
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double w = width(), h = height();
        QPainterPath fold;
        if (m_right) {
            fold.moveTo(w, h * 0.35);
            fold.lineTo(w * 0.35, h);
            fold.lineTo(w * 0.35, h * 0.35);
        } else {
            fold.moveTo(0, h * 0.35);
            fold.lineTo(w * 0.65, h);
            fold.lineTo(w * 0.65, h * 0.35);
        }
        fold.closeSubpath();
        p.setPen(QPen(QColor(0, 0, 0, 60), 1));
        p.setBrush(isDown() ? QColor(225, 220, 205) : QColor(245, 242, 232));
        p.drawPath(fold);
    }

private:
    bool m_right;
};

// The close button: its title on the stretched button picture (caps of 8 points).
class SketchbookCloseButton : public QAbstractButton {
public:
    explicit SketchbookCloseButton(QWidget* parent) : QAbstractButton(parent) {}
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        return QSize(fm.horizontalAdvance(text()) + 16, std::max(fm.height() + 8, 16));
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (const platform::ImagePtr image = KRIMG(QStringLiteral("button_stretch.png"))) {
            const QImage src = image->uprightQImage();
            const int c = 8; // caps, in the picture's points
            const double s = image->scale();
            const int sc = int(c * s);
            const int sw = src.width(), sh = src.height();
            const int w = width(), h = height();
            auto part = [&](QRect dst, QRect from) { p.drawImage(dst, src, from); };
            part(QRect(0, 0, c, c), QRect(0, 0, sc, sc));
            part(QRect(c, 0, w - 2 * c, c), QRect(sc, 0, sw - 2 * sc, sc));
            part(QRect(w - c, 0, c, c), QRect(sw - sc, 0, sc, sc));
            part(QRect(0, c, c, h - 2 * c), QRect(0, sc, sc, sh - 2 * sc));
            part(QRect(c, c, w - 2 * c, h - 2 * c), QRect(sc, sc, sw - 2 * sc, sh - 2 * sc));
            part(QRect(w - c, c, c, h - 2 * c), QRect(sw - sc, sc, sc, sh - 2 * sc));
            part(QRect(0, h - c, c, c), QRect(0, sh - sc, sc, sc));
            part(QRect(c, h - c, w - 2 * c, c), QRect(sc, sh - sc, sw - 2 * sc, sc));
            part(QRect(w - c, h - c, c, c), QRect(sw - sc, sh - sc, sc, sc));
        }
        if (isDown()) // shows the touch while held
            p.fillRect(rect().adjusted(3, 3, -3, -3), QColor(255, 255, 255, 90));
        p.setFont(font());
        p.setPen(Qt::black);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

QImage grabPage(const ViewController::Ptr& page, const QSize& size)
{
    if (!page)
        return {};
    QWidget* v = page->view();
    if (v->size() != size)
        v->resize(size);
    return v->grab().toImage();
}

} // namespace

// ---------------------------------------------------------------------------------
// PageViewController

PageViewController::PageViewController(PageSpineLocation spine) : m_spine(spine) {}

PageViewController::~PageViewController()
{
    m_animation.stop(false);
}

void PageViewController::loadView()
{
    auto* v = new QWidget;
    v->setFocusPolicy(Qt::StrongFocus);
    setView(v);
    v->installEventFilter(this);
    m_forwardCorner = new PageCornerButton(true, v);
    m_backwardCorner = new PageCornerButton(false, v);
    QPointer<PageViewController> self(this);
    connect(m_forwardCorner, &QAbstractButton::clicked, this, [self] {
        if (self)
            self->turnForward(true);
    });
    connect(m_backwardCorner, &QAbstractButton::clicked, this, [self] {
        if (self)
            self->turnBackward(true);
    });
}

void PageViewController::setSpineLocation(PageSpineLocation spine)
{
    m_spine = spine;
    layoutPages();
}

void PageViewController::setViewControllers(const QList<Ptr>& pages, PageNavigationDirection, bool animated,
                                            std::function<void(bool)> completion)
{
    Q_UNUSED(animated); // a new set of pages simply replaces the old one
    installPages(pages);
    if (completion)
        completion(true);
}

void PageViewController::installPages(const QList<Ptr>& pages)
{
    QWidget* host = view();
    const bool onShow = appearanceState() == AppearanceState::Appeared ||
        appearanceState() == AppearanceState::Appearing;
    const QList<Ptr> old = m_pages;
    for (const Ptr& page : old) {
        if (pages.contains(page))
            continue;
        if (onShow) {
            page->beginAppearanceTransition(false, false);
            page->endAppearanceTransition();
        }
        if (page->viewIfLoaded()) {
            page->viewIfLoaded()->hide();
            page->viewIfLoaded()->setParent(nullptr);
        }
        page->removeFromParentViewController();
    }
    m_pages = pages;
    for (const Ptr& page : pages) {
        const bool isNew = !old.contains(page);
        addChildViewController(page);
        QWidget* v = page->view();
        v->setParent(host);
        v->show();
        if (isNew && onShow) {
            page->beginAppearanceTransition(true, false);
            page->endAppearanceTransition();
        }
    }
    layoutPages();
}

void PageViewController::layoutPages()
{
    QWidget* host = viewIfLoaded();
    if (!host)
        return;
    const int w = host->width(), h = host->height();
    const int n = pagesPerSpread();
    for (int i = 0; i < m_pages.size(); ++i) {
        QWidget* v = m_pages[i]->view();
        if (n == 2 && m_pages.size() >= 2)
            v->setGeometry(i == 0 ? QRect(0, 0, w / 2, h) : QRect(w / 2, 0, w - w / 2, h));
        else
            v->setGeometry(0, 0, w, h);
    }
    if (m_overlay)
        m_overlay->setGeometry(host->rect());
    updateCorners();
}

void PageViewController::updateCorners()
{
    QWidget* host = viewIfLoaded();
    if (!host || !m_forwardCorner || !m_backwardCorner)
        return;
    const int side = 40;
    m_forwardCorner->setGeometry(host->width() - side, host->height() - side, side, side);
    m_backwardCorner->setGeometry(0, host->height() - side, side, side);
    m_forwardCorner->raise();
    m_backwardCorner->raise();
    m_forwardCorner->setVisible(!m_turning);
    m_backwardCorner->setVisible(!m_turning);
}

bool PageViewController::turnForward(bool animated)
{
    return turn(true, animated);
}

bool PageViewController::turnBackward(bool animated)
{
    return turn(false, animated);
}

bool PageViewController::turn(bool forward, bool animated)
{
    if (m_turning || !m_dataSource || m_pages.isEmpty())
        return false;
    const int n = pagesPerSpread();
    QList<Ptr> next;
    if (forward) {
        Ptr a = m_dataSource->viewControllerAfter(*this, *m_pages.last());
        if (!a)
            return false;
        next.append(a);
        if (n == 2) {
            Ptr b = m_dataSource->viewControllerAfter(*this, *a);
            if (!b)
                return false;
            next.append(b);
        }
    } else {
        Ptr a = m_dataSource->viewControllerBefore(*this, *m_pages.first());
        if (!a)
            return false;
        next.prepend(a);
        if (n == 2) {
            Ptr b = m_dataSource->viewControllerBefore(*this, *a);
            if (!b)
                return false;
            next.prepend(b);
        }
    }
    if (m_delegate)
        m_delegate->willTransitionToViewControllers(*this, next);
    const QList<Ptr> previous = m_pages;
    QWidget* host = view();
    const bool canAnimate = animated && !platform::Animation::isImmediate() && host->width() > 0 && host->height() > 0;
    QImage oldSpread = canAnimate ? host->grab().toImage() : QImage();
    QImage leaving, arriving;
    if (canAnimate) {
        const QSize pageSize = n == 2 ? QSize(host->width() / 2, host->height()) : host->size();
        leaving = grabPage(forward ? previous.last() : previous.first(), pageSize);
    }
    installPages(next);
    if (!canAnimate) {
        if (m_delegate)
            m_delegate->didFinishAnimating(*this, true, previous, true);
        return true;
    }
    // Hide the corners so that they stay out of the grabbed spread.
    m_forwardCorner->hide();
    m_backwardCorner->hide();
    const QImage below = host->grab().toImage();
    const QSize pageSize = n == 2 ? QSize(host->width() / 2, host->height()) : host->size();
    arriving = n == 2 ? grabPage(forward ? next.first() : next.last(), pageSize) : QImage();
    if (n == 1)
        arriving = forward ? QImage() : grabPage(next.first(), pageSize);
    if (n == 1 && forward) {
        // A single page: the old page folds away to the spine at the left edge.
        arriving = QImage();
    }
    auto* overlay = new PageTurnOverlay(host);
    overlay->below = below;
    overlay->oldSpread = oldSpread;
    overlay->leaving = n == 1 && !forward ? QImage() : leaving;
    overlay->arriving = arriving;
    overlay->forward = forward;
    overlay->twoPages = n == 2;
    overlay->setGeometry(host->rect());
    overlay->show();
    overlay->raise();
    m_overlay = overlay;
    m_turning = true;
    updateCorners();
    QPointer<PageViewController> self(this);
    QPointer<PageTurnOverlay> weakOverlay(overlay);
    m_animation = platform::Animation::animateValue(
        kTurnDuration, 0, 1,
        [weakOverlay](double t) {
            if (weakOverlay) {
                weakOverlay->t = t;
                weakOverlay->update();
            }
        },
        [self, weakOverlay, previous](bool finished) {
            if (weakOverlay)
                weakOverlay->deleteLater();
            if (!self)
                return;
            self->m_turning = false;
            self->updateCorners();
            if (self->m_delegate)
                self->m_delegate->didFinishAnimating(*self, finished, previous, true);
        },
        platform::Animation::Curve::EaseInOut);
    return true;
}

bool PageViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewIfLoaded()) {
        switch (event->type()) {
        case QEvent::Resize:
            layoutPages();
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Right || key->key() == Qt::Key_PageDown)
                return turnForward(true) || true;
            if (key->key() == Qt::Key_Left || key->key() == Qt::Key_PageUp)
                return turnBackward(true) || true;
            break;
        }
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            const QPoint d = wheel->angleDelta();
            m_wheel += std::abs(d.x()) > std::abs(d.y()) ? -d.x() : -d.y();
            if (m_wheel >= 120) {
                m_wheel = 0;
                turnForward(true);
            } else if (m_wheel <= -120) {
                m_wheel = 0;
                turnBackward(true);
            }
            return true;
        }
        default:
            break;
        }
    }
    return ViewController::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------
// SketchbookViewController

SketchbookViewController::SketchbookViewController() = default;

SketchbookViewController::~SketchbookViewController() = default;

int SketchbookViewController::rowsPerPage()
{
    return DeviceHardware::isIPad() ? 3 : 2;
}

int SketchbookViewController::columnsPerPage()
{
    return DeviceHardware::isIPad() ? 2 : 1;
}

int SketchbookViewController::lastPageIndexFor(int entries, int entriesPerPage)
{
    if (entriesPerPage <= 0)
        return 1;
    const int pages = int(std::ceil(double(entries) / double(entriesPerPage)));
    int index = std::max(pages - 1, 1);
    if (index % 2 == 0)
        ++index;
    return index;
}

void SketchbookViewController::firstWillAppear()
{
    BaseViewController::firstWillAppear();
    start();
}

int SketchbookViewController::currentOrientation() const
{
    QWidget* v = viewIfLoaded();
    return v && v->width() > v->height() ? 4 : 1;
}

PageSpineLocation SketchbookViewController::getOptionsForCurrentOrientation() const
{
    QWidget* v = viewIfLoaded();
    return v && v->height() > v->width() ? PageSpineLocation::Min : PageSpineLocation::Mid;
}

PageSpineLocation SketchbookViewController::getOptionsForOrientation(int orientation)
{
    return orientation == 1 || orientation == 2 ? PageSpineLocation::Min : PageSpineLocation::Mid;
}

void SketchbookViewController::start()
{
    QWidget* root = view();
    m_lastPageIndex =
        lastPageIndexFor(int(SketchbookHelper::sharedInstance().sketches().size()), rowsPerPage() * columnsPerPage());

    m_pageViewController = ViewController::create<PageViewController>(getOptionsForCurrentOrientation());
    m_pageViewController->setDataSource(this);
    m_pageViewController->setDelegate(this);
    QWidget* pages = m_pageViewController->view();
    pages->setGeometry(root->rect());
    addChildViewController(m_pageViewController);
    pages->setParent(root);
    pages->show();

    m_orientation = currentOrientation();
    setViewControllersForOrientation(m_orientation, false);

    // The close button, on top of the pages.
    auto* button = new SketchbookCloseButton(root);
    button->setText(platform::localized(QStringLiteral("Title_Close")));
    button->setFont(GetBoldThemeFontOfSize(14));
    QPointer<SketchbookViewController> self(this);
    connect(button, &QAbstractButton::clicked, this, [self] {
        if (self)
            self->closeTapped();
    });
    m_closeButton = button;
    placeCloseButton();
    button->show();
    button->raise();
    root->installEventFilter(this);
}

void SketchbookViewController::placeCloseButton()
{
    QWidget* root = viewIfLoaded();
    if (!root || !m_closeButton)
        return;
    const int m = DeviceHardware::isIPad() ? 10 : 5;
    const QSize fit = m_closeButton->sizeHint();
    const QSize size(fit.width() + 2 * m, fit.height() + 2 * m);
    // Flexible left margin: it keeps to the top right corner.
    m_closeButton->setGeometry(root->width() - size.width() - m, m, size.width(), size.height());
}

std::shared_ptr<SketchbookPageViewController> SketchbookViewController::newViewControllerAtIndex(int index)
{
    auto page = ViewController::create<SketchbookPageViewController>();
    page->setRows(rowsPerPage());
    page->setColumns(columnsPerPage());
    page->setOffset(index * page->rows() * page->columns());
    page->setPageIndex(index);
    page->setSketchbookViewController(this);
    QWidget* v = view();
    const bool landscape = v->width() > v->height();
    addImageNamed(landscape && index % 2 == 0 ? QStringLiteral("book_background_left.jpg")
                                              : QStringLiteral("book_background_right.jpg"),
                  *page);
    if (m_pageViewController)
        m_pageViewController->setDoubleSided(landscape);
    return page;
}

namespace {

// The paper behind a page, scaled to fill.
class PaperView : public QWidget {
public:
    PaperView(platform::ImagePtr image, QWidget* parent) : QWidget(parent), m_image(std::move(image))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!m_image)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(rect()), m_image->uprightQImage());
    }
    platform::ImagePtr m_image;
};

class FillParent : public QObject {
public:
    FillParent(QWidget* child) : QObject(child), m_child(child) { child->parentWidget()->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Resize && o == m_child->parentWidget())
            m_child->setGeometry(m_child->parentWidget()->rect());
        return false;
    }
    QWidget* m_child;
};

} // namespace

void SketchbookViewController::addImageNamed(const QString& name, SketchbookPageViewController& page)
{
    QWidget* pageView = page.view();
    for (QObject* child : pageView->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && w->property("tag").toInt() == kPaperTag)
            delete w;
    auto* paper = new PaperView(KRIMG(name), pageView);
    paper->setProperty("tag", kPaperTag);
    paper->setObjectName(name);
    paper->setGeometry(pageView->rect());
    new FillParent(paper);
    paper->lower(); // behind every other subview
    paper->show();
}

void SketchbookViewController::setViewControllersForOrientation(int orientation, bool animated)
{
    const bool portrait = orientation == 1 || orientation == 2;
    QList<ViewController::Ptr> show;
    if (!m_current) {
        m_current = newViewControllerAtIndex(0);
        if (portrait) {
            m_previous = nullptr;
            show = {m_current};
        } else {
            m_previous = newViewControllerAtIndex(1);
            show = {m_current, m_previous};
        }
    } else if (portrait) {
        addImageNamed(QStringLiteral("book_background_right.jpg"), *m_current);
        show = {m_current};
    } else {
        const std::shared_ptr<SketchbookPageViewController> c = m_current;
        if (c->pageIndex() % 2 == 1) {
            // The page before becomes current, C the previous one.
            viewControllerBefore(*m_pageViewController, *c);
            addImageNamed(QStringLiteral("book_background_left.jpg"), *m_current);
            m_previous = c;
            addImageNamed(QStringLiteral("book_background_right.jpg"), *c);
            show = {m_current, c};
        } else {
            viewControllerAfter(*m_pageViewController, *c);
            const std::shared_ptr<SketchbookPageViewController> next = m_current;
            m_current = c;
            m_previous = next;
            addImageNamed(QStringLiteral("book_background_right.jpg"), *next);
            addImageNamed(QStringLiteral("book_background_left.jpg"), *c);
            show = {c, next};
        }
    }
    if (m_pageViewController) {
        m_pageViewController->setDoubleSided(!portrait);
        m_pageViewController->setViewControllers(show, PageNavigationDirection::Forward, animated);
    }
}

ViewController::Ptr SketchbookViewController::viewControllerBefore(PageViewController&, ViewController& page)
{
    auto* p = qobject_cast<SketchbookPageViewController*>(&page);
    if (!p || p->pageIndex() <= 0)
        return nullptr;
    auto made = newViewControllerAtIndex(p->pageIndex() - 1);
    m_previous = m_current;
    m_current = made;
    return made;
}

ViewController::Ptr SketchbookViewController::viewControllerAfter(PageViewController&, ViewController& page)
{
    auto* p = qobject_cast<SketchbookPageViewController*>(&page);
    if (!p || p->pageIndex() >= m_lastPageIndex)
        return nullptr;
    auto made = newViewControllerAtIndex(p->pageIndex() + 1);
    m_previous = m_current;
    m_current = made;
    return made;
}

void SketchbookViewController::willTransitionToViewControllers(PageViewController&, const QList<ViewController::Ptr>&)
{
    if (m_closeButton)
        m_closeButton->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void SketchbookViewController::didFinishAnimating(PageViewController&, bool, const QList<ViewController::Ptr>&, bool)
{
    if (m_closeButton)
        m_closeButton->setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

PageSpineLocation SketchbookViewController::spineLocationForInterfaceOrientation(int orientation)
{
    setViewControllersForOrientation(orientation, false);
    return getOptionsForOrientation(orientation);
}

void SketchbookViewController::closeTapped()
{
    // A page turn is running: the button takes no touches.
    if (m_closeButton && m_closeButton->testAttribute(Qt::WA_TransparentForMouseEvents))
        return;
    if (m_pageViewController && m_pageViewController->isTurning())
        return;
    if (m_dismissBlock)
        m_dismissBlock(nullptr);
}

void SketchbookViewController::dismissWithEntry(const SketchbookEntryPtr& entry)
{
    if (m_dismissBlock)
        m_dismissBlock(entry);
}

void SketchbookViewController::reloadData()
{
    if (!m_pageViewController)
        return;
    for (const ViewController::Ptr& page : m_pageViewController->viewControllers())
        if (auto* p = qobject_cast<SketchbookPageViewController*>(page.get()); p && p->gridView())
            p->gridView()->reloadData();
}

bool SketchbookViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == viewIfLoaded()) {
        if (m_pageViewController)
            m_pageViewController->view()->setGeometry(viewIfLoaded()->rect());
        placeCloseButton();
        const int orientation = currentOrientation();
        if (m_pageViewController && orientation != m_orientation && !viewIfLoaded()->size().isEmpty()) {
            m_orientation = orientation;
            m_pageViewController->setSpineLocation(spineLocationForInterfaceOrientation(orientation));
        }
    }
    return BaseViewController::eventFilter(watched, event);
}

void SketchbookViewController::willRelease()
{
    if (m_pageViewController) {
        m_pageViewController->setDataSource(nullptr);
        m_pageViewController->setDelegate(nullptr);
        m_pageViewController->removeFromParentViewController();
    }
    BaseViewController::willRelease();
}

// ---------------------------------------------------------------------------------
// UIActivitySketchbook

QString UIActivitySketchbook::activityTitle() const
{
    return platform::localized(QStringLiteral("Label_SaveToSketchbook"));
}

platform::ImagePtr UIActivitySketchbook::activityImage() const
{
    return KRIMG(QStringLiteral("activity_sketchbook.png"));
}

bool UIActivitySketchbook::canPerformWithActivityItems(const QVariantList& items) const
{
    for (const QVariant& item : items) {
        if (item.canConvert<platform::ImagePtr>() && item.value<platform::ImagePtr>())
            return true;
        if (item.metaType() == QMetaType::fromType<QImage>() && !item.value<QImage>().isNull())
            return true;
    }
    return false;
}

void UIActivitySketchbook::performActivity()
{
    std::weak_ptr<UIActivitySketchbook> weak = weak_from_this();
    platform::Dispatch::main([weak] {
        auto self = weak.lock();
        if (!self || !self->m_executionBlock)
            return;
        ExecutionBlock block = self->m_executionBlock;
        block([weak](bool completed) {
            if (auto s = weak.lock())
                s->m_executionBlock = nullptr;
            platform::Dispatch::main([weak, completed] {
                if (auto s = weak.lock())
                    if (s->activityDidFinish)
                        s->activityDidFinish(completed);
            });
        });
    });
}

} // namespace inkora

#endif // INKORA_EXTENSION
