#include "LaunchRecorder.h"
#include "ShellTestSupport.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "effects/ImageEditorViewController.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "ui/OverlayController.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include "base/MutableUIImage.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "base/Analytics.h"
#include "settings/UserSettings.h"
#include "platform/media/PrivatePasteboard.h"
#include "ui/RootViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ImagePickerHelper.h"
#include "shell/helpers/ShareHelper.h"
#include "shell/helpers/StateHelper.h"
#include "base/FreeFunctions.h"
#include "ui/OverlayController.h"
#include "ui/PopupManager.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QWindow>

using namespace inkora;
using inkora::test::ShellTest;

namespace {

QString analyticsText()
{
    QFile f(Analytics::filePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString tempFile(const QString& name)
{
    platform::Paths::ensureDir(platform::Paths::temporary());
    return platform::Paths::join(platform::Paths::temporary(), name);
}

QUrl handOverUrl(const QString& query)
{
    return QUrl(QStringLiteral("inkora://pasteboard-image?") + query);
}

// The size of the open drawing's foreground layer.
QSize foregroundSize(MainViewController* m)
{
    auto info = m->drawHelper()->info();
    return info && info->foreground() ? QSize(info->foreground()->pixelWidth(), info->foreground()->pixelHeight())
                                      : QSize();
}

} // namespace

// A handed-over picture waits in the image editor: Done there makes it the new
// drawing (fitted to the working size limits; both sides below 512 grow to it).
// Answers the new drawing's foreground size (0 x 0 when no editor was open).
static QSize foregroundAfterEditorDone(MainViewController* m)
{
    if (!inkora::test::finishImageEditor())
        return QSize();
    return foregroundSize(m);
}

TEST_F(ShellTest, LoginHandBacksAreAskedInOrderAndTheFirstClaimEndsTheRouting)
{
    launch();
    struct Case {
        const char* name;
        int claimer; // 0 file hosting, 1 social network, 2 photo sharing, -1 none
        QStringList asked;
    };
    const std::vector<Case> cases{
        {"file hosting claims", 0, {"files"}},
        {"social network claims", 1, {"files", "social"}},
        {"photo sharing claims", 2, {"files", "social", "photos"}},
        {"nobody claims", -1, {"files", "social", "photos"}},
    };
    for (const Case& c : cases) {
        QStringList asked;
        auto handBack = [&asked, &c](const char* name, int index) {
            return [&asked, &c, name, index](const QUrl&, const QString&, const QVariantMap&) {
                asked << QString::fromLatin1(name);
                return c.claimer == index;
            };
        };
        delegate->fileHostingHandleOpenURL = handBack("files", 0);
        delegate->socialNetworkHandleOpenURL = handBack("social", 1);
        delegate->photoSharingHandleOpenURL = handBack("photos", 2);
        main()->setReturnUrl(QUrl("https://example.com/earlier"));
        main()->setReturnText("Earlier");
        const bool answer = delegate->openURL(QUrl("inkora-login://auth?token=1"), "com.example.caller");
        EXPECT_EQ(asked, c.asked) << c.name;
        // A claimed URL answers yes; an unclaimed one that gives no picture, no.
        EXPECT_EQ(answer, c.claimer >= 0) << c.name;
        // Every incoming URL forgets an earlier way back.
        EXPECT_FALSE(main()->returnUrl().isValid()) << c.name;
        EXPECT_TRUE(main()->returnText().isEmpty()) << c.name;
    }
}

TEST_F(ShellTest, OpenURLIsCountedOnlyWithASourceProgram)
{
    launch();
    delegate->openURL(QUrl("https://example.com/a.png"), QString());
    EXPECT_FALSE(analyticsText().contains("OpenURL"));
    delegate->openURL(QUrl("https://example.com/a.png"), "org.example.viewer");
    const QString text = analyticsText();
    EXPECT_TRUE(text.contains("OpenURL"));
    EXPECT_TRUE(text.contains("org.example.viewer"));
    EXPECT_TRUE(text.contains("\"Type\":\"Image\""));
}

TEST_F(ShellTest, APasteboardHandOverOpensThePictureAndSharingBackReturnsIt)
{
    launch();
    ASSERT_TRUE(PrivatePasteboard::setItems({pngBytes({120, 80}, Qt::red)}));
    test::LaunchRecorder launches;
    const QUrl url = handOverUrl("return-url=" + QUrl::toPercentEncoding("https://example.com/back?x=1") +
                                 "&return-text=Back%20to%20Viewer");
    EXPECT_TRUE(delegate->openURL(url, "org.example.viewer"));
    // The picture opens in the image editor; Done makes it the new drawing's
    // foreground, fitted to the working size limits (both sides below 512 grow).
    MainViewController* m = main();
    ASSERT_TRUE(m->imageHelper()->lastEditorImage());
    EXPECT_EQ(m->imageHelper()->imagePickerMode(), 1);
    EXPECT_EQ(foregroundAfterEditorDone(m), QSize(512, 341));
    EXPECT_EQ(m->returnUrl(), QUrl("https://example.com/back?x=1"));
    EXPECT_EQ(m->returnText(), "Back to Viewer");
    EXPECT_EQ(m->returnImage(), nullptr); // one image only: no way-back image
    // Our own hand-over file is gone once read.
    EXPECT_FALSE(QFile::exists(tempFile(InkoraAppDelegate::kLaunchImageName)));

    // Sharing back: the edited picture on the pasteboard, then the way back.
    auto edited = ImageFromColorAndSize(platform::Color::rgb(0, 0, 1), QSizeF(60, 40));
    ASSERT_TRUE(m->shareHelper()->shareBack(*edited));
    ASSERT_EQ(launches.launched.size(), 1);
    EXPECT_EQ(launches.launched[0].first, "xdg-open");
    EXPECT_EQ(launches.launched[0].second, QStringList{"https://example.com/back?x=1"});
    const auto back = PrivatePasteboard::images();
    ASSERT_EQ(back.size(), 1);
    const QImage got = back[0]->uprightQImage();
    EXPECT_EQ(got.size(), QSize(60, 40));
    EXPECT_EQ(QColor(got.pixel(30, 20)), QColor(Qt::blue));
}

TEST_F(ShellTest, ReturnFieldsTakenOnlyOnceGivenAndOnlySafeSchemes)
{
    launch();
    struct Case {
        QString query;
        QUrl returnUrl;
        QString returnText;
    };
    const std::vector<Case> cases{
        {"return-url=https%3A%2F%2Fa.example%2F&return-url=https%3A%2F%2Fb.example%2F&return-text=Go", {}, "Go"},
        {"return-url=viewer%3A%2F%2Fdone&return-text=A&return-text=B", QUrl("viewer://done"), ""},
        {"return-url=javascript%3Aalert(1)", {}, ""},
        {"return-url=file%3A%2F%2F%2Fetc%2Fpasswd", {}, ""},
        {"return-url=data%3Atext%2Fhtml%2C%3Cb%3Ex", {}, ""},
        {"return-url=relative%2Fpath", {}, ""},
        {"return-url=%3B%20rm%20-rf%20~", {}, ""},
        {"return-url=%24(touch%20%2Ftmp%2Fx)", {}, ""},
        {"return-url=--help", {}, ""},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(PrivatePasteboard::setItems({pngBytes({10, 10}, Qt::green)}));
        test::LaunchRecorder launches;
        // The picture is taken whatever the return fields say.
        EXPECT_TRUE(delegate->openURL(handOverUrl(c.query), QString())) << c.query.toStdString();
        EXPECT_EQ(main()->returnUrl(), c.returnUrl) << c.query.toStdString();
        EXPECT_EQ(main()->returnText(), c.returnText) << c.query.toStdString();
        const bool shared = main()->shareHelper()->shareBack(*ImageFromColor(platform::Color::whiteColor()));
        EXPECT_EQ(shared, c.returnUrl.isValid()) << c.query.toStdString();
        EXPECT_EQ(launches.opened(), c.returnUrl.isValid() ? QList<QUrl>{c.returnUrl} : QList<QUrl>{})
            << c.query.toStdString();
    }
}

TEST_F(ShellTest, PasteboardImageCountDecidesTheWayBackImage)
{
    launch();
    // Three images: the second becomes the way-back image, the third is ignored.
    ASSERT_TRUE(PrivatePasteboard::setItems(
        {pngBytes({50, 30}, Qt::red), pngBytes({40, 40}, Qt::blue), pngBytes({7, 7}, Qt::green)}));
    EXPECT_TRUE(delegate->openURL(handOverUrl("return-url=viewer%3A%2F%2Fx"), QString()));
    ASSERT_TRUE(main()->returnImage());
    EXPECT_EQ(main()->returnImage()->size(), QSizeF(40, 40));
    // The rounded corners leave the corner pixel clear.
    EXPECT_EQ(qAlpha(main()->returnImage()->uprightQImage().pixel(0, 0)), 0);
    EXPECT_EQ(foregroundAfterEditorDone(main()), QSize(512, 307));

    // An empty or missing pasteboard: the URL passes on unchanged and opens nothing.
    QFile::remove(PrivatePasteboard::filePath());
    const QUrl url = handOverUrl("return-url=viewer%3A%2F%2Fx");
    EXPECT_EQ(delegate->preProcessURL(url), url);
    EXPECT_FALSE(delegate->openURL(url, QString()));
    EXPECT_FALSE(QFile::exists(PrivatePasteboard::filePath())); // opening never creates it
    // Another host of the own scheme is read as a picture URL and gives nothing
    // (it says so: see AnAddressThatNamesNoFile…).
    ASSERT_TRUE(PrivatePasteboard::setItems({pngBytes({10, 10}, Qt::red)}));
    const QUrl other("inkora://something-else?return-url=viewer%3A%2F%2Fx");
    EXPECT_EQ(delegate->preProcessURL(other), other);
    EXPECT_FALSE(delegate->openURL(other, QString()));
    EXPECT_FALSE(main()->returnUrl().isValid());
}


TEST_F(ShellTest, OnlyTheProgramsOwnHandOverFilesAreRemoved)
{
    launch();
    StateHelper* state = main()->stateHelper();
    // A picture of the user's, handed over on the command line: opened, kept.
    const QString users = platform::Paths::join(inkora::test::home(), "picture.png");
    writePng(users, {30, 20}, Qt::yellow);
    EXPECT_TRUE(state->openUrl(QUrl::fromLocalFile(users), QString()));
    EXPECT_TRUE(QFile::exists(users));
    EXPECT_EQ(foregroundAfterEditorDone(main()), QSize(512, 341));
    // A file that is no picture, outside our folder: refused and kept.
    const QString text = platform::Paths::join(inkora::test::home(), "notes.txt");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("hello");
    }
    EXPECT_FALSE(state->openUrl(QUrl::fromLocalFile(text), QString()));
    EXPECT_TRUE(QFile::exists(text));
    // The same in our own temporary folder (where the hand-over writes): removed.
    const QString own = tempFile("launch-image.png");
    QFile::copy(text, own);
    EXPECT_FALSE(state->openUrl(QUrl::fromLocalFile(own), QString()));
    EXPECT_FALSE(QFile::exists(own));
    // Empty and missing files answer no.
    const QString empty = tempFile("empty.png");
    QFile(empty).open(QIODevice::WriteOnly);
    EXPECT_FALSE(state->openUrl(QUrl::fromLocalFile(empty), QString()));
    EXPECT_FALSE(state->openUrl(QUrl::fromLocalFile(tempFile("missing.png")), QString()));
    EXPECT_FALSE(state->openUrl(QUrl("https://example.com/picture.png"), QString()));
}

TEST_F(ShellTest, APictureHandedOverAtLaunchWaitsForTheCanvas)
{
    const QString users = platform::Paths::join(inkora::test::home(), "launch.png");
    writePng(users, {64, 48}, Qt::magenta);
    // Recorded while the root screen is made, before anything has appeared.
    QUrl parked;
    bool startedWhenParked = true;
    MainViewController::setHelperCreatedHook([&](MainViewController& vc, QObject& helper) {
        if (auto* state = qobject_cast<StateHelper*>(&helper)) {
            auto real = state->services().drawHelperStart;
            state->services().drawHelperStart = [&, real, m = &vc] {
                parked = m->launchImageUrl();
                startedWhenParked = m->drawHelper()->isStarted();
                real();
            };
        }
    });
    bool answer = true;
    launch(QUrl::fromLocalFile(users), &answer);
    MainViewController::setHelperCreatedHook({});
    EXPECT_FALSE(answer);
    EXPECT_EQ(parked, QUrl::fromLocalFile(users));
    EXPECT_FALSE(startedWhenParked);
    // The canvas opened it after starting and forgot it.
    EXPECT_FALSE(main()->launchImageUrl().isValid());
    EXPECT_EQ(foregroundAfterEditorDone(main()), QSize(512, 384));
    EXPECT_TRUE(QFile::exists(users));
    EXPECT_FALSE(delegate->launching());
}

TEST_F(ShellTest, NotificationSettingsAndDeviceToken)
{
    launch();
    delegate->didRegisterUserNotificationSettings(7);
    EXPECT_TRUE(UserSettings::sharedInstance().allowLocalNotifications());
    EXPECT_FALSE(PopupManager::sharedInstance().disableLocalNotifications());
    delegate->didRegisterUserNotificationSettings(0);
    EXPECT_FALSE(UserSettings::sharedInstance().allowLocalNotifications());
    EXPECT_TRUE(PopupManager::sharedInstance().disableLocalNotifications());
    QString token;
    delegate->registeredForRemoteNotifications = [&token](const QString& t) { token = t; };
    delegate->didRegisterForRemoteNotifications("<0a1b 2c3d >");
    EXPECT_EQ(token, "0a1b2c3d");
}

TEST_F(ShellTest, AHandedOverPictureClosesOpenModalScreensFirst)
{
    launch();
    auto& popups = PopupManager::sharedInstance();
    // The session set the popup manager and the overlay layer up on the root screen.
    EXPECT_EQ(popups.rootViewController(), delegate->rootViewController());
    EXPECT_EQ(OverlayController::sharedInstance().rootViewController(), delegate->rootViewController());
    popups.presentViewController(platform::ViewController::create<BaseViewController>(), false);
    inkora::test::runPending();
    popups.presentViewController(platform::ViewController::create<BaseViewController>(), false);
    inkora::test::runPending();
    ASSERT_EQ(popups.modals().size(), 2);
    const QString users = platform::Paths::join(inkora::test::home(), "picture.png");
    writePng(users, {30, 20}, Qt::yellow);
    EXPECT_TRUE(main()->stateHelper()->openUrl(QUrl::fromLocalFile(users), QString()));
    EXPECT_FALSE(popups.isModalVisible());
    EXPECT_EQ(foregroundAfterEditorDone(main()), QSize(512, 341));
}

TEST_F(ShellTest, ErrorsReachTheUserThroughTheInstalledFormatter)
{
    launch();
    // The installed block answers the session's texts; unknown errors get none
    // of their own (the popup manager then writes its generic text).
    platform::Error offline{platform::kURLErrorDomain, -1009, "offline", {}};
    EXPECT_EQ(main()->stateHelper()->formatError(offline).value_or(""),
              platform::localized("Text_InternetRequired"));
    // The alert is counted with its text.
    PopupManager::sharedInstance().showError(offline);
    inkora::test::runPending();
    const QString log = analyticsText();
    EXPECT_TRUE(log.contains(platform::localized("Text_InternetRequired"))) << log.toStdString();
}

namespace {

// A picture whose four quarters differ: red top left, green top right, blue
// bottom left, yellow bottom right.
QImage quarters(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    const int hw = size.width() / 2, hh = size.height() / 2;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y, y < hh ? (x < hw ? Qt::red : Qt::green) : (x < hw ? Qt::blue : Qt::yellow));
    return image;
}

// The quarter colours of a picture of the drawing as it is seen, top left first.
QList<QColor> quarterColors(const QImage& seen)
{
    const int w = seen.width(), h = seen.height();
    QList<QColor> out;
    for (QPoint p : {QPoint(w / 4, h / 4), QPoint(3 * w / 4, h / 4), QPoint(w / 4, 3 * h / 4), QPoint(3 * w / 4, 3 * h / 4)})
        out << QColor(seen.pixel(p)).toRgb();
    return out;
}

const QList<QColor> kUpright{QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue), QColor(Qt::yellow)};

