/*
 * Drives the sketchbook, a book of saved drawings shown as turning pages, through a real window:
 * layout, page turns, the bubbles that open or delete an entry, the share action and the reading
 * of thumbnails. Tests of the book first fill the shared store with fillStore and then open a
 * window on it, since the pages show what the store holds. Tests that need to stop in the middle
 * of an animation run on a virtual clock, and several others use immediate animations. Expected
 * counts rest on the store holding the test's own entries and no others.
 */
#include "TestSupport.h"

#include "canvas/DrawingInfo.h"
#include "canvas/SketchbookPageViewController.h"
#include "canvas/SketchbookViewController.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/ViewHelpers.h"
#include "platform/uikit/Window.h"
#include "settings/Theme.h"
#include "base/FreeFunctions.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPushButton>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

using namespace inkora;
using platform::DeviceProfile;

namespace {

// A small drawing with a coloured shape, so that thumbnails tell apart.
std::shared_ptr<DrawingInfo> sampleDrawing(int i)
{
    QImage bg(300, 220, QImage::Format_ARGB32_Premultiplied);
    bg.fill(QColor::fromHsv((i * 47) % 360, 40, 250));
    QImage fg(300, 220, QImage::Format_ARGB32_Premultiplied);
    fg.fill(Qt::transparent);
    {
        // The braces end the painter before fg is flipped and assigned again; an image must not be
        // replaced while a painter is still active on it.
        QPainter p(&fg);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromHsv((i * 47 + 180) % 360, 200, 160), 10, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(QColor::fromHsv((i * 47) % 360, 170, 230));
        p.drawEllipse(QRectF(40 + i * 9, 30 + i * 5, 140, 110));
        p.drawLine(QPointF(30, 200), QPointF(280, 60 + i * 10));
    }
    fg = fg.mirrored(false, true); // the foreground's rows run bottom-up
    return DrawingInfo::create(platform::Image::fromQImage(bg), platform::Image::fromQImage(fg), QString(), QString());
}

// Fills the shared store with `count` entries, newest first by their titles' order.
void fillStore(int count)
{
    // The clock is set by hand and moves on a minute per save, so no two entries share a time and
    // newest first gives a fixed order: of 8 entries, Drawing 8 comes first and Drawing 1 last.
    // saveDrawInfo returns something false on success.
    SketchbookHelper& store = SketchbookHelper::sharedInstance();
    store.loadSketches();
    QDateTime t(QDate(2014, 5, 6), QTime(10, 0, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        SketchbookHelper::setClockForTesting([t] { return t; });
        auto d = sampleDrawing(i);
        ASSERT_FALSE(store.saveDrawInfo(d.get(), nullptr, QStringLiteral("Drawing %1").arg(i + 1)));
        t = t.addSecs(60);
    }
    // Takes the fixed clock away again, so that it does not stay in place for later saves.
    SketchbookHelper::setClockForTesting(nullptr);
}

// Records what the book hands to its dismiss block. A null entry in chosen means that the book was
// closed without a choice, so dismissals and chosen are checked together.
struct Book {
    std::shared_ptr<SketchbookViewController> book;
    std::unique_ptr<platform::Window> window;
    QList<SketchbookEntryPtr> chosen;
    int dismissals = 0;
};

std::unique_ptr<Book> openBook(QSize size)
{
    // Held by pointer because the dismiss block keeps the address of the Book, which must stay the
    // same when it is returned. The window gets its size before the book goes in, so the first
    // layout is already for one page or two.
    auto b = std::make_unique<Book>();
    b->book = platform::ViewController::create<SketchbookViewController>();
    Book* raw = b.get();
    b->book->setDismissBlock([raw](const SketchbookEntryPtr& entry) {
        ++raw->dismissals;
        raw->chosen.append(entry);
    });
    b->window = std::make_unique<platform::Window>();
    b->window->resize(size);
    b->window->setRootViewController(b->book);
    b->window->show();
    test::runPending();
    return b;
}

// Gives null, not a crash, when there is no page i: value returns an empty pointer beyond the end,
// and the cast passes null on.
SketchbookPageViewController* pageAt(const Book& b, int i)
{
    return qobject_cast<SketchbookPageViewController*>(b.book->pageViewController()->viewControllers().value(i).get());
}

QString paperOf(SketchbookPageViewController* page)
{
    for (QObject* c : page->view()->children())
        if (auto* w = qobject_cast<QWidget*>(c); w && w->property("tag").toInt() == SketchbookViewController::kPaperTag)
            return w->objectName();
    return {};
}

QPushButton* bubbleButton(Balloonet* b, const QString& title)
{
    if (!b)
        return nullptr;
    for (QPushButton* button : b->findChildren<QPushButton*>())
        if (button->text() == title)
            return button;
    return nullptr;
}

// Goes back to the desktop profile, not to the one set before, so these scopes are not for
// nesting.
struct ProfileScope {
    explicit ProfileScope(const DeviceProfile& p) { DeviceProfile::setCurrent(p); }
    ~ProfileScope() { DeviceProfile::resetToDesktop(); }
};

DeviceProfile phone()
{
    DeviceProfile p = DeviceProfile::desktop();
    p.idiom = DeviceProfile::Idiom::Phone;
    p.screenBounds = QSizeF(320, 568);
    return p;
}

// Counts the files opened in a folder (by name) while it lives.
class FolderOpens {
public:
    // Non-blocking, so that the read in take returns an error once the queue is empty and ends the
    // loop, where a blocking one would wait for the next event.
    explicit FolderOpens(const QString& folder) : m_fd(inotify_init1(IN_NONBLOCK))
    {
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~FolderOpens()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool watching() const { return m_fd >= 0; }
    // Empties the queue, so a second call counts from there. Events have no fixed size: a header
    // is followed by len bytes of name, and the next event starts after both. An event with len 0
    // concerns the folder itself and is not counted.
    QHash<QString, int> take()
    {
        QHash<QString, int> opened;
        alignas(inotify_event) char buffer[8192];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->len)
                    ++opened[QFile::decodeName(e->name)];
                p += sizeof(inotify_event) + e->len;
            }
        return opened;
    }

private:
    int m_fd;
};

} // namespace

