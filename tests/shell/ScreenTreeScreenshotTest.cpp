/*
 * Puts small screens into real platform windows and saves a picture of each with
 * test::grabAndSave. The screens are plain painted or filled widgets; what is exercised is the
 * container code around them: navigation and tool bars, a popover, an action sheet, an alert and a
 * form sheet. The tests share one path: switch animation off, set the background colour, build a
 * navigation controller, show the window, present something, then grab. Pixels are not compared
 * here, so the expectations are about state and geometry. The background colour is static, so a
 * test sets it first and clears it last.
 */
#include "TestSupport.h"

#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Popover.h"
#include "platform/uikit/ViewHelpers.h"
#include "platform/uikit/Window.h"
#include "ui/BaseViewController.h"
#include "ui/TransparentViews.h"
#include "ui/UIToolbarWrapper.h"
#include "ui/ViewControllerExtensions.h"

#include <QCheckBox>
#include <QToolButton>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace inkora;
using platform::BarButtonItem;
using platform::ViewController;

namespace {

// A page of drawn thumbnails, standing in for a sketchbook.
class Thumbs : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Ten pages make two rows of five. A row is 5 * 150 + 4 * 28 = 862 pixels wide, so a
        // widget 1024 wide gets a left margin of 81. Below 862 the margin turns negative and the
        // row is cut equally on both sides.
        const int cols = 5, w = 150, h = 120, gap = 28;
        const int left = (width() - (cols * w + (cols - 1) * gap)) / 2;
        for (int i = 0; i < 10; ++i) {
            // The remainder picks the column and the quotient the row. Page 6 (i = 5) lands in
            // column 0, row 1, at y = 30 + 174 = 204, clear of page 1's label, which covers y 155
            // to 174.
            QRect r(left + (i % cols) * (w + gap), 30 + (i / cols) * (h + 54), w, h);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 30));
            p.drawRoundedRect(r.translated(0, 2), 6, 6);
            p.setBrush(Qt::white);
            p.drawRoundedRect(r, 6, 6);
            QColor c = QColor::fromHsv((i * 37) % 360, 150, 220);
            p.setBrush(c);
            // The remainders cycle through three horizontal radii (22, 30, 38) and two vertical
            // ones (18, 28), so neighbours differ and even the largest ellipse stays inside its
            // card.
            p.drawEllipse(r.center(), 22 + i % 3 * 8, 18 + i % 2 * 10);
            p.setPen(QColor(60, 60, 60));
            p.drawText(QRect(r.left(), r.bottom() + 6, w, 20), Qt::AlignCenter, QStringLiteral("Page %1").arg(i + 1));
        }
    }
};

class SketchbookScreen : public BaseViewController {
protected:
    void viewDidLoad() override
    {
        auto* col = new QVBoxLayout(view());
        col->setContentsMargins(0, 0, 0, 0);
        // The layout is installed on view(), so the widget becomes a child of view() and is
        // deleted with it; no pointer has to be kept.
        col->addWidget(new Thumbs());
    }
};

