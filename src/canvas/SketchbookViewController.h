#pragma once
// The sketchbook as a book: one page at a time while the screen is taller than
// wide, two facing pages otherwise; each page is a grid of thumbnails of the store's
// entries. A tap on a thumbnail asks whether to open it, a long press offers to
// delete it, the close button leaves. The book hands the chosen entry (or nothing)
// to its presenter through dismissBlock.
//
// Pages turn with a page-turn transition of our own (PageViewController): a click on
// a page's outer corner, the arrow keys or the mouse wheel turn one leaf.
#include "canvas/SketchbookHelper.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/Animation.h"
#include "shell/BaseViewController.h"

#include <QAbstractButton>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>

// The application only: the photo-editing program has no sketchbook.
#ifndef INKORA_EXTENSION

namespace inkora {

class PageViewController;
class SketchbookPageViewController;

// Where a page view controller's pages meet, by the platform's numbers.
enum class PageSpineLocation : int { None = 0, Min = 1, Mid = 2, Max = 3 };
enum class PageNavigationDirection : int { Forward = 0, Reverse = 1 };

class PageViewControllerDataSource {
public:
    virtual ~PageViewControllerDataSource() = default;
    virtual platform::ViewController::Ptr viewControllerBefore(PageViewController& pvc,
                                                               platform::ViewController& page) = 0;
    virtual platform::ViewController::Ptr viewControllerAfter(PageViewController& pvc,
                                                              platform::ViewController& page) = 0;
};

class PageViewControllerDelegate {
public:
    virtual ~PageViewControllerDelegate() = default;
    virtual void willTransitionToViewControllers(PageViewController&, const QList<platform::ViewController::Ptr>&) {}
    virtual void didFinishAnimating(PageViewController&, bool /*finished*/,
                                    const QList<platform::ViewController::Ptr>& /*previous*/, bool /*completed*/)
    {
    }
};

// The page turner: shows one page (spine at the left edge) or two facing pages
// (spine in the middle), asks its data source for the pages before and after, and
// turns a leaf with an animated fold about the spine.
class PageViewController : public platform::ViewController {
    Q_OBJECT
public:
    static constexpr double kTurnDuration = 0.45;

    explicit PageViewController(PageSpineLocation spine = PageSpineLocation::Min);
    ~PageViewController() override;

    PageViewControllerDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(PageViewControllerDataSource* source) { m_dataSource = source; }
    PageViewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(PageViewControllerDelegate* delegate) { m_delegate = delegate; }

    PageSpineLocation spineLocation() const { return m_spine; }
    void setSpineLocation(PageSpineLocation spine);
    bool isDoubleSided() const { return m_doubleSided; }
    void setDoubleSided(bool on) { m_doubleSided = on; }

    const QList<Ptr>& viewControllers() const { return m_pages; }
    void setViewControllers(const QList<Ptr>& pages, PageNavigationDirection direction, bool animated,
                            std::function<void(bool)> completion = {});

    // One leaf forward or back, asking the data source; false when there is no
    // page that way or a turn is running.
    bool turnForward(bool animated = true);
    bool turnBackward(bool animated = true);
    bool isTurning() const { return m_turning; }

protected:
    void loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool turn(bool forward, bool animated);
    void installPages(const QList<Ptr>& pages);
    void layoutPages();
    void updateCorners();
    int pagesPerSpread() const { return m_spine == PageSpineLocation::Mid ? 2 : 1; }

