/*
 * Lays the stored sketches out as pages of a book and passes the chosen entry, or null on closing,
 * to m_dismissBlock. start() builds the page view controller, then the first page or pair, then
 * the close button above them. Pages are made on demand by newViewControllerAtIndex(), while
 * m_current and m_previous track the pages in use, both for neighbour requests and for a change of
 * shape. A resize caught in eventFilter() refits the views and, when the shape flips between tall
 * and wide, rearranges the pages. The separate activity class at the end runs a block it was given
 * and reports the outcome.
 */
#include "canvas/SketchbookViewController.h"

#ifndef INKORA_EXTENSION

#include "canvas/SketchbookPageViewController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "settings/Theme.h"
#include "base/DeviceHardware.h"
#include "base/FreeFunctions.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace inkora {

using platform::ViewController;

namespace {

// The close button: its title on the stretched button picture (caps of 8 points).
class SketchbookCloseButton : public QAbstractButton {
public:
    explicit SketchbookCloseButton(QWidget* parent) : QAbstractButton(parent) {}
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        // Eight points beside the title for each cap. The height stays at 16 or more so that the
        // upper and lower caps don't overlap: a title 40 wide and 17 high gives 56 by 25.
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
            // Targets are in points, source cuts in pixels: at scale 2 the 8-point cap takes 16
            // pixels of the picture. The corners keep their size, the edges stretch along one axis
            // and the middle along both.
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
        // Painted before the title, so the text stays fully black on the lightened button.
        if (isDown()) // shows the touch while held
            p.fillRect(rect().adjusted(3, 3, -3, -3), QColor(255, 255, 255, 90));
        p.setFont(font());
        p.setPen(Qt::black);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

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
    // Avoids the division below and still gives one whole spread, pages 0 and 1.
    if (entriesPerPage <= 0)
        return 1;
    const int pages = int(std::ceil(double(entries) / double(entriesPerPage)));
    // With 13 entries at 6 per page there are 3 pages, so the index is 2; being even, it becomes 3
    // and the book ends on a blank right-hand page. No entries at all gives 1.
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

// Reduces the view's shape to two orientation numbers: 4 when it is wider than tall, otherwise 1,
// which also covers a square view and one not loaded yet.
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
    // The page range is fixed here from the number of entries at this moment;
    // viewControllerAfter() stops at it.
    m_lastPageIndex =
        lastPageIndexFor(int(SketchbookHelper::sharedInstance().sketches().size()), rowsPerPage() * columnsPerPage());

    // Made before any page, because setViewControllersForOrientation() hands its pages over only
    // when this controller exists.
    m_pageViewController = ViewController::create<PageViewController>(getOptionsForCurrentOrientation());
    m_pageViewController->setDataSource(this);
    m_pageViewController->setDelegate(this);
    QWidget* pages = m_pageViewController->view();
    pages->setGeometry(root->rect());
    addChildViewController(m_pageViewController);
    pages->setParent(root);
    pages->show();

    // Recorded so that eventFilter() rebuilds the spread only when a resize really changes the
    // orientation.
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
    // From here on eventFilter() sees the root's resizes and keeps the pages and the button in
    // place.
    root->installEventFilter(this);
}

void SketchbookViewController::placeCloseButton()
{
    QWidget* root = viewIfLoaded();
    if (!root || !m_closeButton)
        return;
    // The same margin serves twice, as padding around the button's size hint and as the gap to the
    // top and right edges. With 10, a hint of 60 by 24 becomes 80 by 44, placed 90 points left of
    // the right edge.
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
    // The first entry this page shows: with 3 rows and 2 columns, page 3 starts at entry 18. Rows
    // and columns must be set before this line, since it reads them back from the page.
    page->setOffset(index * page->rows() * page->columns());
    page->setPageIndex(index);
    page->setSketchbookViewController(this);
    QWidget* v = view();
    const bool landscape = v->width() > v->height();
    // In a spread, even pages lie on the left and odd ones on the right. A single upright page
    // takes the right-hand paper whatever its index.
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
        // Clicks pass through the paper to the page beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!m_image)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The whole picture is stretched to the widget's rectangle, so its proportions follow the
        // page.
        p.drawImage(QRectF(rect()), m_image->uprightQImage());
    }
    platform::ImagePtr m_image;
};

// Keeps a widget as large as its parent. It is owned by that widget and goes away with it; the
// widget must already have a parent when this is constructed.
class FillParent : public QObject {
public:
    FillParent(QWidget* child) : QObject(child), m_child(child) { child->parentWidget()->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Resize && o == m_child->parentWidget())
            m_child->setGeometry(m_child->parentWidget()->rect());
        // Never consumes the event, so the parent still handles its own resize.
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
    // The tag is how a later call for the same page recognises this paper.
    paper->setProperty("tag", kPaperTag);
    paper->setObjectName(name);
    paper->setGeometry(pageView->rect());
    new FillParent(paper);
    paper->lower(); // behind every other subview
    paper->show();
}

// Chooses the pages to show and keeps the reader's place. The first call opens at page 0, alone or
// with page 1. After that m_current decides: upright shows it alone, while a spread adds its
// partner, the page before an odd one or the page after an even one. Pages 2 and 3 therefore come
// up together whichever of them was current.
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
        // The page may have been the left half of a spread, so its paper is changed to the one
        // used for single pages.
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
            // An even page always has a successor because m_lastPageIndex is odd. The call leaves
            // the new page in m_current, so the lines below swap the two back and the left page
            // stays current.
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

// More than a query: it makes a new page, moves m_current to it and keeps the old one in
// m_previous. At page 0 it returns null and leaves both unchanged.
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

// Mirrors viewControllerBefore(), including the shift of m_current and m_previous, and returns
// null at m_lastPageIndex.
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
    // Blocks the close button during a turn. closeTapped() tests the same attribute, so a click
    // raised by other means than the mouse is ignored too.
    if (m_closeButton)
        m_closeButton->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void SketchbookViewController::didFinishAnimating(PageViewController&, bool, const QList<ViewController::Ptr>&, bool)
{
    // Restored whether or not the turn was completed; otherwise the book could no longer be closed
    // with the button.
    if (m_closeButton)
        m_closeButton->setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

// Besides returning the spine, it rearranges the pages. In eventFilter() it is evaluated as an
// argument, so the new pages are handed over before the spine location is set.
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
    // A null entry tells the presenter that nothing was chosen.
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
    // Before start() there are no pages to reload.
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
        // An empty size counts as upright in currentOrientation(), so without the last test a wide
        // book collapsed to nothing for a moment would be rearranged.
        if (m_pageViewController && orientation != m_orientation && !viewIfLoaded()->size().isEmpty()) {
            m_orientation = orientation;
            m_pageViewController->setSpineLocation(spineLocationForInterfaceOrientation(orientation));
        }
    }
    return BaseViewController::eventFilter(watched, event);
}

void SketchbookViewController::willRelease()
{
    // The page view controller refers back to this object as data source and delegate, so both
    // links are cut before the base class releases the rest.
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

// The type alone is not enough: a null image pointer or a null QImage does not count as a picture.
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
        // The completion clears m_executionBlock and may be called while the block is still
        // running. This copy keeps the running function and its captures alive until it returns.
        ExecutionBlock block = self->m_executionBlock;
        block([weak](bool completed) {
            // Drops whatever the block captured. A second performActivity() then finds no block
            // and returns without reporting anything.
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
