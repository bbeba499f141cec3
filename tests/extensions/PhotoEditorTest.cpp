// The photo editor's screen in a real window: the photo fitted and upright, the
// toolbar and its highlight, the brush, eraser and text, and the baked picture.
#include "PhotoFixtures.h"
#include "TestSupport.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "extensions/InkoraExtensionViewController.h"
#include "extensions/PhotoLoader.h"
#include "overlays/TextViewController.h"
#include "ui/CustomSlider.h"
#include "overlays/TextOverlay.h"
#include "ui/OutlineLabel.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Window.h"
#include "services/AppStartup.h"
#include "settings/AppConstants.h"
#include "settings/EditionSettings.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "sources/ScreenScrollView.h"
#include "tools/BrushSettingsViewController.h"
#include "tools/PenDrawTool.h"
#include "tools/SoftSettingsViewController.h"
#include "tools/EraserDrawTool.h"
#include "ui/OverlayController.h"
#include "ui/PickerScrollView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace inkora;
using namespace inkora::test;

namespace {

// Holds one editor in one window. A test may call open() several times, each call putting a new
// controller and window in place of the last. Baking ends the editing session, so a test that
// needs another picture has to open again.
class PhotoEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppStartup::setup();
        installImageScrollViewForScreens();
        platform::DeviceProfile p = platform::DeviceProfile::desktop();
        // 1800 × 2^20 is 1,887,436,800 bytes. The rest of the profile stays that of a desktop, and
        // it is set before any editor is made.
        p.physicalMemory = 1800ULL << 20; // a 2048-pixel limit
        platform::DeviceProfile::setCurrent(p);
    }
    void TearDown() override
    {
        // The controller is null when a test never opened a photo. After a bake this is a second
        // cleanup, so cleanup() has to bear being called twice.
        if (vc)
            vc->cleanup();
        // The window goes before the fixture's own hold on the controller, so the controller is
        // still there while the window that shows it is taken down.
        window.reset();
        vc.reset();
        // The profile is shared by the whole process; left in place, its size limit would reach
        // into later tests.
        platform::DeviceProfile::resetToDesktop();
    }

    // An existing file of the same name is overwritten. A failed write marks the test as failed,
    // but the path is still returned.
    QString photo(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(home()).filePath(name);
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }

    // Opens the editor on the photo and lets the canvas appear.
    bool open(const QString& path)
    {
        vc = platform::ViewController::create<PhotoEditingViewController>();
        window = std::make_unique<platform::Window>();
        window->resize(1024, 768);
        window->setRootViewController(vc);
        window->show();
        // The window is shown and its events handled before editing starts, so the editor has a
        // real size when the photo arrives.
        runPending();
        ContentEditingInput input;
        input.fullSizeImageURL = path;
        // Each open writes to the same output path, so a later bake replaces an earlier one. A
        // test that wants another path sets it afterwards.
        input.renderedContentURL = QDir(home()).filePath(QStringLiteral("out.jpg"));
        const bool started = vc->startContentEditing(input, nullptr);
        // Events are handled before returning, so callers can look at the canvas straight away.
        runPending();
        return started;
    }

    // Needs an opened photo. The line runs across the middle 40% of the canvas at 60% of its
    // height, in fractions, so it fits a canvas of any size.
    void stroke()
    {
        DrawableImageView* canvas = vc->drawableImage();
        const QPointF a(canvas->width() * 0.3, canvas->height() * 0.6);
        const QPointF b(canvas->width() * 0.7, canvas->height() * 0.6);
        auto send = [canvas](QEvent::Type t, QPointF p) {
            // This follows Qt's own reports: a move names no button of its own but has the left
            // one held, while a release names the left button with none held any more.
            QMouseEvent e(t, p, canvas->mapToGlobal(p), t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(canvas, &e);
        };
        send(QEvent::MouseButtonPress, a);
        // Dividing by 20.0 keeps the fractions; a whole-number division would give 0 for every
        // step but the last. Each step covers 0.02 of the width.
        for (int i = 1; i <= 20; ++i)
            send(QEvent::MouseMove, a + (b - a) * (i / 20.0));
        send(QEvent::MouseButtonRelease, b);
        runPending();
    }

    QImage bakedPicture()
    {
        // The picture is read back from the written file, so size, turning and encoding are tested
        // together. The default output is a JPEG, so colours are to be compared with some
        // tolerance.
        auto out = vc->bakeFinalImage();
        EXPECT_FALSE(out->error.has_value()) << out->error.value_or(QString()).toStdString();
        return QImage(out->renderedContentURL);
    }

    // As a member it is in force from before SetUp until after TearDown, so it covers opening and
    // closing as well as the test body.
    platform::Animation::ImmediateScope immediate;
    std::shared_ptr<PhotoEditingViewController> vc;
    std::unique_ptr<platform::Window> window;
};

} // namespace

