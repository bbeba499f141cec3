// The drawing keyboard in a harness window whose line edit is the host's field.
#include "TestSupport.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "canvas/MutableUIImage.h"
#include "extensions/InkoraKeyboardExtensionViewController.h"
#include "extensions/KeyboardView.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Defaults.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/Animation.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "settings/AppConstants.h"
#include "sources/ScreenScrollView.h"
#include "tools/PenDrawTool.h"
#include "ui/FreeFunctions.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstring>

using namespace inkora;
using namespace inkora::test;

namespace {

// The host: a field, and the keyboard under it.
struct LineEditProxy : TextDocumentProxy {
    QLineEdit* field = nullptr;
    int type = Default;
    int switches = 0;
    void insertText(const QString& text) override { field->insert(text); }
    void deleteBackward() override { field->backspace(); }
    int keyboardType() const override { return type; }
    void advanceToNextInputMode() override { ++switches; }
};

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConstants::setup();
        installImageScrollViewForScreens();
        useVirtualClock();
        platform::DeviceProfile p = platform::DeviceProfile::desktop();
        p.screenScale = 3;
        platform::DeviceProfile::setCurrent(p);
    }
    void TearDown() override
    {
        close();
        platform::DeviceProfile::resetToDesktop();
    }
    void open(int type = TextDocumentProxy::Default)
    {
        host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        proxy.field = new QLineEdit(host.get());
        proxy.type = type;
        layout->addWidget(proxy.field);
        vc = platform::ViewController::create<InkoraKeyboardExtensionViewController>();
        vc->setTextDocumentProxy(&proxy);
        QWidget* keyboard = vc->view();
        keyboard->setFixedSize(414, 226);
        layout->addWidget(keyboard);
        host->show();
        runPending();
        vc->beginAppearanceTransition(true, false);
        vc->endAppearanceTransition();
        runPending();
    }
    void close()
    {
        vc.reset(); // stores the drawing
        host.reset();
    }

    platform::Animation::ImmediateScope immediate;
    LineEditProxy proxy;
    std::unique_ptr<QWidget> host;
    std::shared_ptr<InkoraKeyboardExtensionViewController> vc;
};

} // namespace

TEST_F(Keyboard, ANewPageIsTheViewAtScaleTwoAndStoredWidthsAreRepaired)
{
    platform::Defaults& d = platform::Defaults::standard();
    d.setDouble(QStringLiteral("BrushWidth"), 0);
    d.synchronize();
    open();
    ASSERT_NE(vc->drawView(), nullptr);
    const auto& bg = vc->drawView()->info()->background();
    EXPECT_EQ(QSize(int(bg->width()), int(bg->height())), QSize(828, 452));
    EXPECT_DOUBLE_EQ(vc->drawView()->penDrawTool()->width(), 6);
    EXPECT_DOUBLE_EQ(d.doubleForKey(QStringLiteral("BrushWidth")), 6);
    EXPECT_DOUBLE_EQ(d.doubleForKey(QStringLiteral("EraserWidth")), 20);
    EXPECT_EQ(d.stringForKey(QStringLiteral("BrushColor")), QStringLiteral("000000FF"));
    EXPECT_EQ(d.stringForKey(QStringLiteral("FillColor")), QStringLiteral("000000FF"));
    EXPECT_FALSE(d.contains(QStringLiteral("BackgroundColor")));
}

TEST_F(Keyboard, TheDrawingIsKeptWithItsPageAndStartOverBeginsAnew)
{
    open();
    MutableUIImage& fg = *vc->drawView()->info()->foreground();
    std::memset(fg.rawData() + 10 * fg.bytesPerRow(), 0x7f, fg.bytesPerRow());
    close();
    ASSERT_TRUE(QFileInfo::exists(InkoraKeyboardExtensionViewController::autosavePath()));
    open();
    MutableUIImage& again = *vc->drawView()->info()->foreground();
    EXPECT_EQ(again.rawData()[10 * again.bytesPerRow()], 0x7f);
    EXPECT_EQ(vc->drawView()->info()->flags(), 1u);
    vc->startOver();
    EXPECT_FALSE(QFileInfo::exists(InkoraKeyboardExtensionViewController::autosavePath()));
    MutableUIImage& blank = *vc->drawView()->info()->foreground();
    EXPECT_EQ(blank.rawData()[10 * blank.bytesPerRow()], 0);
    EXPECT_FALSE(vc->drawView()->canUndo());
}