// A page being drawn on.
class Canvas : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QRect page = rect().adjusted(60, 30, -60, -30);
        // The shadow is painted before the page, which then covers it except for a strip 3 pixels
        // high at the bottom.
        p.fillRect(page.translated(0, 3), QColor(0, 0, 0, 40));
        p.fillRect(page, Qt::white);
        QPainterPath path;
        // The points are offsets from the page's edges, not fixed positions, so the curve
        // stretches with the window. No brush is set on the painter, so the curve and the ellipse
        // are outlined and not filled.
        path.moveTo(page.left() + 80, page.bottom() - 120);
        path.cubicTo(page.left() + 220, page.top() + 40, page.left() + 420, page.bottom() - 40,
                     page.right() - 160, page.top() + 120);
        p.setPen(QPen(QColor(40, 90, 200), 9, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(path);
        p.setPen(QPen(QColor(230, 120, 40), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(QPoint(page.right() - 240, page.bottom() - 150), 70, 50);
    }
};

class PageScreen : public BaseViewController {
protected:
    void viewDidLoad() override
    {
        auto* col = new QVBoxLayout(view());
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(new Canvas());
    }
};

class BrushScreen : public BaseViewController {
protected:
    void viewDidLoad() override
    {
        auto* grid = new QGridLayout(view());
        grid->setContentsMargins(18, 16, 18, 16);
        grid->setVerticalSpacing(12);
        auto* head = new QLabel(QStringLiteral("Brush"));
        QFont f = head->font();
        f.setBold(true);
        head->setFont(f);
        grid->addWidget(head, 0, 0, 1, 2);
        const char* names[] = {"Width", "Opacity", "Softness"};
        // Row 0 holds the heading, so slider i goes into row i + 1. The values come out as 30, 50
        // and 70, inside QSlider's default range of 0 to 99.
        for (int i = 0; i < 3; ++i) {
            grid->addWidget(new QLabel(QString::fromLatin1(names[i])), i + 1, 0);
            auto* s = new QSlider(Qt::Horizontal);
            s->setValue(30 + i * 20);
            grid->addWidget(s, i + 1, 1);
        }
        grid->addWidget(new QCheckBox(QStringLiteral("Smooth edges")), 4, 0, 1, 2);
        auto* list = new QListWidget();
        list->addItems({QStringLiteral("Normal"), QStringLiteral("Multiply"), QStringLiteral("Screen"),
                        QStringLiteral("Overlay")});
        list->setCurrentRow(0);
        grid->addWidget(list, 5, 0, 1, 2);
    }
};

} // namespace

TEST(ScreenTree, NavigationWithPushedScreenAndPopoverLooksLikeADesktopProgram)
{
    // This object has to live as long as the steps below: the test reads geometry and grabs the
    // window without running an event loop in between, so nothing may still be moving.
    platform::Animation::ImmediateScope immediate;
    BaseViewController::setBackgroundColorForAppearanceProxy(QBrush(QColor(236, 234, 230)));
    auto book = ViewController::create<SketchbookScreen>();
    book->setTitle(QStringLiteral("Sketchbook"));
    ViewControllerExtensions::addDoneButton(*book);
    auto nav = ViewController::create<platform::NavigationController>(
        book, [] { return new NoExtraHitTestNavigationBar(); });
    nav->setToolbarHidden(false);

    platform::Window window;
    window.setWindowTitle(QStringLiteral("Inkora"));
    window.resize(1024, 700);
    window.setRootViewController(nav);
    window.show();

    auto page = ViewController::create<PageScreen>();
    page->setTitle(QStringLiteral("Page 3"));
    // Kept in a variable because the same item is put on the bar, anchors the popover and is
    // measured afterwards to check the arrow.
    auto tools = BarButtonItem::withTitle(QStringLiteral("Tools"));
    tools->setImage(platform::themeIcon(QStringLiteral("applications-graphics")));
    page->navigationItem().setRightBarButtonItems(
        {BarButtonItem::withSystemItem(BarButtonItem::SystemItem::Action), tools});
    nav->pushViewController(page, false);

    UIToolbarWrapper wrapper(nav.get());
    wrapper.pushItems({BarButtonItem::withSystemItem(BarButtonItem::SystemItem::Undo),
                       BarButtonItem::withSystemItem(BarButtonItem::SystemItem::Redo), BarButtonItem::fixedSpace(16),
                       BarButtonItem::withTitle(QStringLiteral("Layers")), BarButtonItem::flexibleSpace(),
                       BarButtonItem::withSystemItem(BarButtonItem::SystemItem::Camera),
                       BarButtonItem::withSystemItem(BarButtonItem::SystemItem::Trash)},
                      false);

    auto brush = ViewController::create<BrushScreen>();
    brush->setModalPresentationStyle(platform::ModalPresentationStyle::Popover);
    ViewControllerExtensions::setPreferredSize(*brush, QSizeF(300, 330));
    // The anchor is the bar item itself, so the page that carries it is pushed in a shown window
    // before this call.
    ViewControllerExtensions::applyPopoverWithAnchor(*brush, platform::Anchor(tools), nullptr);
    ASSERT_TRUE(page->presentViewController(brush, false));

    auto* pc = brush->popoverPresentationController();
    ASSERT_TRUE(tools->view());
    // The button's rectangle is converted to the host's coordinates to compare it with the
    // popover's tip. QRectF matters here: its bottom is y + height, where QRect's would be one
    // less, so a button at y = 8 and 28 high gives 36 and not 35.
    const QRectF toolsRect(tools->view()->mapTo(window.host(), QPoint(0, 0)), QSizeF(tools->view()->size()));
    EXPECT_EQ(pc->arrowDirection(), platform::PopoverArrowUp);
    EXPECT_DOUBLE_EQ(pc->placement().tip.y(), toolsRect.bottom());
    EXPECT_EQ(nav->navigationBar()->title(), "Page 3");
    EXPECT_TRUE(nav->navigationBar()->backItem());

    QImage shot = test::grabAndSave(&window, QStringLiteral("screen-tree"));
    EXPECT_EQ(shot.size(), QSize(1024, 700));
    BaseViewController::setBackgroundColorForAppearanceProxy(std::nullopt);
}

TEST(ScreenTree, AlertAndActionSheetOverTheSketchbook)
{
    platform::Animation::ImmediateScope immediate;
    BaseViewController::setBackgroundColorForAppearanceProxy(QBrush(QColor(236, 234, 230)));
    auto book = ViewController::create<SketchbookScreen>();
    book->setTitle(QStringLiteral("Sketchbook"));
    auto add = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::Add);
    book->navigationItem().setRightBarButtonItem(add);
    auto nav = ViewController::create<platform::NavigationController>(book);
    platform::Window window;
    // alert->show() further down is given neither a window nor a controller, unlike the sheet,
    // which has a bar item to start from.
    platform::Window::setMainWindow(&window);
    window.resize(1024, 700);
    window.setRootViewController(nav);
    window.show();

    auto sheet = platform::ActionSheet::create();
    // The order fixes the button indexes used below: "Delete" is 2 and "Cancel" is 3. A button
    // inserted earlier in the list shifts both.
    for (const char* t : {"New drawing", "Draw on a photo", "Delete", "Cancel"})
        sheet->addButtonWithTitle(QString::fromLatin1(t));
    sheet->setDestructiveButtonIndex(2);
    sheet->setCancelButtonIndex(3);
    ASSERT_TRUE(add->view());
    EXPECT_GT(add->view()->parentWidget()->width(), 0);
    ASSERT_TRUE(sheet->showFromBarButtonItem(add));
    test::grabAndSave(&window, QStringLiteral("action-sheet"));
    // Closed before the alert is made, so that the second picture doesn't show the sheet as well.
    sheet->dismissWithClickedButtonIndex(3, false);

    auto alert = platform::AlertView::create(QStringLiteral("Rename"), QStringLiteral("Give the page a new name."));
    alert->addButtonWithTitle(QStringLiteral("Cancel"));
    alert->addButtonWithTitle(QStringLiteral("OK"));
    alert->setCancelButtonIndex(0);
    // The style comes before textFieldAtIndex(0), whose result is used at once and without a
    // check: the field belongs to the text input style.
    alert->setAlertViewStyle(platform::AlertView::Style::PlainTextInput);
    alert->textFieldAtIndex(0)->setText(QStringLiteral("Page 3"));
    alert->show();
    test::grabAndSave(&window, QStringLiteral("alert"));
    alert->dismissWithClickedButtonIndex(0, false);
    BaseViewController::setBackgroundColorForAppearanceProxy(std::nullopt);
}

