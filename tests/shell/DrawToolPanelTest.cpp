/*
 * Drives the draw tool panel with widget events on a virtual clock and checks what reaches the
 * user settings, the canvas tools and the analytics file. The fixture launches the shell, opens
 * the panel by a click on the current-tool button and picks tools by their cells in the strip.
 * Edits stay in the panel's panes until Done, whose report can come 0.1 s later, so how far a test
 * runs the clock decides what it sees. UserSettings, the current DeviceProfile and PopupManager
 * are shared process-wide, and start() has to run before open() or anything else that uses the
 * tool helper.
 */
#include "ShellTestSupport.h"

#include "canvas/DrawableImageView.h"
#include "platform/foundation/Strings.h"
#include "platform/device/DeviceProfile.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "base/Analytics.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "ui/RootViewController.h"
#include "ui/LayerShadow.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/DrawToolUIView.h"
#include "shell/helpers/ToolHelper.h"
#include "tools/BaseDrawTool.h"
#include "tools/BrushSettingsViewController.h"
#include "tools/DrawToolsViewController.h"
#include "tools/ToolPickerScrollView.h"
#include "tools/ToolTable.h"
#include "ui/PopupManager.h"
#include "ui/TransparentViews.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

using namespace inkora;
using inkora::test::ShellTest;

namespace {

// Starts from the desktop profile, so whatever is not overridden here keeps its desktop value.
platform::DeviceProfile phone()
{
    platform::DeviceProfile p = platform::DeviceProfile::desktop();
    p.idiom = platform::DeviceProfile::Idiom::Phone;
    p.screenBounds = QSizeF(375, 667);
    p.screenScale = 2;
    return p;
}

// Sends the events straight to the widget and synchronously, so a widget lying on top does not
// intercept them and the handlers have run on return. With twice set the order is press, release,
// double click, release, as Qt delivers a real double click.
void click(QWidget* w, const QPointF& p, bool twice = false)
{
    auto send = [&](QEvent::Type type) {
        // buttons() is the state after the event, so a release must report the left button as no
        // longer held.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    if (twice) {
        send(QEvent::MouseButtonDblClick);
        send(QEvent::MouseButtonRelease);
    }
}

void clickCentre(QWidget* w)
{
    click(w, QPointF(w->width() / 2.0, w->height() / 2.0));
}

// The DrawToolTapped events written so far.
QList<QVariantMap> drawToolEvents()
{
    QList<QVariantMap> out;
    // The file is read afresh on every call. One that cannot be opened gives an empty list, the
    // same answer as no events.
    QFile f(Analytics::filePath());
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // The piece after a final newline is empty; it parses to an empty object, whose missing event
    // name fails the test below.
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("event").toString() == "DrawToolTapped")
            out.append(o.value("parameters").toObject().toVariantMap());
    }
    return out;
}

bool same(const SelectedColor& a, const SelectedColor& b)
{
    // The index and the file name count too: two selections of equal colour from different
    // swatches are not the same.
    return a.rgbColor() == b.rgbColor() && a.selectedIndex() == b.selectedIndex() && a.fileName() == b.fileName();
}

