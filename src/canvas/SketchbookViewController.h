#pragma once
// The sketchbook as a book: one page at a time while the screen is taller than
// wide, two facing pages otherwise; each page is a grid of thumbnails of the store's
// entries. A tap on a thumbnail asks whether to open it, a long press offers to
// delete it, the close button leaves. The book hands the chosen entry (or nothing)
// to its presenter through dismissBlock.
//
// Pages turn with the page view controller: a click on a page's outer corner, the
// arrow keys or the mouse wheel turn one leaf.
#include "canvas/SketchbookHelper.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/PageViewController.h"
#include "ui/BaseViewController.h"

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

class SketchbookPageViewController;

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