    PageViewControllerDataSource* m_dataSource = nullptr;
    PageViewControllerDelegate* m_delegate = nullptr;
    PageSpineLocation m_spine;
    bool m_doubleSided = false;
    QList<Ptr> m_pages;
    bool m_turning = false;
    double m_wheel = 0;
    QPointer<QWidget> m_overlay;
    QPointer<QAbstractButton> m_forwardCorner;
    QPointer<QAbstractButton> m_backwardCorner;
    platform::Animation::Handle m_animation;
};

// The book.
class SketchbookViewController : public BaseViewController,
                                 public PageViewControllerDataSource,
                                 public PageViewControllerDelegate {
    Q_OBJECT
public:
    static constexpr int kPaperTag = 123456789;
    using DismissBlock = std::function<void(const SketchbookEntryPtr& entry)>;

    SketchbookViewController();
    ~SketchbookViewController() override;

    DismissBlock dismissBlock() const { return m_dismissBlock; }
    void setDismissBlock(DismissBlock block) { m_dismissBlock = std::move(block); }

    PageViewController* pageViewController() const { return m_pageViewController.get(); }
    int lastPageIndex() const { return m_lastPageIndex; }
    std::shared_ptr<SketchbookPageViewController> currentViewController() const { return m_current; }
    std::shared_ptr<SketchbookPageViewController> previousViewController() const { return m_previous; }
    QAbstractButton* closeButton() const { return m_closeButton; }

    // The last page index for a number of entries: ⌈entries ÷ per page⌉ − 1, at least
    // 1, made odd, so that the book always has whole spreads.
    static int lastPageIndexFor(int entries, int entriesPerPage);
    static int rowsPerPage();
    static int columnsPerPage();

    void firstWillAppear() override;
    void start();
    std::shared_ptr<SketchbookPageViewController> newViewControllerAtIndex(int index);
    void addImageNamed(const QString& name, SketchbookPageViewController& page);
    PageSpineLocation getOptionsForCurrentOrientation() const;
    // 1 and 2 are the upright orientations, anything else lies on its side.
    static PageSpineLocation getOptionsForOrientation(int orientation);
    void setViewControllersForOrientation(int orientation, bool animated);

    // Turned pages and the orientation follow the view's shape.
    platform::ViewController::Ptr viewControllerBefore(PageViewController& pvc,
                                                       platform::ViewController& page) override;
    platform::ViewController::Ptr viewControllerAfter(PageViewController& pvc,
                                                      platform::ViewController& page) override;
    void willTransitionToViewControllers(PageViewController&, const QList<platform::ViewController::Ptr>&) override;
    void didFinishAnimating(PageViewController&, bool finished, const QList<platform::ViewController::Ptr>&,
                            bool completed) override;
    PageSpineLocation spineLocationForInterfaceOrientation(int orientation);

    // The close button (ignored while a page turns).
    void closeTapped();
    void dismissWithEntry(const SketchbookEntryPtr& entry);
    // Every page on show builds its cells again.
    void reloadData();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void willRelease() override;

private:
    int currentOrientation() const;
    void placeCloseButton();

    DismissBlock m_dismissBlock;
    std::shared_ptr<PageViewController> m_pageViewController;
    int m_lastPageIndex = 1;
    std::shared_ptr<SketchbookPageViewController> m_current;
    std::shared_ptr<SketchbookPageViewController> m_previous;
    QPointer<QAbstractButton> m_closeButton;
    int m_orientation = 0;
};

// The share sheet's action that saves the picture to the sketchbook. Its creator
// sets the execution block, which does the save and calls its completion once.
class UIActivitySketchbook : public std::enable_shared_from_this<UIActivitySketchbook> {
public:
    using Completion = std::function<void(bool completed)>;
    using ExecutionBlock = std::function<void(Completion completion)>;

    static QString activityType() { return QStringLiteral("kUIActivitySketchbook"); }
    QString activityTitle() const;
    platform::ImagePtr activityImage() const;
    // Offered when any shared item is a picture.
    bool canPerformWithActivityItems(const QVariantList& items) const;
    // Runs the execution block on the main queue; its outcome reaches `activityDidFinish`,
    // queued on the main queue again. Make the activity with std::make_shared.
    void performActivity();

    ExecutionBlock executionBlock() const { return m_executionBlock; }
    void setExecutionBlock(ExecutionBlock block) { m_executionBlock = std::move(block); }
    // The share sheet's end of the activity.
    std::function<void(bool completed)> activityDidFinish;

private:
    ExecutionBlock m_executionBlock;
};

} // namespace inkora

Q_DECLARE_METATYPE(inkora::SketchbookEntryPtr)

#endif // INKORA_EXTENSION
