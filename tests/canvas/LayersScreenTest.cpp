/*
 * Drives the layers screen through its public calls and reads back widget geometry, stacking order
 * and preview pictures. The synthetic pictures carry a caption, so a flipped preview can be told
 * from its pixels. Tests that tap a button first choose how time passes: immediate animations
 * where the end state matters, a virtual clock where the way there does. The device profile is
 * shared by the whole process, so a case that changes it holds a scope object that puts the
 * desktop back.
 */
#include "TestSupport.h"

#include "canvas/LayersViewController.h"
#include "platform/device/DeviceProfile.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace inkora;
using platform::DeviceProfile;

namespace {

// A layer picture with a caption; `bottomUp` stores its rows the way the canvas's
// foreground does.
platform::ImagePtr layerPicture(int w, int h, const QColor& color, const QString& text, bool bottomUp,
                                bool transparent)
{
    // Premultiplied, so the transparent variant starts as plain zero bytes and the painter can
    // blend soft edges into it.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(transparent ? Qt::transparent : QColor(250, 246, 235));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, w / 40.0));
    p.setBrush(color.lighter(150));
    if (transparent)
        p.drawEllipse(QRectF(w * 0.15, h * 0.2, w * 0.45, h * 0.5));
    else
        for (int i = 0; i < 5; ++i)
            p.drawRect(QRectF(w * (0.1 + i * 0.17), h * (0.55 - i * 0.08), w * 0.12, h * (0.35 + i * 0.08)));
    QFont f;
    // A sixth of the height, in whole pixels: 300 gives 50, which fits the caption box of 75.
    // Pictures need at least 6 rows, because Qt refuses a pixel size of 0.
    f.setPixelSize(h / 6);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRectF(0, 0, w, h / 4.0), Qt::AlignCenter, text);
    // The painter must let go of the image before the flip below assigns a new one to it.
    p.end();
    if (bottomUp)
        img = img.mirrored(false, true);
    return platform::Image::fromQImage(img);
}

// The bounds are given upright and stay so even when a test lays the view out sideways.
DeviceProfile phone(QSizeF bounds)
{
    DeviceProfile p = DeviceProfile::desktop();
    p.idiom = DeviceProfile::Idiom::Phone;
    p.screenBounds = bounds;
    return p;
}

// Puts back the desktop and not the profile that was current before, so scopes of this kind can't
// be nested.
struct ProfileScope {
    explicit ProfileScope(const DeviceProfile& p) { DeviceProfile::setCurrent(p); }
    ~ProfileScope() { DeviceProfile::resetToDesktop(); }
};

} // namespace

TEST(LayersScreen, SlotsStackedAndSideBySide)
{
    struct Case {
        QSizeF container;
        bool stacked;
        std::array<QRectF, 3> slotRects;
    };
    // m = (side − 8) ÷ 3 in single precision.
    const float ms = (700.0f - 8) / 3;  // 230.666...
    const float mw = (1024.0f - 8) / 3; // 338.666...
    // For 768 x 308 stacked, m = (308 − 8) ÷ 3 = 100: the slots start at 1, 105 and 209 and are 99
    // high, so the last one ends exactly at 308. Side by side the same steps run along x, and the
    // height loses one point at either end, 400 giving 398. At 8 x 8, m is 0 and the slots keep
    // their places with no width.
    const Case cases[] = {
        {QSizeF(768, 308), true, {QRectF(0, 1, 768, 99), QRectF(0, 105, 768, 99), QRectF(0, 209, 768, 99)}},
        {QSizeF(500, 700), true,
         {QRectF(0, 1, 500, ms - 1), QRectF(0, ms + 5, 500, ms - 1), QRectF(0, 2 * double(ms) + 9, 500, ms - 1)}},
        {QSizeF(1024, 400), false,
         {QRectF(0, 1, mw, 398), QRectF(double(mw) + 4, 1, mw, 398), QRectF(2 * double(mw) + 8, 1, mw, 398)}},
        {QSizeF(8, 8), false, {QRectF(0, 1, 0, 6), QRectF(4, 1, 0, 6), QRectF(8, 1, 0, 6)}},
    };
    for (const Case& c : cases) {
        const auto slotRects = LayersViewController::slotsForContainer(c.container, c.stacked);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(slotRects[i], c.slotRects[i]) << c.container.width() << "x" << c.container.height() << " slot " << i;
    }
}