QImage shownDrawing(MainViewController* m)
{
    DrawableImageView* canvas = m->drawHelper()->drawableImage();
    return canvas ? canvas->grab().toImage() : QImage();
}

QImage flattenedDrawing(MainViewController* m)
{
    DrawableImageView* canvas = m->drawHelper()->drawableImage();
    auto flat = canvas ? canvas->compositedImage() : nullptr;
    return flat ? flat->uprightQImage() : QImage();
}

} // namespace

// A picture installed as a layer shows upright whichever way it came in: handed
// over while running, at launch, through the pasteboard, as foreground or as
// background; and it stays so in the reopened working drawing.
TEST_F(ShellTest, PicturesInstalledAsALayerShowUpright)
{
    const QString file = platform::Paths::join(inkora::test::home(), "quarters.png");
    ASSERT_TRUE(quarters({80, 60}).save(file, "PNG"));

    launch(QUrl::fromLocalFile(file));
    inkora::test::runFor(1.0);
    ASSERT_TRUE(inkora::test::finishImageEditor());
    EXPECT_EQ(quarterColors(flattenedDrawing(main())), kUpright) << "at launch";
    EXPECT_EQ(quarterColors(shownDrawing(main())), kUpright) << "at launch, on screen";

    ASSERT_TRUE(main()->stateHelper()->openUrl(QUrl::fromLocalFile(file), QString()));
    ASSERT_TRUE(inkora::test::finishImageEditor());
    EXPECT_EQ(quarterColors(flattenedDrawing(main())), kUpright) << "handed over while running";
    EXPECT_EQ(quarterColors(shownDrawing(main())), kUpright) << "handed over while running, on screen";

    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        quarters({80, 60}).save(&buffer, "PNG");
    }
    ASSERT_TRUE(PrivatePasteboard::setItems({png}));
    EXPECT_TRUE(delegate->openURL(handOverUrl(QString()), "org.example.viewer"));
    ASSERT_TRUE(inkora::test::finishImageEditor());
    EXPECT_EQ(quarterColors(flattenedDrawing(main())), kUpright) << "through the pasteboard";

    // The working drawing reopened from its file, as after a restart.
    auto reopened = DrawingInfo::createWithBackingFile(UserSettings::sharedInstance().autosaveFile());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(quarterColors(reopened->compositedImage()->uprightQImage()), kUpright) << "reopened";

    // A picture as the new drawing's background.
    main()->drawHelper()->newDrawingWithBackground(platform::Image::fromQImage(quarters({80, 60})));
    EXPECT_EQ(quarterColors(flattenedDrawing(main())), kUpright) << "as the background";
    EXPECT_EQ(quarterColors(shownDrawing(main())), kUpright) << "as the background, on screen";
}