// The entries are divided by the page size and rounded up, and the last index is then raised to an
// odd number so that the book ends on a right-hand page. 13 entries at 6 need pages 0 to 2, which
// makes 3; 12 need 0 and 1, which stays 1. A page size of 0 must give 1 as well.
TEST(SketchbookScreens, LastPageIndexIsOddAndAtLeastOne)
{
    struct Case {
        int entries, perPage, last;
    };
    for (const Case c : {Case{0, 2, 1}, Case{1, 2, 1}, Case{2, 2, 1}, Case{3, 2, 1}, Case{5, 2, 3}, Case{13, 6, 3},
                         Case{12, 6, 1}, Case{19, 6, 3}, Case{25, 6, 5}, Case{0, 0, 1}})
        EXPECT_EQ(SketchbookViewController::lastPageIndexFor(c.entries, c.perPage), c.last)
            << c.entries << " entries, " << c.perPage << " a page";
}

TEST(SketchbookScreens, PhonePagesFillTheirWidth)
{
    platform::Animation::ImmediateScope immediate;
    ProfileScope profile(phone());
    fillStore(3);
    struct Case {
        QSize page;
        double itemWidth;
    };
    for (const Case c : {Case{QSize(320, 524), 250}, Case{QSize(568, 300), 518}}) {
        auto page = platform::ViewController::create<SketchbookPageViewController>();
        page->setRows(SketchbookViewController::rowsPerPage());
        page->setColumns(SketchbookViewController::columnsPerPage());
        page->view()->resize(c.page);
        EXPECT_EQ(page->rows(), 2);
        EXPECT_EQ(page->columns(), 1);
        EXPECT_DOUBLE_EQ(page->itemWidth(), c.itemWidth);
        // The 30 is three gaps of the vertical padding of 10, around and between two rows: a page
        // 524 high gives cells of 247.
        EXPECT_DOUBLE_EQ(page->itemHeight(), (c.page.height() - 30) / 2.0);
        EXPECT_EQ(page->captionHeight(), 35);
        EXPECT_EQ(page->verticalPadding(), 10);
    }
}