TEST_F(PhotoEditor, PhotosAreFittedIntoTheSizeLimitAndDrawnUpright)
{
    struct Case {
        int w, h, orientation;
        QSize canvas;
    };
    // 4000 × 3000 is scaled by 2048 / 4000 = 0.512, which gives 2048 × 1536. The second photo just
    // meets the limit and stays as it is. The third is small enough but turned, so its sides
    // change places.
    const Case cases[] = {
        {4000, 3000, 0, QSize(2048, 1536)},
        {2048, 1024, 0, QSize(2048, 1024)},
        {400, 300, 6, QSize(300, 400)}, // taken in portrait: turned a quarter clockwise
    };
    for (const Case& c : cases) {
        const QString path = photo(QStringLiteral("p.jpg"), jpegWithOrientation(markedPicture(c.w, c.h), c.orientation));
        ASSERT_TRUE(open(path));
        ASSERT_NE(vc->drawableImage(), nullptr);
        const auto& bg = vc->drawableImage()->info()->background();
        // The background is measured before the bake, because the canvas is gone afterwards.
        EXPECT_EQ(QSize(bg->pixelWidth(), bg->pixelHeight()), c.canvas) << c.w;
        const QImage baked = bakedPicture();
        EXPECT_EQ(baked.size(), c.canvas);
        if (c.orientation == 6) {
            // The top-left red block of the stored pixels ends at the top right.
            EXPECT_TRUE(isRed(baked.pixel(baked.width() - 5, 5)));
            // Turning a quarter clockwise brings the stored bottom-left corner to the top left, so
            // the blue block is expected here.
            EXPECT_TRUE(isBlue(baked.pixel(5, 5)));
        } else {
            // Five pixels in from the corner keeps clear of the very edge, where scaling and JPEG
            // compression can blend colours.
            EXPECT_TRUE(isRed(baked.pixel(5, 5)));
        }
        EXPECT_EQ(vc->drawableImage(), nullptr); // cleaned up
    }
}

TEST_F(PhotoEditor, StartAppliesTheLightThemeTheToolbarAndTheBrush)
{
    // A value that is not the light theme is stored first, so the check for kThemeLight below
    // shows that opening the editor set it.
    UserSettings::sharedInstance().setCurrentTheme(-1);
    UserSettings::sharedInstance().save();
    // The photo is encoded in memory as a PNG, so this test also takes the editor through the
    // other accepted format.
    ASSERT_TRUE(open(photo(QStringLiteral("p.png"), [] {
        QByteArray b;
        QBuffer buf(&b);
        buf.open(QIODevice::WriteOnly);
        markedPicture(640, 480).save(&buf, "PNG");
        return b;
    }())));
    EXPECT_EQ(UserSettings::sharedInstance().currentTheme(), kThemeLight);
    ASSERT_TRUE(PickerScrollView::highlightColor().has_value());
    EXPECT_EQ(*PickerScrollView::highlightColor(), platform::Color::rgb(0.2, 0.6, 0.2, 1));
    EXPECT_EQ(vc->mainViewController()->toolbarItems().size(), 11u);
    DrawableImageView* canvas = vc->drawableImage();
    ASSERT_NE(canvas, nullptr);
    // The current tool is held as a base pointer, so the pen is cast to the same type before the
    // addresses are compared.
    EXPECT_EQ(canvas->currentDrawTool(), static_cast<BaseDrawTool*>(canvas->penDrawTool().get()));
    EXPECT_FALSE(vc->undoItem()->isEnabled());
    // A toolbar item's state shows in two places that must agree: whether it is enabled, and its
    // view's opacity, 0.5 when off and 1.0 when on.
    EXPECT_DOUBLE_EQ(vc->undoItem()->customView()->property("alpha").toDouble(), 0.5);
    ASSERT_NE(vc->line(), nullptr);
    // The highlight is a child of the current tool's toolbar view. Changing tools moves it to
    // another parent, as the eraser test checks.
    EXPECT_EQ(vc->line()->parentWidget(), vc->brushItem()->customView());
    EXPECT_EQ(vc->line()->property("tag").toInt(), InkoraExtensionViewController::kHighlightTag);
    // An untouched photo can be left without a question; a single stroke is enough to change that.
    EXPECT_FALSE(vc->shouldShowCancelConfirmation());

    stroke();
    EXPECT_TRUE(vc->undoItem()->isEnabled());
    EXPECT_DOUBLE_EQ(vc->undoItem()->customView()->property("alpha").toDouble(), 1.0);
    EXPECT_TRUE(vc->shouldShowCancelConfirmation());
    // Undoing the only stroke empties the undo side and fills the redo side, so both items change
    // state with one call.
    vc->undoTapped();
    EXPECT_FALSE(vc->undoItem()->isEnabled());
    EXPECT_TRUE(vc->redoItem()->isEnabled());
}