class DrawToolPanelTest : public ShellTest {
protected:
    void start(const platform::DeviceProfile& profile = platform::DeviceProfile::desktop(), QSize window = {1024, 768})
    {
        // The profile goes in before launch() so that the shell is built for that device.
        platform::DeviceProfile::setCurrent(profile);
        ToolHelper::resetPulseForTesting();
        // The clock must be virtual before the launch, so that what the launch schedules waits for
        // runFor().
        inkora::test::useVirtualClock();
        launch();
        // The slides and fades run on the pumped clock.
        platform::Animation::setImmediate(false);
        delegate->window()->resize(window);
        inkora::test::runFor(1.0);
        // A borrowed pointer into the launched shell; it must not be used once the delegate is
        // gone.
        tools = main()->toolHelper();
        Analytics::startWithAppId(QStringLiteral("test"));
    }
    // Opens the panel by a click on the current-tool button and lets it slide up.
    DrawToolsViewController* open()
    {
        clickCentre(tools->drawTool()->customView());
        // Well past the 0.15 s slide, so callers find the panel at rest. The result is null if no
        // panel came up, which is why tests assert on it.
        inkora::test::runFor(0.5);
        return tools->drawToolsViewController();
    }
    // Picks a tool with a click on its strip cell.
    void pick(DrawToolsViewController* panel, int tool, bool doubleClick = false)
    {
        // Cells are found by tag, not by position, because the strip is not in number order: tool
        // 12 sits at index 4.
        ToolPickerScrollView* strip = panel->toolPicker();
        for (int i = 0; i < strip->pickerViews().size(); ++i)
            if (QWidget* cell = strip->viewAtIndex(i); PickerScrollView::tag(cell) == tool) {
                strip->ensureHighlightedViewVisible();
                // Bring the cell into view, then click it through the viewport.
                const QRect r(cell->mapTo(strip->viewport(), QPoint(0, 0)), cell->size());
                // Scrolls only when the cell's centre is out of sight, leaving the cell 20 points
                // from the left edge. For a cell at x 3 the sum is -17, which the max turns into
                // 0.
                if (!strip->viewport()->rect().contains(r.center()))
                    strip->setContentOffset(QPointF(std::max(0, cell->mapTo(strip->contentView(), QPoint()).x() - 20), 0));
                // Mapped again because the scroll above may have moved the cell.
                const QPoint c = cell->mapTo(strip->viewport(), QPoint(cell->width() / 2, cell->height() / 2));
                // The click goes to the viewport rather than the cell, so the strip itself has to
                // work out which cell was hit.
                click(strip->viewport(), QPointF(c), doubleClick);
                // Long enough for a pane change to finish, and after a double click also for the
                // panel to close, so the panel pointer may be dead on return.
                inkora::test::runFor(0.6);
                return;
            }
        // Not fatal: the test carries on with the tool that was current before.
        ADD_FAILURE() << "no cell " << tool;
    }
    QWidget* rootView() const { return main()->rootViewController()->view(); }
    QRect panelFrame() const
    {
        // The navigation controller's view is the whole panel, bar included. Without a panel the
        // null rectangle makes size checks fail instead of crashing.
        DrawToolsViewController* p = tools->drawToolsViewController();
        return p ? p->navigationController()->view()->geometry() : QRect();
    }
    std::shared_ptr<BaseDrawTool> canvasTool(ToolNumber n) const
    {
        // Asks the canvas for its own tool object, so tests can tell whether stored values were
        // really applied there.
        return main()->drawHelper()->drawableImage()->drawToolFor(n);
    }

    // Null until start() has run; a test that builds its widgets by itself never sets it.
    ToolHelper* tools = nullptr;
};

} // namespace

TEST_F(DrawToolPanelTest, TheStripHoldsTheThirteenToolsInItsOrder)
{
    // Both arrays run in strip order, so one index describes one cell: index 4 is tool 12 with
    // image 150.
    const int order[] = {0, 1, 2, 3, 12, 9, 11, 10, 4, 5, 6, 8, 7};
    const qint64 images[] = {1, 2, 6, 3, 150, 64, 72, 70, 4, 5, 54, 66, 62};
    struct Case {
        platform::DeviceProfile profile;
        double padding;
    };
    for (const Case& c : {Case{platform::DeviceProfile::desktop(), 8}, Case{phone(), 6}}) {
        // Has to precede the strip's construction, since the expected side padding differs by
        // device: 8 on the desktop, 6 on the phone.
        platform::DeviceProfile::setCurrent(c.profile);
        ToolPickerScrollView strip;
        EXPECT_EQ(strip.horizontalPadding(), c.padding);
        EXPECT_EQ(strip.verticalPadding(), 8);
        ASSERT_EQ(strip.pickerViews().size(), 13);
        for (int i = 0; i < 13; ++i) {
            QWidget* cell = strip.viewAtIndex(i);
            EXPECT_EQ(PickerScrollView::tag(cell), order[i]);
            EXPECT_EQ(ToolPickerScrollView::entries()[size_t(i)].themeImage, images[i]);
            EXPECT_EQ(cell->size(), QSize(44, 44));
        }
    }
}

