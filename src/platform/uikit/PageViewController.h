#pragma once
// The page turner: shows one page (spine at the left edge) or two facing pages
// (spine in the middle), asks its data source for the pages before and after, and
// turns a leaf with an animated fold about the spine. A click on a page's outer
// corner, the arrow keys or the mouse wheel turn one leaf.
#include "platform/uikit/Animation.h"
#include "platform/uikit/ViewController.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace inkora {

class PageViewController;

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

} // namespace inkora
