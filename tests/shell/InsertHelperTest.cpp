/*
 * Launches the program, runs its insert mode through InsertHelper and checks the toolbar, the
 * overlays on the canvas and the undo state afterwards. Pictures, pasted images and plain widgets
 * go in as overlays, which wait in burnableViews() until insertDone() burns them into the
 * foreground or insertCancel() drops them. The fixture swaps the image picker for a counter, so
 * the tests hand pictures to addImage() themselves. Time is virtual: animations, the delayed burn
 * and queued additions take effect once a test runs the clock or the pending events, so those
 * calls have to stand between an action and its check.
 */
#include "ShellTestSupport.h"

#include "canvas/DrawUndoManager.h"
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "effects/ImageEditorViewController.h"
#include "effects/ImageRotateScaleMoveView.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/NavigationController.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ImagePickerHelper.h"
#include "shell/helpers/InsertHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "tools/ScissorsDrawTool.h"
#include "ui/OverlayController.h"
#include "ui/UIToolbarWrapper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>

using namespace inkora;
using inkora::test::ShellTest;

namespace {

// The blue patch covers the left third and the top half in whole pixels, so a 120 by 80 picture
// gets a patch of 40 by 40 in its top left corner and is not symmetrical.
platform::ImagePtr picture(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    QPainter p(&img);
    p.fillRect(0, 0, w / 3, h / 2, QColor(20, 30, 220));
    return platform::Image::fromQImage(img);
}

// The constructor copies the bytes, so a snapshot taken before an edit keeps its value while the
// canvas changes. The size counts whole rows as stored, including padding if a row has any.
QByteArray foregroundBytes(DrawableImageView* canvas)
{
    const auto& fg = canvas->info()->foreground();
    return QByteArray(reinterpret_cast<const char*>(fg->rawData()), qsizetype(fg->bytesPerRow() * fg->height()));
}

// Looks through the overlay panels for a navigation controller whose first controller is the image
// editor. With several, the last one found wins; with none, the result is null. The shared pointer
// keeps the editor alive while the test uses it.
std::shared_ptr<ImageEditorViewController> openEditor()
{
    std::shared_ptr<ImageEditorViewController> editor;
    for (const auto& panel : OverlayController::sharedInstance().overlayViewVCs())
        if (auto* nav = dynamic_cast<platform::NavigationController*>(panel.get()))
            if (!nav->viewControllers().isEmpty())
                if (auto e = std::dynamic_pointer_cast<ImageEditorViewController>(nav->viewControllers().first()))
                    editor = e;
    return editor;
}

// Holds the launched program's insert helper and canvas, and records how often and from which bar
// item the picker was asked for.
class InsertHelperTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        inkora::test::useVirtualClock();
        launch();
        // A fatal failure here makes the framework skip the test body, so the tests can use the
        // pointers without checking them again.
        ASSERT_NE(main(), nullptr);
        insert = main()->insertHelper();
        canvas = main()->drawHelper()->drawableImage();
        ASSERT_NE(canvas, nullptr);
        // Takes the place of the real picker: it notes the call and delivers no picture. It
        // captures the fixture, whose counter and anchor it writes.
        insert->setImagePickerOpener([this](InsertHelper&, const InsertHelper::BarItem& anchor) {
            ++pickerOpened;
            pickerAnchor = anchor;
        });
    }
    void TearDown() override
    {
        // The device profile is process-wide and one test lowers its memory, so it is put back
        // before the next test launches.
        platform::DeviceProfile::resetToDesktop();
        ShellTest::TearDown();
    }
    InsertHelper* insert = nullptr;
    // The canvas present at launch. A test that makes a new drawing has to ask the draw helper
    // again.
    DrawableImageView* canvas = nullptr;
    int pickerOpened = 0;
    InsertHelper::BarItem pickerAnchor;
};

} // namespace

TEST_F(InsertHelperTest, StartOpensThePickerSwapsTheImageToolsItemAndCancelRestoresIt)
{
    ToolHelper* tools = main()->toolHelper();
    // Read before the mode starts, because startInsert() puts its own item in this place.
    const auto original = tools->imageToolsButton();
    const auto before = foregroundBytes(canvas);
    // The number of item sets on the toolbar's stack; finding the same depth after the cancel
    // shows that the mode's set was taken off again.
    const int depth = int(tools->toolbar()->itemHistory().size());
    insert->startInsert();
    EXPECT_TRUE(insert->isActive());
    EXPECT_EQ(main()->imageHelper()->imagePickerMode(), 2);
    EXPECT_EQ(pickerOpened, 1);
    EXPECT_EQ(pickerAnchor, insert->imageToolsItem());
    EXPECT_EQ(tools->imageToolsButton(), insert->imageToolsItem());
    EXPECT_EQ(insert->oldCamera(), original);
    const auto& top = tools->toolbar()->itemHistory().last();
    ASSERT_EQ(top.size(), 5);
    EXPECT_EQ(top[0], insert->cancelItem());
    EXPECT_EQ(top[2], insert->imageToolsItem());
    EXPECT_EQ(top[4], insert->doneItem());
    insert->imageToolsTapped();
    EXPECT_EQ(pickerOpened, 2) << "more pictures through the picker";

    // With confirmations off, insertCancel() ends the mode within the call, so the checks can
    // follow directly.
    UserSettings::sharedInstance().setShowConfirmationDialogs(false);
    insert->insertCancel();
    EXPECT_FALSE(insert->isActive());
    EXPECT_EQ(tools->imageToolsButton(), original);
    EXPECT_EQ(int(tools->toolbar()->itemHistory().size()), depth);
    EXPECT_EQ(foregroundBytes(canvas), before);
    EXPECT_FALSE(canvas->canUndo());
}