// A wide window shows two facing pages and a tall one a single page; resizing there and back must
// keep the place in the book and change the spine and the paper.
TEST(SketchbookScreens, LandscapeOpensOnTwoPapersAndPortraitShowsOne)
{
    platform::Animation::ImmediateScope immediate;
    fillStore(8);
    auto b = openBook(QSize(1024, 700));
    PageViewController* pvc = b->book->pageViewController();
    ASSERT_TRUE(pvc);
    EXPECT_EQ(b->book->lastPageIndex(), 1); // 8 entries at 6 a page
    ASSERT_EQ(pvc->viewControllers().size(), 2);
    EXPECT_EQ(pvc->spineLocation(), PageSpineLocation::Mid);
    EXPECT_TRUE(pvc->isDoubleSided());
    SketchbookPageViewController* left = pageAt(*b, 0);
    SketchbookPageViewController* right = pageAt(*b, 1);
    EXPECT_EQ(left->pageIndex(), 0);
    EXPECT_EQ(right->pageIndex(), 1);
    EXPECT_EQ(paperOf(left), QStringLiteral("book_background_left.jpg"));
    EXPECT_EQ(paperOf(right), QStringLiteral("book_background_right.jpg"));
    EXPECT_EQ(right->offset(), 6);
    // Six cells a page, filled or empty; the newest entry first.
    ASSERT_EQ(left->gridView()->views().size(), 6);
    EXPECT_EQ(left->gridView()->views()[0]->contentView()->caption(), QStringLiteral("Drawing 8"));
    // The right page starts at entry 6, so its second cell is the eighth and oldest entry, and its
    // third is an empty slot that must not take input.
    EXPECT_EQ(right->gridView()->views()[1]->contentView()->caption(), QStringLiteral("Drawing 1"));
    EXPECT_FALSE(SketchbookPageViewController::entryOf(right->gridView()->views()[2]->contentView()));
    EXPECT_FALSE(platform::view::isUserInteractionEnabled(right->gridView()->views()[2]));
    // The cells fill the page exactly.
    const auto* cell = left->gridView()->views()[0];
    // Half the window is 512; less three gaps of 75 it leaves 287 for two columns, so 143.5, cut
    // to 143.
    EXPECT_EQ(cell->width(), int((512 - 75 * 3) / 2.0));

    b->window->resize(600, 900);
    test::runPending();
    ASSERT_EQ(pvc->viewControllers().size(), 1);
    EXPECT_EQ(pvc->spineLocation(), PageSpineLocation::Min);
    EXPECT_EQ(paperOf(pageAt(*b, 0)), QStringLiteral("book_background_right.jpg"));
    EXPECT_EQ(pageAt(*b, 0)->pageIndex(), 0);

    b->window->resize(1024, 700);
    test::runPending();
    ASSERT_EQ(pvc->viewControllers().size(), 2);
    EXPECT_EQ(pageAt(*b, 0)->pageIndex(), 0);
    EXPECT_EQ(pageAt(*b, 1)->pageIndex(), 1);
}