namespace {

// A PNG whose header claims `size`: enough for the decoder to read the size and
// refuse the picture, without making the pixels.
QByteArray pngHeaderOnly(QSize size)
{
    auto crc32 = [](const QByteArray& bytes) {
        quint32 c = 0xffffffffu;
        for (char ch : bytes) {
            c ^= quint8(ch);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xffffffffu;
    };
    auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (24 - 8 * i)) & 0xff);
        return b;
    };
    QByteArray body = QByteArray("IHDR") + be32(quint32(size.width())) + be32(quint32(size.height()));
    body.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    QByteArray png = QByteArray::fromHex("89504e470d0a1a0a");
    png += be32(13) + body + be32(crc32(body));
    // The start of the pixel data (rows of zeros), cut short.
    const QByteArray idat = QByteArray("IDAT") + qCompress(QByteArray(4096, '\0')).mid(4);
    png += be32(quint32(idat.size() - 4)) + idat + be32(crc32(idat));
    const QByteArray end("IEND");
    png += be32(0) + end + be32(crc32(end));
    return png;
}

QStringList alertMessages()
{
    QStringList out;
    for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
        out << alert->message();
    return out;
}

void dismissAlerts()
{
    for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
    inkora::test::runPending();
}

QString logText()
{
    QFile f(platform::Log::filePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct BadFile {
    const char* name;
    QByteArray bytes; // empty: the file is not made
    const char* reason;
};

// A photo whose last third is missing (the decoder would show it grey).
QByteArray cutJpeg()
{
    QImage image(80, 60, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes.left(bytes.size() * 2 / 3);
}

QList<BadFile> badFiles()
{
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    return {
        {"corrupt.png", noise, "not a picture"},
        {"missing.png", {}, "not found"},
        {"notes.txt", "shopping: milk, bread\n", "not a picture"},
        {"cut.jpg", cutJpeg(), "the picture is damaged (the file is cut short)"},
        {"huge.png", pngHeaderOnly({20000, 20000}), "too large: 20000 × 20000"},
    };
}

QString makeBadFile(const BadFile& bad)
{
    const QString path = platform::Paths::join(inkora::test::home(), QString::fromLatin1(bad.name));
    QFile::remove(path);
    if (!bad.bytes.isEmpty()) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bad.bytes);
    }
    return path;
}

} // namespace

