/*
 * Shows one page or a spread of two and turns to the pages a data source supplies. Corner clicks,
 * keys and the wheel all lead to turn(), which collects the next pages, grabs pictures of the old
 * ones and installs the new ones at once. The fold is then played from those pictures on an
 * overlay above the live pages, so viewControllers() already gives the new pages while it runs.
 * m_turning refuses a second turn until the animation's completion clears it and tells the
 * delegate.
 */
#include "platform/uikit/PageViewController.h"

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
    // Mouse events pass through to the live pages beneath, which are already the new ones.
    explicit PageTurnOverlay(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    QImage below;        // the spread as it is once the turn is done
    QImage leaving;      // the face that folds away
    QImage arriving;     // the face that unfolds
    QImage oldSpread;    // the spread as it was
    bool forward = true;
    bool twoPages = true;
    // Progress of the turn from 0 to 1, written by the animation's step in turn(); the whole
    // picture is derived from it.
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
        // The source rectangle is in image pixels, which outnumber widget units on a high-density
        // screen. With w = 800 and an image 1600 wide, the right half 400 … 800 is read from 800 …
        // 1600.
        if (twoPages) {
            const QRectF coveredOld = forward ? QRectF(0, 0, spine, h) : QRectF(spine, 0, half, h);
            p.drawImage(coveredOld, oldSpread, QRectF(coveredOld.x() * oldSpread.width() / w, 0,
                                                      coveredOld.width() * oldSpread.width() / w, oldSpread.height()));
        } else if (!forward) {
            // A single page turned back lies over the old page, so the old one stays whole beneath
            // it.
            p.drawImage(QRectF(0, 0, w, h), oldSpread);
        }
        // The fold: 0 … 0.5 the leaving face narrows to the spine, 0.5 … 1 the arriving
        // face widens from it on the other side.
        const bool first = t < 0.5;
        // k is the share of the leaf's full width. With half = 400, both t = 0.25 and t = 0.75
        // give k = 0.5 and a leaf 200 wide; at t = 0.5 it is edge-on with no width.
        const double k = first ? 1 - t * 2 : (t - 0.5) * 2;
        const double leafWidth = half * k;
        QRectF leaf;
        const QImage& face = first ? leaving : arriving;
        // Forward, the leaf starts on the right and lands on the left; backward it is the reverse.
        // Comparing the direction with the phase covers the four cases.
        const bool onRight = twoPages ? (forward == first) : true;
        if (twoPages)
            leaf = onRight ? QRectF(spine, 0, leafWidth, h) : QRectF(spine - leafWidth, 0, leafWidth, h);
        else
            leaf = QRectF(0, 0, leafWidth, h);
        if (!twoPages && !forward && first)
            return; // a single page turned back only unfolds
        // A single page turned forward has no arriving face, so in the second half of the turn the
        // new page shows alone.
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
        // In the 40 by 40 box that updateCorners() gives, the right triangle has its corners at
        // (40, 14), (14, 40) and (14, 14); the left one is its mirror image.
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

// Renders a page into an image by resizing and grabbing its own view, which keeps that size until
// the next layout. A null page gives a null image, which the overlay skips as a face.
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

PageViewController::PageViewController(PageSpineLocation spine) : m_spine(spine) {}

PageViewController::~PageViewController()
{
    m_animation.stop(false);
}

void PageViewController::loadView()
{
    auto* v = new QWidget;
    // Without a focus policy the view would get no key presses, and eventFilter() could not turn
    // pages by keyboard.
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
    // Rearranges the pages already installed; their number changes only with the next turn or
    // setViewControllers().
    m_spine = spine;
    layoutPages();
}

// The direction has no effect here. The completion runs before this returns, and the delegate is
// not told, unlike after a turn.
void PageViewController::setViewControllers(const QList<Ptr>& pages, PageNavigationDirection, bool animated,
                                            std::function<void(bool)> completion)
{
    Q_UNUSED(animated); // a new set of pages simply replaces the old one
    installPages(pages);
    if (completion)
        completion(true);
}

// Swaps the child pages: those not in the new list leave first, then the new list is attached and
// laid out. Pages in both lists stay and get no appearance calls.
void PageViewController::installPages(const QList<Ptr>& pages)
{
    QWidget* host = view();
    const bool onShow = appearanceState() == AppearanceState::Appeared ||
        appearanceState() == AppearanceState::Appearing;
    const QList<Ptr> old = m_pages;
    for (const Ptr& page : old) {
        if (pages.contains(page))
            continue;
        // Pages are told of appearing or disappearing only while this controller is itself on show
        // or about to be.
        if (onShow) {
            page->beginAppearanceTransition(false, false);
            page->endAppearanceTransition();
        }
        if (page->viewIfLoaded()) {
            page->viewIfLoaded()->hide();
            // Taking the view out of the host lets the page keep it; a view left as a child would
            // be deleted with the host.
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
        // Qt hides a widget when its parent changes, so it has to be shown again.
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
        // The right page takes the rest of an odd width: 801 splits into 400 and 401, leaving no
        // gap. A lone page fills the host even with the spine in the middle.
        if (n == 2 && m_pages.size() >= 2)
            v->setGeometry(i == 0 ? QRect(0, 0, w / 2, h) : QRect(w / 2, 0, w - w / 2, h));
        else
            v->setGeometry(0, 0, w, h);
    }
    // A resize during a turn stretches the overlay too; its pictures are scaled to the new size
    // when painted.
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
    // Page views are siblings of the corners and may be stacked above them after an install, so
    // the corners are raised again.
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
    // A turn needs a data source and at least one page to ask from, and must not overlap a running
    // one.
    if (m_turning || !m_dataSource || m_pages.isEmpty())
        return false;
    const int n = pagesPerSpread();
    QList<Ptr> next;
    if (forward) {
        Ptr a = m_dataSource->viewControllerAfter(*this, *m_pages.last());
        if (!a)
            return false;
        next.append(a);
        // A spread turns only as a pair. With pages 3 and 4 showing and 5 the last, 5 is found but
        // nothing follows it, so the turn is refused with nothing changed.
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
        // Prepending keeps reading order: going back from 3 and 4 finds 2 first, then 1, and gives
        // the list 1, 2.
        next.prepend(a);
        if (n == 2) {
            Ptr b = m_dataSource->viewControllerBefore(*this, *a);
            if (!b)
                return false;
            next.prepend(b);
        }
    }
    // Told after the last possible refusal and before the pages change, so an announced turn goes
    // ahead.
    if (m_delegate)
        m_delegate->willTransitionToViewControllers(*this, next);
    const QList<Ptr> previous = m_pages;
    QWidget* host = view();
    const bool canAnimate = animated && !platform::Animation::isImmediate() && host->width() > 0 && host->height() > 0;
    // The old spread and the leaving face must be grabbed before installPages(), which takes the
    // old pages out of the host.
    QImage oldSpread = canAnimate ? host->grab().toImage() : QImage();
    QImage leaving, arriving;
    if (canAnimate) {
        const QSize pageSize = n == 2 ? QSize(host->width() / 2, host->height()) : host->size();
        leaving = grabPage(forward ? previous.last() : previous.first(), pageSize);
    }
    installPages(next);
    if (!canAnimate) {
        // Without animation the delegate hears of the finish before this call returns.
        if (m_delegate)
            m_delegate->didFinishAnimating(*this, true, previous, true);
        return true;
    }
    // Hide the corners so that they stay out of the grabbed spread.
    m_forwardCorner->hide();
    m_backwardCorner->hide();
    const QImage below = host->grab().toImage();
    const QSize pageSize = n == 2 ? QSize(host->width() / 2, host->height()) : host->size();
    // The back of the leaf lands on the opposite side: turning forward it is the new left page,
    // turning back the new right one.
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
    // Set before updateCorners(), which reads it to keep the corners hidden during the turn.
    m_turning = true;
    updateCorners();
    // The animation's callbacks hold weak pointers, because the controller or the host view with
    // its overlay may be gone when they run.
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
            // Cleared before the delegate is called, so that the delegate may start another turn
            // from its callback.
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
            // The key counts as handled even if the turn is refused, so it does not travel on from
            // the last page.
            if (key->key() == Qt::Key_Right || key->key() == Qt::Key_PageDown)
                return turnForward(true) || true;
            if (key->key() == Qt::Key_Left || key->key() == Qt::Key_PageUp)
                return turnBackward(true) || true;
            break;
        }
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            const QPoint d = wheel->angleDelta();
            // The larger axis counts, and scrolling down or right adds up towards a forward turn.
            // Fine steps collect until they reach a notch: three of 40 make 120. The sum then
            // restarts at 0, so an event of 240 still turns one leaf.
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

} // namespace inkora