TEST_F(DrawToolPanelTest, SprayWithATintClosedByTheBackdropIsStoredAppliedShownAndLoggedOnce)
{
    start();
    auto& s = UserSettings::sharedInstance();
    DrawToolsViewController* panel = open();
    ASSERT_TRUE(panel);
    // A QPointer turns null when the widget is deleted, so the later checks on the closing
    // backdrop cannot touch freed memory.
    QPointer<DrawToolUIView> backdrop = tools->drawToolBackdrop();
    ASSERT_TRUE(backdrop);
    EXPECT_NEAR(backdrop->dimAlpha(), 0.33, 1e-9);
    EXPECT_TRUE(qobject_cast<NoExtraHitTestNavigationBar*>(panel->navigationController()->navigationBar()));
    // The pane area above the bottom 64 points of the strip; the strip fills its area,
    // its cells from the left edge; the title sits in the bar.
    const QSize screen = panel->view()->size();
    EXPECT_EQ(panel->viewControllerContainer()->geometry(), QRect(0, 0, screen.width(), screen.height() - 64));
    EXPECT_EQ(panel->toolPickerContainer()->geometry(), QRect(0, screen.height() - 64, screen.width(), 64));
    // Relative to the strip's own container, hence the y of 0 where the container itself starts 64
    // above the bottom.
    EXPECT_EQ(panel->toolPicker()->geometry(), QRect(0, 0, screen.width(), 64));
    EXPECT_LE(panel->toolPicker()->pickerViews().first()->geometry().x(), 3) << "the row spans the strip";
    EXPECT_GT(panel->titleLabel()->width(), 300);
    EXPECT_EQ(LayerShadow::ofView(panel->toolPickerContainer()).opacity, 0.6);
    // The first pane came on screen through the strip's highlight.
    EXPECT_EQ(panel->visiblePaneView(), panel->brushSettingsVC()->view());

    pick(panel, 9);
    EXPECT_EQ(panel->currentTool(), 9);
    EXPECT_EQ(panel->visiblePaneView(), panel->spraySettingsVC()->view());
    const SelectedColor tint(platform::Color::rgb(0, 0.5, 1), 0, QString());
    // This changes only the pane; the settings and the canvas learn of the tint through Done.
    panel->spraySettingsVC()->setSelectedTintColor(tint);

    // A click on the backdrop outside the panel is Done; the pad reports 0.1 s later.
    click(backdrop, QPointF(5, 5));
    // Still inside the 0.1 s wait, so the old tool 0 must be in the settings.
    inkora::test::runFor(0.05);
    EXPECT_EQ(s.currentTool(), 0);
    // 0.05 and 0.06 make 0.11 s, just past the wait, so the report has arrived while the panel is
    // still sliding away.
    inkora::test::runFor(0.06);
    EXPECT_EQ(s.currentTool(), 9);
    EXPECT_TRUE(same(s.sprayTintColor(), tint));
    ASSERT_TRUE(canvasTool(ToolNumber::Spray)->tintColor());
    EXPECT_EQ(canvasTool(ToolNumber::Spray)->tintColor()->toQColor(), tint.rgbColor()->toQColor());
    // Compares addresses: the canvas must be using the very object that received the tint, not
    // another spray.
    EXPECT_EQ(main()->drawHelper()->drawableImage()->currentDrawTool(), canvasTool(ToolNumber::Spray).get());
    EXPECT_NE(tools->drawToolSwatchKind(), ColorPickerScrollView::ToolButtonLook::Kind::None);
    // Comparing the whole list also catches a second event or an extra parameter.
    EXPECT_EQ(drawToolEvents(), (QList<QVariantMap>{{{"Type", "Spray"}}}));

    // More clicks on the sliding backdrop report nothing more; it goes away.
    ASSERT_TRUE(backdrop);
    click(backdrop, QPointF(5, 5));
    inkora::test::runFor(0.5);
    EXPECT_FALSE(tools->drawToolBackdrop());
    EXPECT_FALSE(tools->drawToolsViewController());
    EXPECT_EQ(drawToolEvents().size(), 1);
    // Searches the widget tree as well, because a cleared pointer in the helper would not reveal a
    // backdrop left behind.
    EXPECT_TRUE(rootView()->findChildren<DrawToolUIView*>().isEmpty());
}