TEST_F(InsertHelperTest, ResizedPicturesAreLimitedAndPixelSizedOnesKeepTheirSize)
{
    platform::DeviceProfile d = platform::DeviceProfile::desktop();
    // The size limit depends on the device's memory. The assertion below confirms that 600 MB
    // gives 1024 by 1024, on which the expected sizes rest.
    d.physicalMemory = 600ull * 1024 * 1024;
    platform::DeviceProfile::setCurrent(d);
    ASSERT_EQ(ImageEditorViewController::maxImageSizeForInsert(), QSizeF(1024, 1024));
    insert->startInsert();
    ImageRotateScaleMoveView* big = insert->addImage(picture(2000, 500, Qt::red), true);
    ASSERT_NE(big, nullptr);
    // The longer side sets the factor: 1024 / 2000 = 0.512, and 500 * 0.512 = 256.
    EXPECT_EQ(big->image()->size(), QSizeF(1024, 256));
    EXPECT_DOUBLE_EQ(big->minScale(), 0.05);
    EXPECT_DOUBLE_EQ(big->maxScale(), 6) << "a desktop is a pad";
    // The inverse of the fit scale cancels the canvas zoom: on a canvas shown at half size the
    // controls are drawn at twice their size.
    EXPECT_DOUBLE_EQ(big->uiScale(), 1.0 / insert->fitScale());

    ImageRotateScaleMoveView* kept = insert->addImage(picture(2000, 500, Qt::green), false);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->image()->size(), QSizeF(2000, 500)) << "no limit without resizing";
    EXPECT_EQ(kept->contentFrame().size(), QSizeF(2000, 500));
    // The content keeps its 2000 pixels while the view starts out 200 screen points wide; at a fit
    // scale of 0.5 that would be 400 canvas units.
    EXPECT_NEAR(kept->bounds().width(), 200 / insert->fitScale(), 1e-9);
    EXPECT_EQ(canvas->burnableViews().size(), 2u);
    UserSettings::sharedInstance().setShowConfirmationDialogs(false);
    insert->insertCancel();
    EXPECT_TRUE(canvas->burnableViews().empty());
}

TEST_F(InsertHelperTest, ThreePicturesBurnAsOneUndoStepAndUndoRestoresTheBytes)
{
    const QByteArray before = foregroundBytes(canvas);
    insert->startInsert();
    for (QColor c : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)})
        ASSERT_NE(insert->addImage(picture(120, 80, c), true), nullptr);
    inkora::test::runFor(0.5); // the pop-in animations
    // One overlay is moved and another turned about the Y axis, so the burn covers more than
    // pictures in their starting position.
    canvas->burnableViews()[1]->setCenter(QPointF(60, 60));
    canvas->burnableViews()[2]->rotateY(35);
    insert->insertDone();
    EXPECT_FALSE(insert->isActive());
    EXPECT_EQ(canvas->burnableViews().size(), 3u) << "the burn waits 0.1 s behind the HUD";
    inkora::test::runFor(0.2);
    // Burning and undoing pass through the undo manager, so bytes and undo state are read after it
    // has gone idle.
    canvas->drawUndoManager()->waitUntilIdle();
    EXPECT_TRUE(canvas->burnableViews().empty());
    EXPECT_NE(foregroundBytes(canvas), before);
    ASSERT_TRUE(canvas->canUndo());
    // undo() tells whether a further step remains. Three separate burns would leave two steps here
    // and return true.
    EXPECT_FALSE(canvas->undo()) << "one step for all three: nothing left to undo";
    canvas->drawUndoManager()->waitUntilIdle();
    EXPECT_FALSE(canvas->canUndo());
    EXPECT_EQ(foregroundBytes(canvas), before);
}