TEST(SketchbookScreens, TurningLeavesAndTheCloseButton)
{
    test::useVirtualClock();
    fillStore(13); // three pages' worth: the book has four
    auto b = openBook(QSize(1024, 700));
    PageViewController* pvc = b->book->pageViewController();
    EXPECT_EQ(b->book->lastPageIndex(), 3);
    EXPECT_FALSE(pvc->turnBackward());

    ASSERT_TRUE(pvc->turnForward());
    EXPECT_TRUE(pvc->isTurning());
    // The close button does nothing while a leaf turns.
    b->book->closeButton()->click();
    b->book->closeTapped();
    EXPECT_EQ(b->dismissals, 0);
    test::runFor(PageViewController::kTurnDuration / 2);
    const QImage midTurn = test::grabAndSave(b->window.get(), QStringLiteral("sketchbook-page-turn"));
    EXPECT_FALSE(midTurn.isNull());
    // With the half already run this makes one and a half turns' time, well past the end of the
    // animation.
    test::runFor(PageViewController::kTurnDuration);
    EXPECT_FALSE(pvc->isTurning());
    EXPECT_EQ(pageAt(*b, 0)->pageIndex(), 2);
    EXPECT_EQ(pageAt(*b, 1)->pageIndex(), 3);
    EXPECT_EQ(paperOf(pageAt(*b, 0)), QStringLiteral("book_background_left.jpg"));
    // Page 2 starts at entry 12, the thirteenth and oldest, which is Drawing 1.
    EXPECT_EQ(pageAt(*b, 0)->gridView()->views()[0]->contentView()->caption(), QStringLiteral("Drawing 1"));
    EXPECT_FALSE(pvc->turnForward());

    ASSERT_TRUE(pvc->turnBackward());
    test::runFor(PageViewController::kTurnDuration + 0.1);
    EXPECT_EQ(pageAt(*b, 0)->pageIndex(), 0);

    b->book->closeButton()->click();
    EXPECT_EQ(b->dismissals, 1);
    ASSERT_EQ(b->chosen.size(), 1);
    EXPECT_FALSE(b->chosen.first());
}

// Cells are tapped through the grid view's own methods, and each bubble gets half a second of
// virtual time to open before its button is looked up.
TEST(SketchbookScreens, OpeningAndDeletingThroughTheBubbles)
{
    test::useVirtualClock();
    fillStore(3);
    auto b = openBook(QSize(1024, 700));
    SketchbookPageViewController* left = pageAt(*b, 0);
    const auto& cells = left->gridView()->views();
    ASSERT_EQ(cells.size(), 6);

    // Tap, then Cancel: the book stays open.
    left->gridView()->viewTapped(cells[0]->clicker());
    test::runFor(0.5);
    Balloonet* ask = left->selectPopover();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->parentWidget(), b->book->pageViewController()->view());
    QPushButton* cancel = bubbleButton(ask, QStringLiteral("Cancel"));
    ASSERT_TRUE(cancel);
    cancel->click();
    test::runFor(1);
    EXPECT_EQ(b->dismissals, 0);

    // Tap, then OK: the entry goes to the presenter.
    left->gridView()->viewTapped(left->gridView()->views()[1]->clicker());
    test::runFor(0.5);
    const SketchbookEntryPtr second = SketchbookHelper::sharedInstance().sketches()[1];
    QPushButton* ok = bubbleButton(left->selectPopover(), QStringLiteral("OK"));
    ASSERT_TRUE(ok);
    test::grabAndSave(b->window.get(), QStringLiteral("sketchbook-open-bubble"));
    ok->click();
    test::runFor(1);
    EXPECT_EQ(b->dismissals, 1);
    ASSERT_EQ(b->chosen.size(), 1);
    EXPECT_EQ(b->chosen.first(), second);

    // Long press, Delete: the entry and its files go, the others move up.
    const SketchbookEntryPtr first = SketchbookHelper::sharedInstance().sketches()[0];
    left->gridView()->longTapped(left->gridView()->views()[0]);
    test::runFor(0.5);
    QPushButton* del = bubbleButton(left->deletePopover(), QStringLiteral("Delete"));
    ASSERT_TRUE(del);
    del->click();
    test::runFor(1);
    EXPECT_EQ(SketchbookHelper::sharedInstance().sketches().size(), 2);
    EXPECT_FALSE(QFile::exists(SketchbookHelper::getImageFileNameForEntry(*first)));
    EXPECT_FALSE(QFile::exists(SketchbookHelper::getThumbnailFileNameForEntry(*first)));
    // Read again after the deletion, as the page has been filled anew: two entries are left, so
    // slots 0 and 1 are taken and slot 2 is empty.
    const auto& after = left->gridView()->views();
    ASSERT_EQ(after.size(), 6);
    EXPECT_EQ(SketchbookPageViewController::entryOf(after[0]->contentView()), second);
    EXPECT_FALSE(SketchbookPageViewController::entryOf(after[2]->contentView()));
    // Empty slots take no taps.
    left->gridView()->viewTapped(after[4]->clicker());
    EXPECT_FALSE(left->selectPopover());
}