TEST_F(ShellTest, ABadFileHandedOverWhileRunningSaysWhichAndWhyAndLeavesTheDrawingAlone)
{
    launch();
    dismissAlerts();
    const QImage before = main()->drawHelper()->info()->foreground()->uprightQImage().copy();
    for (const BadFile& bad : badFiles()) {
        SCOPED_TRACE(bad.name);
        const QString path = makeBadFile(bad);
        EXPECT_FALSE(main()->stateHelper()->openUrl(QUrl::fromLocalFile(path), QString()));
        inkora::test::runFor(0.2);
        const QString expected = QStringLiteral("“%1” could not be opened: %2.")
                                     .arg(QString::fromLatin1(bad.name), QString::fromUtf8(bad.reason));
        EXPECT_EQ(alertMessages(), QStringList{expected});
        EXPECT_TRUE(logText().contains(path + QStringLiteral(": ") + QString::fromUtf8(bad.reason)));
        EXPECT_FALSE(inkora::test::finishImageEditor()) << "no editor opens for a bad file";
        EXPECT_EQ(main()->drawHelper()->info()->foreground()->uprightQImage(), before);
        EXPECT_EQ(bad.bytes.isEmpty(), !QFile::exists(path)) << "the user's file is kept";
        dismissAlerts();
    }
}