TEST_F(PhotoEditor, ASecondTapOpensTheToolSettingsAndCancelChangesNothing)
{
    ASSERT_TRUE(open(photo(QStringLiteral("p.jpg"), jpegWithOrientation(markedPicture(640, 480), 0))));
    DrawableImageView* canvas = vc->drawableImage();
    UserSettings& settings = UserSettings::sharedInstance();
    // The stored width is kept as the reference: cancelling must bring exactly this value back,
    // and Done must add 7 to it.
    const float width = settings.brushWidth();

    vc->brushTapped(); // the pen is current: its settings open
    // The cast gives null if a different screen is open, so the check after it covers both that
    // settings opened and that they are the brush's.
    auto screen = std::dynamic_pointer_cast<BrushSettingsViewController>(vc->openSettings());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->showGlow());
    EXPECT_TRUE(screen->showTint());
    screen->setBrushWidth(width + 7);
    // dismissed() returns the callback the editor put on the screen. Calling it by hand stands for
    // the screen's buttons: true cancels, false accepts.
    screen->dismissed()(*screen, true); // cancelled
    runPending();
    EXPECT_FLOAT_EQ(settings.brushWidth(), width);
    EXPECT_EQ(canvas->currentDrawTool(), static_cast<BaseDrawTool*>(canvas->penDrawTool().get()));
    // The settings screen must also be gone from the shared overlay list, not just forgotten by
    // the editor.
    EXPECT_TRUE(OverlayController::sharedInstance().overlayViewVCs().isEmpty());

    vc->brushTapped();
    // The screen is fetched again after the new tap, since the pointer from before belongs to the
    // dismissed one.
    screen = std::dynamic_pointer_cast<BrushSettingsViewController>(vc->openSettings());
    ASSERT_NE(screen, nullptr);
    screen->setBrushWidth(width + 7);
    screen->dismissed()(*screen, false); // Done
    runPending();
    EXPECT_FLOAT_EQ(settings.brushWidth(), width + 7);
    // Done has to reach two places: the settings for later use and the pen already in use on the
    // canvas.
    EXPECT_DOUBLE_EQ(canvas->penDrawTool()->width(), width + 7);

    vc->eraserTapped(); // selects the eraser only
    EXPECT_EQ(canvas->currentDrawTool(), static_cast<BaseDrawTool*>(canvas->eraserDrawTool().get()));
    EXPECT_EQ(vc->line()->parentWidget(), vc->eraserItem()->customView());
    vc->eraserTapped();
    ASSERT_NE(vc->openSettings(), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<EraserSettingsViewController>(vc->openSettings()), nullptr);
    vc->openSettings()->dismissed()(*vc->openSettings(), true);
    runPending();
}