TEST_F(DrawToolPanelTest, OnlyTheCurrentToolsPaneIsStoredAndEditsSurviveSwitching)
{
    start();
    auto& s = UserSettings::sharedInstance();
    // Taken before any edit, to compare with after the panel closes.
    const float brushWidth = s.brushWidth();
    const SelectedColor brushColor = s.brushColor();
    // The eye dropper and the scissors store only the number.
    for (int tool : {2, 6}) {
        SCOPED_TRACE(tool);
        DrawToolsViewController* panel = open();
        ASSERT_TRUE(panel);
        pick(panel, tool);
        // Edits the brush pane although another tool is current; Done must drop this width.
        panel->brushSettingsVC()->setBrushWidth(77);
        panel->doneTapped();
        inkora::test::runFor(0.5);
        EXPECT_EQ(s.currentTool(), tool);
        EXPECT_EQ(s.brushWidth(), brushWidth);
        EXPECT_TRUE(same(s.brushColor(), brushColor));
    }
    // A smudge edit, then blur: only the blur values are stored.
    const float smudgeWidth = s.smudgeWidth();
    DrawToolsViewController* panel = open();
    pick(panel, 4);
    panel->smudgeSettingsVC()->setBrushWidth(33);
    pick(panel, 5);
    panel->blurSettingsVC()->setBrushWidth(21);
    panel->blurSettingsVC()->setBrushSoftness(9);
    // Back to smudge and on to blur again: the pane kept its edit.
    pick(panel, 4);
    EXPECT_EQ(panel->smudgeSettingsVC()->brushWidth(), 33);
    pick(panel, 5);
    // Going from smudge to blur swaps panes and fades; picking blur again while it is current
    // changes nothing and must not fade.
    EXPECT_TRUE(panel->lastChangeFaded());
    pick(panel, 5);
    EXPECT_FALSE(panel->lastChangeFaded());
    panel->doneTapped();
    inkora::test::runFor(0.5);
    EXPECT_EQ(s.currentTool(), 5);
    EXPECT_EQ(s.blurWidth(), 21.0f);
    // The pane's softness is stored as the blur's intensity, so the 9 set above comes back here.
    EXPECT_EQ(s.blurIntensity(), 9.0f);
    EXPECT_EQ(s.smudgeWidth(), smudgeWidth);
    // Two from the loop and one for blur; moving between panes logs nothing.
    EXPECT_EQ(drawToolEvents().size(), 3);
}

TEST_F(DrawToolPanelTest, CancelStoresNothingAndDoneThenCancelReportsOnce)
{
    start();
    auto& s = UserSettings::sharedInstance();
    DrawToolsViewController* panel = open();
    pick(panel, 10);
    panel->chalkSettingsVC()->setBrushWidth(50);
    panel->cancelTapped(); // at once, on every device
    // Checked before the clock moves, so a store made directly by Cancel would show here; the run
    // below catches a delayed one.
    EXPECT_EQ(s.currentTool(), 0);
    EXPECT_EQ(s.chalkWidth(), 20.0f);
    inkora::test::runFor(0.5);
    EXPECT_TRUE(drawToolEvents().isEmpty());
    EXPECT_FALSE(tools->drawToolBackdrop());

    // Escape is Cancel.
    panel = open();
    ASSERT_TRUE(panel);
    pick(panel, 10);
    // Goes to the focused widget as a real key press would, or to the window when nothing has
    // focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : delegate->window(), Qt::Key_Escape);
    inkora::test::runFor(0.5);
    EXPECT_FALSE(tools->drawToolBackdrop());
    EXPECT_EQ(s.currentTool(), 0);

    // Done, then Cancel and Done again while the report waits: one report.
    panel = open();
    pick(panel, 10);
    // The clock stands still over these three calls, so the first Done is still waiting when the
    // others arrive. The Cancel does not withdraw it and the second Done does not add to it.
    panel->doneTapped();
    panel->cancelTapped();
    panel->doneTapped();
    inkora::test::runFor(0.5);
    EXPECT_EQ(s.currentTool(), 10);
    // Chalk alone in the list also proves that the two cancelled rounds before logged nothing.
    EXPECT_EQ(drawToolEvents(), (QList<QVariantMap>{{{"Type", "Chalk"}}}));

    // A double click on a tool is Done.
    panel = open();
    // The panel closes during this call, so the old pointer is not used again.
    pick(panel, 1, true);
    inkora::test::runFor(0.5);
    EXPECT_EQ(s.currentTool(), 1);
    EXPECT_FALSE(tools->drawToolsViewController());
}