TEST(LayersScreen, StackedOnAPadAlwaysOnAPhoneOnlyUpright)
{
    struct Case {
        bool pad;
        QSize view;
        bool stacked;
    };
    // The desktop profile plays the pad, which stacks in both shapes. The phone keeps the same
    // upright screen bounds in both of its cases, so only the shape of the view can make the
    // difference.
    for (const Case c : {Case{true, QSize(1024, 700), true}, Case{true, QSize(700, 1000), true},
                         Case{false, QSize(320, 524), true}, Case{false, QSize(568, 276), false}}) {
        // Declared before the screen, so it is destroyed after it and the profile holds for the
        // screen's whole life.
        ProfileScope profile(c.pad ? DeviceProfile::desktop() : phone(QSizeF(320, 568)));
        auto screen = platform::ViewController::create<LayersViewController>();
        // A hidden widget holds back its resize event until it is shown, so showing first lets the
        // resize lay out at once.
        screen->view()->show();
        screen->view()->resize(c.view);
        EXPECT_EQ(screen->stacked(), c.stacked) << c.pad << " " << c.view.width();
        // Side by side on a phone held sideways: the three frames stand in a row.
        screen->setForeground(layerPicture(200, 100, Qt::red, "F", true, true));
        // Only the foreground has been set, yet the three frames are expected to take its 2:1
        // shape. Geometry is in whole pixels, which is why the ratio is compared with a tolerance.
        const QRect a = screen->foregroundViewContainer()->geometry();
        const QRect b = screen->backgroundViewContainer()->geometry();
        const QRect r = screen->resultViewContainer()->geometry();
        if (c.stacked) {
            // QRect::bottom() is the last row inside the rectangle, so this accepts frames that
            // touch and rejects frames that share a row.
            EXPECT_LT(a.bottom(), b.top());
            EXPECT_LT(b.bottom(), r.top());
        } else {
            EXPECT_LT(a.right(), b.left());
            EXPECT_LT(b.right(), r.left());
        }
        // A picture twice as wide as tall gives frames twice as wide as tall.
        for (QRect f : {a, b, r})
            EXPECT_NEAR(double(f.width()) / f.height(), 2.0, 0.05) << f.width() << "x" << f.height();
    }
}

TEST(LayersScreen, PreviewsTopAndSwap)
{
    // Animations finish inside the call that starts them, so the geometry read right after a tap
    // is the final one.
    platform::Animation::ImmediateScope immediate;
    auto screen = platform::ViewController::create<LayersViewController>();
    EXPECT_EQ(screen->layerPreviewImageSize(), QSizeF(256, 256));
    screen->view()->show();
    screen->view()->resize(600, 800);
    const auto fg = layerPicture(400, 300, Qt::red, "F", true, true);
    const auto bg = layerPicture(400, 300, Qt::blue, "B", false, false);
    // The preview is fitted into 256 x 256 with its shape kept: 400 x 300 becomes 256 wide and 300
    // × 256 ÷ 400 = 192 high.
    screen->setForeground(fg);
    screen->setBackground(bg);
    ASSERT_TRUE(screen->foreground());
    EXPECT_EQ(screen->foreground()->pixelWidth(), 256);
    EXPECT_EQ(screen->foreground()->pixelHeight(), 192);
    // The foreground preview is mirrored: its caption (stored at the bottom) shows at the top.
    const QImage fgShown = screen->foreground()->uprightQImage();
    const QImage bgShown = screen->background()->uprightQImage();
    // Counts nearly opaque, nearly black pixels in a band of rows. The red outline has a grey
    // value of 87, above the limit of 60, so in the foreground picture it is the caption that
    // counts.
    auto dark = [](const QImage& img, int fromY, int toY) {
        int n = 0;
        for (int y = fromY; y < toY; ++y)
            for (int x = 0; x < img.width(); ++x)
                n += qAlpha(img.pixel(x, y)) > 200 && qGray(img.pixel(x, y)) < 60;
        return n;
    };
    // The caption fills the top quarter of the picture, rows 0 to 47 of 192. A preview that was
    // not flipped would have it in rows 144 to 191, and both foreground checks would fail.
    EXPECT_GT(dark(fgShown, 0, 48), 50);
    EXPECT_EQ(dark(fgShown, 144, 192), 0);
    EXPECT_GT(dark(bgShown, 0, 48), 50);

    // The result shows the foreground above the background by default.
    const QObjectList order = screen->resultViewContainer()->children();
    // Qt paints children in list order, so a later index lies on top. The label is last and
    // therefore above both pictures.
    EXPECT_LT(order.indexOf(screen->backgroundImageViewResult()), order.indexOf(screen->foregroundImageViewResult()));
    EXPECT_EQ(order.last(), screen->resultLabel());
    const QRect fgFrame = screen->foregroundViewContainer()->geometry();
    const QRect bgFrame = screen->backgroundViewContainer()->geometry();
    EXPECT_LT(fgFrame.top(), bgFrame.top());

    // Top: the background's frame comes first and its result picture on top; twice: back.
    screen->topTapped();
    EXPECT_TRUE(screen->backgroundOnTop());
    EXPECT_EQ(screen->backgroundViewContainer()->geometry(), fgFrame);
    EXPECT_EQ(screen->foregroundViewContainer()->geometry(), bgFrame);
    // Read again, because `order` is a copy taken before the tap.
    QObjectList now = screen->resultViewContainer()->children();
    EXPECT_GT(now.indexOf(screen->backgroundImageViewResult()), now.indexOf(screen->foregroundImageViewResult()));
    EXPECT_EQ(now.last(), screen->resultLabel());
    screen->topTapped();
    EXPECT_FALSE(screen->backgroundOnTop());
    EXPECT_EQ(screen->foregroundViewContainer()->geometry(), fgFrame);

    // Swap exchanges the previews; the order stays; twice gives the opening state.
    const auto fgPreview = screen->foreground(), bgPreview = screen->background();
    // The two pointers are kept so that the checks below compare identity: swapping hands over the
    // same preview objects instead of making new ones.
    screen->swapTapped();
    EXPECT_TRUE(screen->swap());
    EXPECT_FALSE(screen->backgroundOnTop());
    EXPECT_EQ(screen->foreground(), bgPreview);
    EXPECT_EQ(screen->background(), fgPreview);
    // The result views keep their places and exchange pictures, so the foreground's view now shows
    // the background's preview.
    EXPECT_EQ(screen->foregroundImageViewResult()->image(), bgPreview);
    EXPECT_EQ(screen->backgroundImageViewResult()->image(), fgPreview);
    screen->swapTapped();
    EXPECT_FALSE(screen->swap());
    EXPECT_EQ(screen->foreground(), fgPreview);
    EXPECT_EQ(screen->background(), bgPreview);
}