TEST_F(PhotoEditor, OneTextOverlayIsBurnedIntoThePhoto)
{
    const QByteArray jpeg = jpegWithOrientation(markedPicture(1000, 750), 0);
    // Without text: the drawing alone.
    ASSERT_TRUE(open(photo(QStringLiteral("a.jpg"), jpeg)));
    // This is the reference picture. Both bakes start from the same JPEG bytes and take the same
    // path, so a large difference between them comes from the text.
    const QImage plain = bakedPicture();

    ASSERT_TRUE(open(photo(QStringLiteral("b.jpg"), jpeg)));
    vc->textTapped();
    runPending();
    TextOverlay* overlay = vc->currentTextOverlay();
    ASSERT_NE(overlay, nullptr);
    // While text is being placed no draw tool is current, so the pointer is free for the overlay.
    EXPECT_EQ(vc->drawableImage()->currentDrawTool(), nullptr);
    EXPECT_TRUE(vc->sideViewControllerShowing());
    EXPECT_EQ(vc->textVC()->overlay(), overlay);
    vc->textVC()->createControls();
    // The slider exists only after createControls(). The largest font makes the letters cover many
    // pixels, which the comparison at the end needs.
    vc->textVC()->moveSlider(vc->textVC()->fontSizeSlider(), vc->textVC()->fontSizeSlider()->maximumValue());
    vc->textVC()->editingBegan();
    vc->textVC()->textView()->setPlainText(QStringLiteral("WWWWWW"));
    // The sequence follows a user's edit: begin, change the text, press Done. The overlay's label
    // is read after the last step.
    vc->textVC()->editorDone();
    EXPECT_EQ(overlay->label()->text(), QStringLiteral("WWWWWW"));
    vc->textTapped(); // a second tap toggles the panel, no new overlay
    runPending();
    EXPECT_EQ(vc->currentTextOverlay(), overlay);
    EXPECT_FALSE(vc->sideViewControllerShowing());
    // No stroke was drawn here, so text alone counts as a change worth asking about.
    EXPECT_TRUE(vc->shouldShowCancelConfirmation());
    ASSERT_NE(overlay->label(), nullptr);
    const QImage withText = bakedPicture();
    // The loop reads both pictures at the same coordinates, so their sizes have to match first.
    ASSERT_EQ(withText.size(), plain.size());
    int changed = 0;
    // Every second pixel of every second row is read: 500 × 375 = 187,500 samples at 1000 × 750. A
    // change must exceed 100 of 255 in red or blue, well above what JPEG compression alone adds.
    for (int y = 0; y < plain.height(); y += 2)
        for (int x = 0; x < plain.width(); x += 2)
            changed += (qAbs(qRed(plain.pixel(x, y)) - qRed(withText.pixel(x, y))) > 100 ||
                        qAbs(qBlue(plain.pixel(x, y)) - qBlue(withText.pixel(x, y))) > 100);
    EXPECT_GT(changed, 100);
    EXPECT_EQ(vc->currentTextOverlay(), nullptr);
}

TEST_F(PhotoEditor, TheOutputCarriesTheEditionsIdentifierAndAFailedWriteKeepsNoSettings)
{
    ASSERT_TRUE(open(photo(QStringLiteral("p.jpg"), jpegWithOrientation(markedPicture(320, 240), 0))));
    // The version is the one the editor writes itself, so it is the foreign identifier that gets
    // this data refused.
    EXPECT_FALSE(vc->canHandleAdjustmentData(AdjustmentData{QStringLiteral("x"), QStringLiteral("1.0f"), {}}));
    UserSettings& settings = UserSettings::sharedInstance();
    const float stored = settings.brushWidth();
    // The new width is set in memory only and not saved here. Loading the settings after the bake
    // then shows whether the bake saved them.
    settings.setBrushWidth(stored + 3);
    // A folder where the file should be: nothing can be written.
    const QString blocked = QDir(home()).filePath(QStringLiteral("blocked.jpg"));
    QDir().mkpath(blocked);
    vc->setRenderedContentURL(blocked);
    auto out = vc->bakeFinalImage();
    ASSERT_TRUE(out->error.has_value());
    // Even a failed bake returns filled-in adjustment data: version and identifier are set, and
    // the data itself is empty.
    EXPECT_EQ(out->adjustmentData.formatVersion, QStringLiteral("1.0f"));
    EXPECT_TRUE(out->adjustmentData.data.isEmpty());
    EXPECT_EQ(out->adjustmentData.formatIdentifier, EditionSettings::current().product.bundleIdentifier);
    // Loading drops the unsaved change and brings back what is stored. Had the failed bake saved,
    // the width would now be 3 larger.
    settings.load();
    EXPECT_FLOAT_EQ(settings.brushWidth(), stored); // not saved

    // The failed bake ended the session too, so the photo is opened again, which also brings back
    // the usual output path.
    ASSERT_TRUE(open(photo(QStringLiteral("p.jpg"), jpegWithOrientation(markedPicture(320, 240), 0))));
    settings.setBrushWidth(stored + 3);
    out = vc->bakeFinalImage();
    ASSERT_FALSE(out->error.has_value());
    EXPECT_EQ(QImage(out->renderedContentURL).size(), QSize(320, 240));
    settings.load();
    EXPECT_FLOAT_EQ(settings.brushWidth(), stored + 3); // saved with the edit
}