TEST_F(DrawToolPanelTest, AllThirteenToolsShowAtDesktopWidthsAndANarrowStripSaysItScrolls)
{
    start(platform::DeviceProfile::desktop(), {1024, 768});
    DrawToolsViewController* panel = open();
    ASSERT_TRUE(panel);
    ToolPickerScrollView* strip = panel->toolPicker();
    const QRect shown = strip->viewport()->rect();
    for (int i = 0; i < 13; ++i) {
        QWidget* cell = strip->viewAtIndex(i);
        const QRect r(cell->mapTo(strip->viewport(), QPoint(0, 0)), cell->size());
        // The whole cell must be inside, not just its centre as pick() asks.
        EXPECT_TRUE(shown.contains(r)) << "tool " << PickerScrollView::tag(cell) << " at " << r.x();
    }
    EXPECT_FALSE(strip->moreHint()->isVisible());
    panel->cancelTapped();
    inkora::test::runFor(0.5);

    // Too narrow for thirteen: the strip scrolls, and an arrow shows until its end.
    delegate->window()->resize(560, 600);
    inkora::test::runFor(0.2);
    panel = open();
    ASSERT_TRUE(panel);
    strip = panel->toolPicker();
    strip->setContentOffset(QPointF(0, 0));
    EXPECT_TRUE(strip->moreHint()->isVisible());
    // Content width less visible width is the largest offset, where the last cell meets the right
    // edge and nothing more is left to scroll to.
    strip->setContentOffset(QPointF(strip->contentSize().width() - strip->width(), 0));
    EXPECT_FALSE(strip->moreHint()->isVisible());
}

TEST_F(DrawToolPanelTest, TheBrushPanesColourRowOpensAtItsStart)
{
    start(platform::DeviceProfile::desktop(), {1600, 1000});
    DrawToolsViewController* panel = open();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->brushSettingsVC());
    ColorPickerScrollView* row = panel->brushSettingsVC()->fillColorPicker();
    ASSERT_TRUE(row);
    // Time for any delayed scrolling to happen, so the offset checked below is the one the user is
    // left with.
    inkora::test::runFor(0.5);
    QWidget* first = row->viewAtIndex(0);
    const QRect r(first->mapTo(row->viewport(), QPoint(0, 0)), first->size());
    EXPECT_TRUE(row->viewport()->rect().contains(r)) << "first swatch at " << r.x();
    EXPECT_DOUBLE_EQ(row->contentOffset().x(), 0);
}

TEST_F(DrawToolPanelTest, ThePanelRestsFiftyPointsAboveTheBottomInsideAnyWindowAndFollowsResizes)
{
    struct Case {
        QSize window;
    };
    start(platform::DeviceProfile::desktop(), {1024, 768});
    // The last size is smaller than the panel's 725 by 660, so both limits apply. A root view 500
    // high gives a panel 500 high, and 500 - 500 - 50 = -50 becomes a top of 0.
    for (QSize w : {QSize(1024, 768), QSize(1366, 1024), QSize(600, 500)}) {
        SCOPED_TRACE(w.width());
        delegate->window()->resize(w);
        inkora::test::runFor(0.2);
        ASSERT_TRUE(open());
        const QSize root = rootView()->size();
        const QRect f = panelFrame();
        EXPECT_EQ(f.width(), std::min(725, root.width()));
        EXPECT_EQ(f.height(), std::min(660, root.height()));
        // QRect::center() works with whole pixels and a right edge of left + width - 1, so half a
        // pixel is added and a difference of 1 allowed.
        EXPECT_NEAR(f.center().x() + 0.5, root.width() / 2.0, 1);
        EXPECT_EQ(f.top(), std::max(0, root.height() - f.height() - 50));
        EXPECT_GE(f.top(), 0);
        if (w.width() == 1024)
            inkora::test::grabAndSave(delegate->window(), "draw_tool_panel_pad_1024.png");
        // Closes the panel so that the next size starts with a fresh one.
        tools->drawToolsViewController()->cancelTapped();
        inkora::test::runFor(0.5);
    }
    // While open, the panel follows the window.
    ASSERT_TRUE(open());
    delegate->window()->resize(1366, 1024);
    inkora::test::runFor(0.2);
    const QRect f = panelFrame();
    EXPECT_EQ(f.size(), QSize(725, 660));
    // QRect::bottom() is top + height - 1, so 1 is added to get the true lower edge.
    EXPECT_EQ(f.bottom() + 1, rootView()->height() - 50);
}