TEST(ScreenTree, TitledFormSheetWithDoneAndCancel)
{
    platform::Animation::ImmediateScope immediate;
    BaseViewController::setBackgroundColorForAppearanceProxy(QBrush(QColor(236, 234, 230)));
    auto book = ViewController::create<SketchbookScreen>();
    book->setTitle(QStringLiteral("Sketchbook"));
    auto nav = ViewController::create<platform::NavigationController>(book);
    platform::Window window;
    window.resize(1024, 700);
    window.setRootViewController(nav);
    window.show();

    // As the popup manager presents a titled screen: wrapped, with the standard buttons.
    auto settings = ViewController::create<BrushScreen>();
    settings->setTitle(QStringLiteral("Settings"));
    ViewControllerExtensions::addCancelButton(*settings);
    ViewControllerExtensions::addDoneButton(*settings);
    ViewControllerExtensions::setPreferredSize(*settings, QSizeF(420, 380));
    auto wrapper = ViewController::create<platform::NavigationController>(
        settings, [] { return new NoExtraHitTestNavigationBar(); });
    wrapper->setModalPresentationStyle(platform::ModalPresentationStyle::FormSheet);
    wrapper->setPreferredContentSize(QSizeF(420, 420));
    // Three states: -1 means the callback never ran, 0 that it ran for Done, 1 for Cancel. A bool
    // could not tell "not called" from "not cancelled".
    int cancelled = -1;
    // The callback captures a local by reference, so it must not run after the test has returned.
    // It also does the dismissing itself; without that call the sheet would still be presented
    // when the last check reads nav.
    settings->setDismissed([&](BaseViewController& s, bool c) {
        cancelled = c;
        s.dismissViewController(false);
    });
    ASSERT_TRUE(nav->presentViewController(wrapper, false));
    // Asked of the inner screen although the wrapper is what was presented, so the answer has to
    // take the enclosing navigation controller into account.
    EXPECT_TRUE(ViewControllerExtensions::isModal(*settings));
    test::grabAndSave(&window, QStringLiteral("form-sheet"));
    settings->navigationItem().leftBarButtonItem()->trigger();
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    BaseViewController::setBackgroundColorForAppearanceProxy(std::nullopt);
}