TEST_F(PhotoEditor, UnusablePhotosAreRefusedWithTheirReason)
{
    const QByteArray jpeg = jpegWithOrientation(markedPicture(64, 48), 0);
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        markedPicture(64, 48).save(&b, "PNG");
    }
    // A folder carrying a photo's name: the path exists, but there is no file to read.
    QDir().mkpath(QDir(home()).filePath(QStringLiteral("folder.jpg")));
    struct Case {
        QString name;
        QByteArray bytes; // empty: not written
        const char* reason;
    };
    // The shortened PNG loses its 12-byte end chunk and 8 bytes of the chunk before it, while its
    // header stays whole. The last entry declares 30000 × 30000, or 900 million pixels, and has to
    // be refused for its size.
    const Case cases[] = {
        {QStringLiteral("missing.jpg"), {}, "No such file"},
        {QStringLiteral("folder.jpg"), {}, "folder"},
        {QStringLiteral("cut.jpg"), jpeg.left(jpeg.size() * 2 / 3), "cut short"},
        {QStringLiteral("cut.png"), png.left(png.size() - 20), "cut short"},
        {QStringLiteral("text.jpg"), QByteArrayLiteral("not a picture at all"), "not a JPEG or PNG"},
        {QStringLiteral("huge.png"), pngDeclaring(30000, 30000), "too large"},
    };
    for (const Case& c : cases) {
        const QString path = QDir(home()).filePath(c.name);
        if (!c.bytes.isEmpty()) {
            ASSERT_TRUE(writeBytes(path, c.bytes));
        }
        QString error;
        // Each file is tried twice: straight through the loader, for the reason, and then through
        // the editor, which must refuse to start.
        EXPECT_EQ(PhotoLoader::read(path, 2048, &error), nullptr) << c.reason;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        ASSERT_FALSE(open(path));
        EXPECT_EQ(vc->drawableImage(), nullptr); // no empty canvas
        EXPECT_FALSE(vc->loadError().isEmpty());
        // Baking after a refused photo must still return a result, with an error in it and no file
        // written.
        auto out = vc->bakeFinalImage();
        EXPECT_TRUE(out->error.has_value());
        EXPECT_FALSE(QFileInfo::exists(out->renderedContentURL));
    }
    // Deep colour and unusual paths are read as usual.
    QImage deep(40, 30, QImage::Format_RGBA64);
    deep.fill(QColor(10, 200, 30));
    const QString folder = QDir(home()).filePath(QStringLiteral("with space ñandú"));
    QDir().mkpath(folder);
    // The path has a space and letters outside ASCII in both folder and file name, so the whole
    // path must pass through the loader unharmed.
    const QString deepPath = QDir(folder).filePath(QStringLiteral("dëep 16.png"));
    ASSERT_TRUE(deep.save(deepPath, "PNG"));
    QString error;
    auto image = PhotoLoader::read(deepPath, 2048, &error);
    ASSERT_NE(image, nullptr) << error.toStdString();
    EXPECT_EQ(image->pixelWidth(), 40);
    EXPECT_EQ(qGreen(image->qimage().pixel(3, 3)), 200);
}

TEST_F(PhotoEditor, ScreenshotsOfTheTextPanelAndTheBrushSettingsLightAndDark)
{
    useVirtualClock();
    platform::Animation::ImmediateScope immediate;
    for (const qint64 theme : {qint64(kThemeLight), qint64(kThemeDark)}) {
        // The theme is set and saved before the editor is made, so the screens are built in its
        // colours.
        UserSettings::sharedInstance().setCurrentTheme(theme);
        UserSettings::sharedInstance().save();
        ASSERT_TRUE(open(photo(QStringLiteral("shot.jpg"), jpegWithOrientation(markedPicture(1200, 900), 0))));
        stroke();
        const QString suffix = theme == kThemeLight ? QStringLiteral("light") : QStringLiteral("dark");
        vc->textTapped();
        runFor(1.0);
        ASSERT_NE(vc->textVC(), nullptr);
        // Here the panel has to have made its controls by itself once shown, unlike the overlay
        // test, which calls createControls(). The text view is used right after.
        ASSERT_TRUE(vc->textVC()->controlsCreated());
        vc->textVC()->editingBegan();
        vc->textVC()->textView()->setPlainText(QStringLiteral("Inkora"));
        vc->textVC()->editorDone();
        runFor(1.0);
        grabAndSave(window.get(), QStringLiteral("photo-editor-text-%1.png").arg(suffix));
        vc->brushTapped(); // hides the panel and takes the pen
        vc->brushTapped(); // the second tap: the brush settings
        runFor(1.0);
        ASSERT_NE(vc->openSettings(), nullptr);
        grabAndSave(window.get(), QStringLiteral("photo-editor-brush-settings-%1.png").arg(suffix));
        // Cancelling leaves the stored brush as it was, so the dark pass starts from the same
        // settings as the light one.
        vc->openSettings()->dismissed()(*vc->openSettings(), true);
        runPending();
        // The next round's open() replaces the controller, so this one is cleaned up first. After
        // the last round TearDown cleans up once more.
        vc->cleanup();
    }
}