TEST_F(ShellTest, ABadFileHandedOverAtLaunchSaysWhichAndWhyOnceTheCanvasIsUp)
{
    const QList<BadFile> cases = badFiles();
    const BadFile& huge = cases.last();
    const QString path = makeBadFile(huge);
    launch(QUrl::fromLocalFile(path));
    inkora::test::runFor(0.3);
    EXPECT_EQ(alertMessages(),
              QStringList{QStringLiteral("“huge.png” could not be opened: too large: 20000 × 20000.")});
    EXPECT_FALSE(inkora::test::finishImageEditor());
    ASSERT_TRUE(main()->drawHelper()->info());
    EXPECT_TRUE(logText().contains(QStringLiteral("huge.png: too large")));
}

TEST_F(ShellTest, AnAddressThatNamesNoFileHandedOverSaysSoAtLaunchAndWhileRunning)
{
    launch(QUrl(QStringLiteral("inkora://something-else")));
    inkora::test::runFor(0.3);
    EXPECT_EQ(alertMessages(), QStringList{QStringLiteral("“inkora://something-else” could not be opened: not a picture.")});
    EXPECT_FALSE(inkora::test::finishImageEditor());
    ASSERT_TRUE(main()->drawHelper()->info());
    EXPECT_TRUE(logText().contains(QStringLiteral("inkora://something-else: not a picture")));
    dismissAlerts();
    EXPECT_FALSE(delegate->openURL(QUrl(QStringLiteral("inkora://other?return-url=viewer%3A%2F%2Fx")), QString()));
    inkora::test::runFor(0.2);
    EXPECT_EQ(alertMessages(), QStringList{QStringLiteral("“inkora://other?return-url=viewer%3A%2F%2Fx” could not be opened: not a picture.")});
}