TEST_F(InsertHelperTest, CancelAsksWhenConfirmationsAreOnAndNoKeepsEverything)
{
    UserSettings::sharedInstance().setShowConfirmationDialogs(true);
    insert->startInsert();
    insert->addImage(picture(50, 50, Qt::red), true);
    insert->insertCancel();
    const auto alerts = platform::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->message(), platform::localized(QStringLiteral("Text_CancelLoseChanges")));
    alerts.first()->dismissWithClickedButtonIndex(0, false); // "No"
    // The pending events run before the state is read, so that the answer has taken effect.
    inkora::test::runPending();
    EXPECT_TRUE(insert->isActive());
    EXPECT_EQ(canvas->burnableViews().size(), 1u);
    // Cancelling again asks again, and the count of one shows that the first alert is gone.
    insert->insertCancel();
    ASSERT_EQ(platform::AlertView::visibleAlerts().size(), 1);
    platform::AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(1, false); // "Yes"
    inkora::test::runPending();
    EXPECT_FALSE(insert->isActive());
    EXPECT_TRUE(canvas->burnableViews().empty());
    EXPECT_FALSE(canvas->canUndo());
}

TEST_F(InsertHelperTest, BadPicturesAddNothingAndAStrayPickEntersTheMode)
{
    EXPECT_EQ(insert->addImage(nullptr, true), nullptr);
    // An image object without pixels is refused like a null pointer, and neither switches the mode
    // on.
    EXPECT_EQ(insert->addImage(std::make_shared<platform::Image>(), true), nullptr);
    EXPECT_EQ(InsertHelper::decodePickedFile(inkora::test::home() + QStringLiteral("/missing.png")), nullptr);
    EXPECT_FALSE(insert->isActive());
    EXPECT_TRUE(canvas->burnableViews().empty());

    // When the mode ends the image sources go back to mode 0: a later pick makes
    // a new drawing instead of an overlay that nothing burns.
    UserSettings::sharedInstance().setShowConfirmationDialogs(false);
    insert->startInsert();
    EXPECT_EQ(main()->imageHelper()->imagePickerMode(), 2);
    insert->insertCancel();
    EXPECT_EQ(main()->imageHelper()->imagePickerMode(), 0);
    main()->imageHelper()->deliverImage(picture(40, 40, Qt::red));
    EXPECT_FALSE(insert->isActive());
    EXPECT_EQ(pickerOpened, 1);
    // The pick replaced the drawing, so the canvas is fetched anew. Its width of 40 is that of the
    // delivered picture.
    DrawableImageView* now = main()->drawHelper()->drawableImage();
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->burnableViews().empty());
    EXPECT_EQ(int(now->info()->width()), 40);
}

TEST_F(InsertHelperTest, ScissorsPasteGoesThroughTheEditorAndKeepsThePixelSize)
{
    auto scissors = std::dynamic_pointer_cast<ScissorsDrawTool>(canvas->scissorsDrawTool());
    ASSERT_NE(scissors, nullptr);
    // The pasteboard is static, not part of one tool, and must be filled before doPaste() reads
    // it.
    ScissorsDrawTool::setPasteboardImage(*picture(73, 41, Qt::magenta));
    ASSERT_TRUE(ScissorsDrawTool::pasteboardHasImage());
    scissors->doPaste();
    EXPECT_TRUE(insert->isActive());
    // The paste brings its own picture, so the mode starts without asking for the picker.
    EXPECT_EQ(pickerOpened, 0);
    inkora::test::runFor(0.5);
    auto editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->options(), 0) << "no resizing for a pasted picture";
    editor->doneTapped();
    inkora::test::runFor(1.0);
    ASSERT_EQ(canvas->burnableViews().size(), 1u);
    auto* overlay = dynamic_cast<ImageRotateScaleMoveView*>(canvas->burnableViews().front());
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->contentFrame().size(), QSizeF(73, 41));
}

TEST_F(InsertHelperTest, AViewEntersWithItsOwnItemSetAndADegenerateOneIsRefused)
{
    auto* empty = new QWidget;
    empty->resize(0, 40);
    // A width of zero is enough for a refusal. The refused view stays with the caller, hence the
    // delete below; the accepted one is left to the helper.
    insert->startInsertWithView(empty);
    EXPECT_FALSE(insert->isActive());
    delete empty;
    auto* legend = new QWidget;
    legend->resize(120, 40);
    insert->startInsertWithView(legend);
    EXPECT_TRUE(insert->isActive());
    const auto& top = main()->toolHelper()->toolbar()->itemHistory().last();
    ASSERT_EQ(top.size(), 5);
    // Here cancel and done stand at 1 and 3, around the item that carries the view; in the
    // picker's set they are the outermost items, 0 and 4.
    EXPECT_EQ(top[1], insert->cancelItem());
    EXPECT_EQ(top[2]->width(), 120);
    EXPECT_EQ(top[3], insert->doneItem());
    EXPECT_TRUE(canvas->burnableViews().empty()) << "added on the next turn";
    inkora::test::runPending();
    EXPECT_EQ(canvas->burnableViews().size(), 1u);
}