TEST(LayersScreen, TopAnimatesOverHalfASecondAndAZeroContainerNeverLaysOut)
{
    // Time moves only through runFor(), so the middle of the animation can be inspected exactly.
    test::useVirtualClock();
    auto screen = platform::ViewController::create<LayersViewController>();
    screen->view()->show();
    screen->view()->resize(600, 800);
    screen->setForeground(layerPicture(400, 300, Qt::red, "F", true, true));
    const QRect first = screen->foregroundViewContainer()->geometry();
    const QRect second = screen->backgroundViewContainer()->geometry();
    screen->topTapped();
    // Halfway through the half second. The checks ask only for a place strictly between the two
    // frames, which holds for different easing curves.
    test::runFor(0.25);
    const QRect mid = screen->backgroundViewContainer()->geometry();
    EXPECT_GT(mid.top(), first.top());
    EXPECT_LT(mid.top(), second.top());
    // Brings the total to 0.55 seconds, past the end of the animation.
    test::runFor(0.3);
    EXPECT_EQ(screen->backgroundViewContainer()->geometry(), first);

    auto empty = platform::ViewController::create<LayersViewController>();
    empty->view()->show();
    empty->view()->resize(0, 0);
    ASSERT_TRUE(empty->containerView()->size().isEmpty());
    // The frame as creation left it. A 4:1 picture would reshape it if layout ran, so an unchanged
    // frame shows that the empty container was skipped.
    const QRect before = empty->foregroundViewContainer()->geometry();
    empty->setForeground(layerPicture(40, 10, Qt::red, "F", true, true));
    EXPECT_EQ(empty->foregroundViewContainer()->geometry(), before);
}

TEST(LayersScreen, Screenshot)
{
    platform::Animation::ImmediateScope immediate;
    auto screen = platform::ViewController::create<LayersViewController>();
    screen->setForeground(layerPicture(800, 600, QColor(220, 40, 40), "Foreground ink", true, true));
    screen->setBackground(layerPicture(800, 600, QColor(40, 90, 200), "Photo", false, false));
    auto nav = platform::ViewController::create<platform::NavigationController>(screen);
    platform::Window window;
    window.resize(1024, 700);
    window.setRootViewController(nav);
    window.show();
    // Lets queued events finish, so the tap starts from frames laid out for the window's size.
    test::runPending();
    screen->topTapped();
    test::runPending();
    ASSERT_EQ(screen->navigationItem().rightBarButtonItems().size(), 5);
    EXPECT_TRUE(screen->navigationItem().leftBarButtonItem());
    // Only the size of the picture is checked; how the screen looks is left to whoever opens the
    // saved image.
    const QImage shot = test::grabAndSave(&window, QStringLiteral("layers-screen"));
    EXPECT_EQ(shot.size(), QSize(1024, 700));
}
