/*
 * Checks a page turner that asks a data source for the neighbours of the current page and tells a
 * delegate about each turn. One helper plays both roles: it makes a new screen for each request
 * and remembers its number, so the tests can compare plain page numbers instead of pointers.
 * Animations finish at once, so the result of a turn can be read right after the call. One test
 * turns single pages, the other spreads of two.
 */
#include "TestSupport.h"
#include "UikitTestSupport.h"

#include "platform/uikit/PageViewController.h"

#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace inkora;
using platform::ViewController;

namespace {

// Numbered pages 0 … count-1; records what the page turner asked and told.
class NumberedPages : public PageViewControllerDataSource, public PageViewControllerDelegate {
public:
    explicit NumberedPages(int count) : m_count(count) {}

    // Makes a new screen on each call, even for a number already handed out. The map is keyed by
    // address and owns nothing, so entries outlive their screens; if a later screen gets the same
    // address, the assignment replaces the old number.
    ViewController::Ptr page(int i)
    {
        auto p = test::loggingScreen(QString::number(i), nullptr);
        m_index[p.get()] = i;
        return p;
    }
    // Gives -1 for a screen that did not come from page().
    int indexOf(const ViewController::Ptr& p) const { return m_index.value(p.get(), -1); }
    int indexOf(ViewController& p) const { return m_index.value(&p, -1); }

    ViewController::Ptr viewControllerBefore(PageViewController&, ViewController& p) override
    {
        const int i = indexOf(p);
        // Page 0 and an unknown screen (-1) both fail the test, and the null tells the turner that
        // there is nothing before.
        return i > 0 ? page(i - 1) : nullptr;
    }
    ViewController::Ptr viewControllerAfter(PageViewController&, ViewController& p) override
    {
        const int i = indexOf(p);
        // The lower bound matters: an unknown screen has i = -1, and -1 + 1 would otherwise pass
        // as page 0. With three pages, page 1 leads to page 2, while page 2 gives 3 < 3, which is
        // false, and so null.
        return i >= 0 && i + 1 < m_count ? page(i + 1) : nullptr;
    }
    void willTransitionToViewControllers(PageViewController&, const QList<ViewController::Ptr>& next) override
    {
        log << QStringLiteral("will %1").arg(indexOf(next.first()));
    }
    void didFinishAnimating(PageViewController&, bool finished, const QList<ViewController::Ptr>& previous,
                            bool completed) override
    {
        // The flags print as 0 or 1, so "did 0 1 1" means that page 0 was left, the animation
        // finished and the turn was completed.
        log << QStringLiteral("did %1 %2 %3").arg(indexOf(previous.first())).arg(finished).arg(completed);
    }

    QStringList log;

private:
    int m_count;
    QHash<const ViewController*, int> m_index;
};

// Translates the screens now on display into page numbers, in display order.
QList<int> shown(const NumberedPages& pages, const PageViewController& pvc)
{
    QList<int> out;
    for (const auto& p : pvc.viewControllers())
        out << pages.indexOf(p);
    return out;
}

} // namespace

TEST(PageViewController, OnePageTurnsByLeavesUntilTheDataSourceHasNoMore)
{
    platform::Animation::ImmediateScope immediate;
    NumberedPages pages(3);
    auto pvc = ViewController::create<PageViewController>(PageSpineLocation::Min);
    // The turner is given a plain pointer; `pages` is declared before it and so outlives it.
    pvc->setDataSource(&pages);
    pvc->setDelegate(&pages);
    auto window = test::shownWindow(pvc);
    pvc->setViewControllers({pages.page(0)}, PageNavigationDirection::Forward, false);
    EXPECT_EQ(pvc->viewControllers().first()->view()->geometry(), pvc->view()->rect());

    EXPECT_FALSE(pvc->turnBackward());
    EXPECT_TRUE(pvc->turnForward());
    EXPECT_EQ(shown(pages, *pvc), QList<int>{1});
    // Just one turn is logged: neither setting the first page nor the refused backward turn
    // reaches the delegate.
    EXPECT_EQ(pages.log, (QStringList{"will 1", "did 0 1 1"}));
    // The arrow keys and the wheel turn too.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    // sendEvent() delivers directly and returns after handling, so the view needs no focus and no
    // event loop has to run.
    QCoreApplication::sendEvent(pvc->view(), &right);
    EXPECT_EQ(shown(pages, *pvc), QList<int>{2});
    EXPECT_FALSE(pvc->turnForward());
    // A positive vertical angle delta, here one notch of 120, turns back from page 2 to page 1.
    QWheelEvent up(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(pvc->view(), &up);
    EXPECT_EQ(shown(pages, *pvc), QList<int>{1});
}

TEST(PageViewController, TwoFacingPagesShareTheWidthAndTurnAsASpread)
{
    platform::Animation::ImmediateScope immediate;
    NumberedPages pages(4);
    auto pvc = ViewController::create<PageViewController>(PageSpineLocation::Mid);
    pvc->setDataSource(&pages);
    auto window = test::shownWindow(pvc);
    pvc->setViewControllers({pages.page(0), pages.page(1)}, PageNavigationDirection::Forward, false);
    const QRect all = pvc->view()->rect();
    EXPECT_EQ(pvc->viewControllers()[0]->view()->geometry(), QRect(0, 0, all.width() / 2, all.height()));
    // The right page takes what integer division leaves over, so an odd width has no gap: 801
    // would split into 400 and 401.
    EXPECT_EQ(pvc->viewControllers()[1]->view()->geometry(),
              QRect(all.width() / 2, 0, all.width() - all.width() / 2, all.height()));

    EXPECT_TRUE(pvc->turnForward());
    // A turn moves by two, so both pages are replaced.
    EXPECT_EQ(shown(pages, *pvc), (QList<int>{2, 3}));
    EXPECT_FALSE(pvc->turnForward()); // no whole spread beyond
    EXPECT_TRUE(pvc->turnBackward());
    EXPECT_EQ(shown(pages, *pvc), (QList<int>{0, 1}));

    // Back to one page a spread: the first page fills the view.
    pvc->setSpineLocation(PageSpineLocation::Min);
    pvc->setViewControllers({pages.page(1)}, PageNavigationDirection::Forward, false);
    EXPECT_EQ(pvc->viewControllers().first()->view()->geometry(), all);
}