TEST_F(DrawToolPanelTest, WithAPopoverOpenOneClickClosesItAndOpensThePanel)
{
    start();
    tools->showLayerImageOptions();
    inkora::test::runFor(0.5);
    // Without this check the test would pass even if the popover had never opened.
    ASSERT_TRUE(PopupManager::sharedInstance().isPopupVisible());
    ASSERT_TRUE(open());
    EXPECT_FALSE(PopupManager::sharedInstance().isPopupVisible());
    EXPECT_TRUE(tools->drawToolBackdrop());
}

TEST_F(DrawToolPanelTest, TheSwipeUpOpensThePanelToo)
{
    start();
    UserSettings::sharedInstance().setSwipeUpToShowDrawTools(true);
    // Calls the handler directly, so recognising the gesture is not covered here.
    tools->swipedUp();
    inkora::test::runFor(0.5);
    EXPECT_TRUE(tools->drawToolsViewController());
}

TEST_F(DrawToolPanelTest, AStoredToolOfNoNumberOpensEmptyAndDoneKeepsTheCanvasTool)
{
    start();
    auto& s = UserSettings::sharedInstance();
    BaseDrawTool* before = main()->drawHelper()->drawableImage()->currentDrawTool();
    // The tools are numbered 0 to 12, so these are the values just below and just above the range
    // and one far outside.
    for (qint64 bad : {qint64(-1), qint64(13), qint64(40)}) {
        SCOPED_TRACE(bad);
        // Set before opening, because the panel takes its starting tool from the settings.
        s.setCurrentTool(bad);
        DrawToolsViewController* panel = open();
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->visiblePaneView(), nullptr);
        EXPECT_EQ(panel->toolPicker()->highlightedView(), nullptr);
        panel->doneTapped();
        inkora::test::runFor(0.5);
        // Done leaves the unusable number as it was; it is neither corrected nor replaced by the
        // canvas tool's number.
        EXPECT_EQ(s.currentTool(), bad);
        EXPECT_EQ(main()->drawHelper()->drawableImage()->currentDrawTool(), before);
    }
    EXPECT_TRUE(drawToolEvents().isEmpty());
}

TEST_F(DrawToolPanelTest, TheTitlePopsOnlyTheFirstTimeEver)
{
    start();
    auto& s = UserSettings::sharedInstance();
    EXPECT_FALSE(s.showedToolForegroundWarning());
    // open() is not used here because it runs half a second, and the title has to be caught while
    // still enlarged.
    clickCentre(tools->drawTool()->customView());
    inkora::test::runFor(0.05);
    DrawToolsViewController* panel = tools->drawToolsViewController();
    ASSERT_TRUE(panel && panel->titleLabel());
    EXPECT_EQ(panel->titleLabel()->text(), platform::localized("Text_DrawToolsForegroundOnly"));
    EXPECT_GT(panel->titleLabel()->property("popScale").toDouble(), 1.3);
    inkora::test::runFor(1.2);
    EXPECT_DOUBLE_EQ(panel->titleLabel()->property("popScale").toDouble(), 1.0);
    EXPECT_TRUE(s.showedToolForegroundWarning());
    panel->cancelTapped();
    inkora::test::runFor(0.5);
    panel = open();
    // An invalid value means the property was never set on this label, which is stronger than a
    // scale back at 1.0.
    EXPECT_FALSE(panel->titleLabel()->property("popScale").isValid());
}