TEST_F(ShellTest, BadHandOversInARowShowOneMessageAtATimeEachAnsweredByOneKey)
{
    launch();
    dismissAlerts();
    QWidget* window = delegate->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    // A good picture first: its crop editor is open under the messages.
    const QString good = platform::Paths::join(inkora::test::home(), QStringLiteral("good.png"));
    writePng(good, QSize(120, 90), Qt::darkCyan);
    ASSERT_TRUE(delegate->openURL(QUrl::fromLocalFile(good), QString()));
    inkora::test::settleDelivery();

    // What the window shows: the alert cards on screen, and the dimming over it.
    auto cardsOnScreen = [] {
        QStringList out;
        for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
            if (alert->panel() && alert->panel()->isVisible())
                out << alert->message();
        return out;
    };
    auto dimmingLayers = [window] {
        int n = 0;
        for (auto* layer : window->findChildren<platform::OverlayLayer*>())
            if (layer->isVisible() && layer->dimColor().alpha() > 0)
                ++n;
        return n;
    };
    const int dimmedBefore = dimmingLayers();
    constexpr int kBad = 12;
    for (int i = 0; i < kBad; ++i) {
        const QString path = platform::Paths::join(inkora::test::home(), QStringLiteral("bad-%1.png").arg(i));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture at all");
        f.close();
        EXPECT_FALSE(delegate->openURL(QUrl::fromLocalFile(path), QString()));
        inkora::test::runFor(0.2);
    }
    ASSERT_EQ(platform::AlertView::visibleAlerts().size(), kBad) << "every message is kept";
    for (int answered = 0; answered < kBad; ++answered) {
        SCOPED_TRACE(answered);
        const QStringList cards = cardsOnScreen();
        ASSERT_EQ(cards.size(), 1) << cards.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(dimmingLayers(), dimmedBefore + 1);
        EXPECT_TRUE(cards.first().contains(QStringLiteral("bad-%1.png").arg(kBad - 1 - answered)));
        // The screen below takes the focus back now and then, as screens do.
        if (answered % 3 == 1)
            if (QWidget* below = window->findChild<QWidget*>(QStringLiteral("inkoraWindowHost")))
                below->setFocus();
        // One key a message, Return and Escape alike, through the window as typed.
        QTest::keyClick(window->windowHandle(), answered % 2 ? Qt::Key_Escape : Qt::Key_Return);
        inkora::test::runFor(0.3);
        EXPECT_EQ(platform::AlertView::visibleAlerts().size(), kBad - 1 - answered);
    }
    EXPECT_TRUE(cardsOnScreen().isEmpty());
    EXPECT_EQ(dimmingLayers(), dimmedBefore);
    // The keys answered only the messages: the crop editor is still there and answers.
    EXPECT_TRUE(inkora::test::finishImageEditor());
}