TEST(SketchbookScreens, ShareSheetActionOffersItselfForPicturesAndReportsTheOutcome)
{
    auto activity = std::make_shared<UIActivitySketchbook>();
    EXPECT_EQ(UIActivitySketchbook::activityType(), QStringLiteral("kUIActivitySketchbook"));
    EXPECT_FALSE(activity->activityTitle().isEmpty());
    EXPECT_TRUE(activity->activityImage());
    EXPECT_FALSE(activity->canPerformWithActivityItems({QStringLiteral("text"), QUrl("https://example.com")}));
    EXPECT_TRUE(activity->canPerformWithActivityItems(
        {QStringLiteral("text"), QVariant::fromValue(ImageFromColor(platform::Color::redColor()))}));

    for (bool outcome : {true, false}) {
        // An optional tells a report of false from no report at all; the checks on finished itself
        // ask whether there was a report, and the one on its value asks what it said.
        std::optional<bool> finished;
        activity->activityDidFinish = [&](bool completed) { finished = completed; };
        activity->setExecutionBlock([outcome](UIActivitySketchbook::Completion done) { done(outcome); });
        activity->performActivity();
        // The block calls done at once, yet the outcome must not arrive inside performActivity but
        // when pending work runs. The block is dropped afterwards, so the next round has to set it
        // again.
        EXPECT_FALSE(finished);
        test::runPending();
        ASSERT_TRUE(finished);
        EXPECT_EQ(*finished, outcome);
        EXPECT_FALSE(activity->executionBlock());
    }
}

TEST(SketchbookScreens, TwoPageSpreadScreenshot)
{
    platform::Animation::ImmediateScope immediate;
    // A fixed theme keeps the saved pictures from depending on what an earlier test chose. The
    // check covers the size alone; the pictures are there to be looked at.
    SetInkoraTheme(0);
    fillStore(9);
    auto b = openBook(QSize(1024, 700));
    const QImage shot = test::grabAndSave(b->window.get(), QStringLiteral("sketchbook-spread"));
    EXPECT_EQ(shot.size(), QSize(1024, 700));
    b->window->resize(600, 860);
    test::runPending();
    test::grabAndSave(b->window.get(), QStringLiteral("sketchbook-portrait"));
}

TEST(SketchbookScreens, PresentedBookReadsEachThumbnailOnce)
{
    test::useVirtualClock();
    fillStore(25);
    auto root = platform::ViewController::create<platform::ViewController>();
    platform::Window window;
    window.resize(1024, 700);
    window.setRootViewController(root);
    window.show();
    test::runPending();

    // The watch starts after the store is filled, so opens made while saving are not counted, and
    // before the book is made, so that its first reads are.
    FolderOpens opens(SketchbookHelper::getSketchbookDirectory());
    ASSERT_TRUE(opens.watching());
    auto book = platform::ViewController::create<SketchbookViewController>();
    ASSERT_TRUE(root->presentViewController(book, true));
    test::runFor(1);

    // The book is built at the window's size: its two facing pages read the
    // thumbnails of their twelve entries, each once.
    PageViewController* pvc = book->pageViewController();
    ASSERT_TRUE(pvc);
    ASSERT_EQ(pvc->viewControllers().size(), 2);
    // Comparing whole tables checks three things at once: the visible thumbnails were opened, none
    // was opened twice, and no other file in the folder was touched, such as those of the 13
    // entries on later pages.
    QHash<QString, int> expected;
    for (const auto& page : pvc->viewControllers())
        for (const auto* cell : qobject_cast<SketchbookPageViewController*>(page.get())->gridView()->views())
            if (const SketchbookEntryPtr entry = SketchbookPageViewController::entryOf(cell->contentView()))
                expected[entry->hashString + QStringLiteral(".thumb.png")] = 1;
    EXPECT_EQ(expected.size(), 12);
    EXPECT_EQ(opens.take(), expected);
}