TEST_F(DrawToolPanelTest, OnAPhoneThePanelIsAModalScreenTitledWithTheStatusText)
{
    start(phone(), {375, 667});
    auto& s = UserSettings::sharedInstance();
    clickCentre(tools->drawTool()->customView());
    inkora::test::runFor(1.0);
    DrawToolsViewController* panel = tools->drawToolsViewController();
    ASSERT_TRUE(panel);
    // With no backdrop there is nothing beside the panel to click, so the phone closes it by Done
    // or Cancel.
    EXPECT_FALSE(tools->drawToolBackdrop());
    auto& popups = PopupManager::sharedInstance();
    ASSERT_EQ(popups.modals().size(), 1);
    EXPECT_EQ(popups.modals().first().get(), panel->navigationController());
    ASSERT_TRUE(tools->statusLabel());
    EXPECT_EQ(popups.modals().first()->title(), tools->statusLabel()->text());
    pick(panel, 12);
    panel->doneTapped(); // at once off the pad
    // Read without running the clock: the 0.1 s wait of the pad does not apply here.
    EXPECT_EQ(s.currentTool(), 12);
    inkora::test::runFor(1.0);
    EXPECT_TRUE(popups.modals().isEmpty());
}

// Clicks while the panel is still sliding in: a click on the backdrop is Done
// once (the panel goes and reports once); a second click on the current-tool
// button while sliding opens no second panel.
TEST_F(DrawToolPanelTest, ClicksDuringTheSlideInCloseItOnceAndOpenNoSecondPanel)
{
    start();
    auto& s = UserSettings::sharedInstance();
    clickCentre(tools->drawTool()->customView());
    inkora::test::runFor(0.05); // a third of the 0.15 s slide
    DrawToolsViewController* panel = tools->drawToolsViewController();
    ASSERT_TRUE(panel);
    clickCentre(tools->drawTool()->customView());
    // 0.07 s in all, still within the 0.15 s slide, so a second panel would be caught while the
    // first is moving.
    inkora::test::runFor(0.02);
    EXPECT_EQ(tools->drawToolsViewController(), panel) << "one panel at a time";
    EXPECT_EQ(rootView()->findChildren<DrawToolUIView*>().size(), 1);

    pick(panel, 12);
    QPointer<DrawToolUIView> backdrop = tools->drawToolBackdrop();
    ASSERT_TRUE(backdrop);
    // Reopen and close at once: the backdrop takes clicks while the panel slides.
    click(backdrop, QPointF(5, 5));
    // No time passes between the two clicks, so this one lands while the first Done is still
    // waiting to report.
    click(backdrop, QPointF(5, 5));
    inkora::test::runFor(0.6);
    EXPECT_FALSE(tools->drawToolsViewController());
    EXPECT_EQ(s.currentTool(), 12);
    EXPECT_EQ(drawToolEvents().size(), 1);
    EXPECT_TRUE(rootView()->findChildren<DrawToolUIView*>().isEmpty());
}

// The window closing (the program quitting) while the panel is open or still
// sliding: nothing is reported afterwards and the drawing is kept.
TEST_F(DrawToolPanelTest, TheWindowClosingUnderThePanelEndsCleanly)
{
    start();
    clickCentre(tools->drawTool()->customView());
    inkora::test::runFor(0.05);
    ASSERT_TRUE(tools->drawToolsViewController());
    // Only 0.05 s after the click, so the slide's animation is still pending when the window goes.
    delegate->window()->close();
    inkora::test::runFor(0.5);
    ASSERT_TRUE(platform::Application::sharedApplication().isTerminated());
    EXPECT_TRUE(drawToolEvents().isEmpty()) << "closing is no Done";
    delegate.reset();
    // Runs the clock with the shell destroyed, so a timer or animation that still held on to it
    // would show up here.
    inkora::test::runFor(0.5);
    // The application object outlives the test, so its terminated state is cleared before another
    // test launches.
    platform::Application::sharedApplication().reset();
    platform::Application::sharedApplication().setQuitOnTerminate(false);
    // The path comes from the settings, which remain usable after the delegate is gone.
    EXPECT_TRUE(QFile::exists(UserSettings::sharedInstance().autosaveFile()));
}