TEST_F(Keyboard, CopyNeedsFullAccessAndKeepsTransparency)
{
    platform::Defaults& d = platform::Defaults::standard();
    d.setString(QStringLiteral("BackgroundColor"), QStringLiteral("00000000")); // alpha 0: a clear page
    d.synchronize();
    open();
    const QString container = platform::Paths::appGroupContainer(AppGroupName());
    // A file where the container should be: it cannot be listed.
    QDir(container).removeRecursively();
    QFile blocker(container);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QApplication::clipboard()->clear();
    vc->copyTapped(); // no container to list: the help page instead
    ASSERT_NE(vc->fullAccessView(), nullptr);
    EXPECT_TRUE(vc->fullAccessView()->toHtml().contains(QLatin1String("max-width: 400px")) ||
                !vc->fullAccessView()->toPlainText().isEmpty());
    const QMimeData* before = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(!before || !before->hasFormat(QStringLiteral("image/png")));
    vc->closeHelpWebView();

    ASSERT_TRUE(QFile::remove(container));
    ASSERT_TRUE(QDir().mkpath(container));
    vc->copyTapped();
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    ASSERT_TRUE(mime->hasFormat(QStringLiteral("image/png")));
    const QImage copied = QImage::fromData(mime->data(QStringLiteral("image/png")), "PNG");
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(qAlpha(copied.pixel(5, 5)), 0);
}

TEST_F(Keyboard, PadsTypeIntoTheHostsField)
{
    open(TextDocumentProxy::DecimalPad);
    ASSERT_NE(vc->numberView(), nullptr);
    ASSERT_NE(vc->letterView(), nullptr);
    EXPECT_TRUE(vc->numberView()->isVisible()); // a field that wants digits
    EXPECT_FALSE(vc->letterView()->isVisible());
    EXPECT_EQ(vc->numberView()->size(), vc->view()->size());
    vc->numberView()->pressKey(vc->numberView()->keyWithText(QStringLiteral("4")));
    vc->handleSpecialButton(7);
    vc->handleText(QStringLiteral("ab"));
    vc->handleSpecialButton(3);
    vc->handleSpecialButton(5);
    EXPECT_EQ(proxy.field->text(), QStringLiteral("4 a\n"));
    vc->handleSpecialButton(2);
    runFor(0.5);
    EXPECT_TRUE(vc->letterView()->isVisible());
    EXPECT_FALSE(vc->numberView()->isVisible());
    vc->handleSpecialButton(6);
    EXPECT_FALSE(vc->letterView()->isVisible());
    vc->button(QStringLiteral("nextKeyboard"))->click();
    EXPECT_EQ(proxy.switches, 1);
    vc->button(QStringLiteral("backX"))->click();
    EXPECT_EQ(proxy.field->text(), QStringLiteral("4 a"));
    EXPECT_EQ(s_keyboardFontName, QStringLiteral("Chalkduster"));
}

TEST_F(Keyboard, HarnessScreenshotsInTheLightAndTheDarkTheme)
{
    for (const qint64 theme : {qint64(kThemeLight), qint64(kThemeDark)}) {
        UserSettings::sharedInstance().setCurrentTheme(theme);
        UserSettings::sharedInstance().save();
        open();
        MutableUIImage& fg = *vc->drawView()->info()->foreground();
        for (int y = 200; y < 240; ++y)
            std::memset(fg.rawData() + y * fg.bytesPerRow() + 200 * 4, 0xff, 400 * 4);
        vc->drawView()->refreshViews();
        runPending();
        const QString suffix = theme == kThemeLight ? QStringLiteral("light") : QStringLiteral("dark");
        const QImage canvas = grabAndSave(host.get(), QStringLiteral("keyboard-canvas-%1.png").arg(suffix));
        EXPECT_EQ(canvas.height(), host->height());
        vc->showLetterView();
        runPending();
        grabAndSave(host.get(), QStringLiteral("keyboard-letters-%1.png").arg(suffix));
        vc->handleSpecialButton(1);
        runFor(0.5);
        const QImage numbers = grabAndSave(host.get(), QStringLiteral("keyboard-numbers-%1.png").arg(suffix));
        EXPECT_FALSE(numbers.isNull());
        close();
        QFile::remove(InkoraKeyboardExtensionViewController::autosavePath());
    }
}
