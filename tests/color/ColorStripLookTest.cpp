/*
 * Draws the colour strip, the grid of all swatches and the current-tool button into real widgets,
 * takes a picture of them and checks its pixels. Each test sets a theme, runs pending work, builds
 * a host widget with the views as its children, lets events run and only then grabs the picture.
 * Animations are made immediate so that the picture shows the final state. Positions come from
 * widget coordinates and have to be multiplied by the device pixel ratio before they are used on
 * the picture.
 */
#include "PixelProbe.h"
#include "TestSupport.h"

#include "color/ColorPickerScrollView.h"
#include "color/ColorView.h"
#include "platform/uikit/ViewHelpers.h"
#include "platform/uikit/Animation.h"
#include "settings/Theme.h"
#include "base/FreeFunctions.h"
#include "ui/Helpers.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

using namespace inkora;
using platform::Color;

namespace {

// The three kinds of colour the current-tool button shows.
std::vector<ColorPickerScrollView::ToolButtonLook::Kind> addToolButtons(QWidget* host, int y,
                                                                        std::vector<platform::BarButtonItem::Ptr>& keep)
{
    // A gradient from orange to violet, easy to tell from a plain colour when looking at the saved
    // picture.
    QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&img);
        QLinearGradient g(0, 0, 64, 64);
        g.setColorAt(0, QColor(0xff, 0x66, 0x00));
        g.setColorAt(1, QColor(0x33, 0x00, 0x99));
        p.fillRect(img.rect(), g);
    }
    // Saved into the textures folder because the third choice below refers to it by file name
    // alone.
    img.save(TexturesDirectory() + "/ToolButtonLookCustomImage.png");
    // One choice for each way to describe a colour: a plain value, a texture number and the name
    // of an image file. The order matters, since the caller compares the returned kinds in this
    // order.
    const SelectedColor choices[] = {SelectedColor(Color::rgb(0.1, 0.6, 0.9), 0, QString()),
                                     SelectedColor(std::nullopt, 43, QString()), // a texture (fire)
                                     SelectedColor(std::nullopt, 0, "ToolButtonLookCustomImage.png")};
    std::vector<ColorPickerScrollView::ToolButtonLook::Kind> kinds;
    int x = 10;
    for (const SelectedColor& c : choices) {
        auto item = Helpers::barItemWithImage(GetThemeImage(7), {}, 70);
        QWidget* custom = item->customView();
        custom->setParent(host);
        custom->move(x, y);
        custom->show();
        kinds.push_back(ColorPickerScrollView::updateDrawToolImage(GetThemeImage(7), item, &c, true).kind);
        // The caller holds the items until the picture is taken; the local pointer is gone after
        // each turn of the loop.
        keep.push_back(item);
        x += 90;
    }
    return kinds;
}

} // namespace

// Shows all three controls in both themes, 3 for light and 2 for dark, and checks the number of
// swatches, the kinds of button and the colour of one swatch.
TEST(ColourStripLook, AllSwatchesTheStripAndTheToolButtonInLightAndDark)
{
    // Switched on for the whole process, so it is switched off again at the end for the tests that
    // follow.
    platform::Animation::setImmediate(true);
    for (qint64 theme : {3, 2}) {
        SCOPED_TRACE(theme);
        SetInkoraTheme(theme);
        // Work queued by the change of theme is done before the widgets are built.
        test::runPending();
        QWidget host;
        host.resize(800, 560);
        QPalette pal = host.palette();
        const auto background = GetThemeBackgroundColor();
        // The theme's background may be an image or a plain colour, and grey is used if there is
        // none.
        if (background && background->patternImage())
            pal.setBrush(QPalette::Window, QBrush(background->patternImage()->uprightQImage().copy()));
        else
            pal.setColor(QPalette::Window, background ? background->toQColor() : QColor(Qt::gray));
        host.setPalette(pal);
        host.setAutoFillBackground(true);

        // Child of the host, which deletes it at the end of each turn; the same goes for the strip
        // below.
        auto* all = new ColorPickerScrollView(false, true, true, &host);
        all->setNumberOfRows(8);
        all->setFrame(QRectF(10, 10, 780, PickerScrollView::heightForRows(8, 36, 5)));
        EXPECT_EQ(all->pickerViews().size(), 114);
        all->highlightViewAtIndex(4, true);

        auto* strip = new ColorPickerScrollView(true, false, false, &host);
        strip->setFrame(QRectF(10, 400, 780, PickerScrollView::heightForRows(1, 36, 5)));
        strip->highlightViewAtIndex(2, true);

        std::vector<platform::BarButtonItem::Ptr> keep;
        const auto kinds = addToolButtons(&host, 460, keep);
        using Kind = ColorPickerScrollView::ToolButtonLook::Kind;
        EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Plain, Kind::Thumbnail, Kind::Image}));
        host.show();
        // Gives the shown widgets the chance to lay out and paint before the picture is taken.
        QApplication::processEvents();
        const QImage shot = test::grabAndSave(&host, theme == 2 ? "color_strip_dark.png" : "color_strip_light.png");
        ASSERT_FALSE(shot.isNull());
        // Swatches are drawn from the atlas: the red swatch (position 4) is red in
        // its middle, and the transparent swatch is not the background.
        QWidget* red = all->viewAtIndex(4);
        const QPoint mid = red->mapTo(&host, QPoint(red->width() / 2, red->height() / 2));
        // At a ratio of 2, a middle at (100, 50) in the widget is pixel (200, 100) in the picture.
        const QColor at = shot.pixelColor(mid * shot.devicePixelRatio());
        // Limits instead of an exact value, so that small differences from scaling the atlas don't
        // matter, while another colour or the background would fail.
        EXPECT_GT(at.red(), 200);
        EXPECT_LT(at.green(), 60);
    }
    platform::Animation::setImmediate(false);
}

// A swatch with the colour of the screen behind it would vanish without an outline. The theme and
// the colour are paired so that this happens in both.
TEST(ColourStripLook, ASwatchOfTheScreensOwnColourKeepsAnOutline)
{
    // Bound to this scope, so the setting ends with the test however it is left.
    platform::Animation::ImmediateScope immediate;
    // Black on the dark theme's black, white on the light theme's white.
    for (auto [theme, lost] : {std::pair{qint64(2), Color::blackColor()}, std::pair{qint64(3), Color::whiteColor()}}) {
        SCOPED_TRACE(theme);
        SetInkoraTheme(theme);
        test::runPending();
        const auto background = GetThemeBackgroundColor();
        ASSERT_TRUE(background);
        QWidget host;
        host.resize(700, 80);
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, background->toQColor());
        host.setPalette(pal);
        host.setAutoFillBackground(true);
        auto* strip = new ColorPickerScrollView(false, false, false, &host);
        strip->setFrame(QRectF(10, 10, 680, PickerScrollView::heightForRows(1, 36, 5)));
        host.show();
        QApplication::processEvents();
        const QImage shot = test::grabAndSave(&host, QStringLiteral("color_strip_lost_swatch_%1").arg(theme));
        ColorView* swatch = nullptr;
        // Takes the first visible swatch of the colour in question. Swatches without a plain
        // colour are passed over before their value is read.
        for (ColorView* c : strip->findChildren<ColorView*>())
            if (!swatch && c->color() && c->color()->rgbColor() &&
                c->color()->rgbColor()->toQColor() == lost.toQColor() && c->isVisible())
                swatch = c;
        ASSERT_TRUE(swatch);
        // The swatch's place in picture pixels; the search below is kept to it, so that neighbours
        // can't count as its outline.
        const QRect where(swatch->mapTo(&host, QPoint(0, 0)) * shot.devicePixelRatio(),
                          swatch->size() * shot.devicePixelRatio());
        // Something other than the screen's colour marks where the swatch is.
        const QRect ink = test::inkBounds(shot, background->toQColor(), where, 40);
        // The marks have to span at least two thirds of the swatch each way: a swatch 36 wide
        // needs 24. A stray dot or a line along one side is not enough.
        EXPECT_GE(ink.width(), swatch->width() * 2 / 3);
        EXPECT_GE(ink.height(), swatch->height() * 2 / 3);
    }
}

// The icon of the light theme has dark strokes, so on a black face it would be lost unless the
// button makes it stand out.
TEST(ColourStripLook, TheToolIconStaysVisibleOnABlackColour)
{
    platform::Animation::ImmediateScope immediate;
    constexpr qint64 kDropper = 12; // the eye-dropper's small icon
    SetInkoraTheme(3);              // dark strokes: the icons of the light theme
    test::runPending();
    QWidget host;
    host.resize(200, 100);
    auto item = Helpers::barItemWithImage(GetThemeImage(kDropper), {}, 70);
    QWidget* custom = item->customView();
    custom->setParent(&host);
    custom->move(10, 10);
    host.show();
    test::runPending();
    const SelectedColor black(Color::blackColor(), 0, QString());
    // The item was built with the plain icon; this puts the black colour behind it, as choosing
    // black does.
    ColorPickerScrollView::updateDrawToolImage(GetThemeImage(kDropper), item, &black, true);
    QApplication::processEvents();
    const QImage shot = test::grabAndSave(custom, QStringLiteral("tool_button_on_black"));
    // The face is found by its object name, so renaming that label makes this test fail here.
    auto* face = custom->findChild<QLabel*>(QStringLiteral("swatch"));
    ASSERT_TRUE(face);
    // Three units are taken off each side, so a 30 by 30 face is searched in its inner 24 by 24.
    // What lies along the edge of the face can't pass for the icon.
    const QRect area = QRect(face->mapTo(custom, QPoint(0, 0)), face->size()).adjusted(3, 3, -3, -3);
    // Within the black face, something of the icon (or around it) stands out clearly.
    const int dpr = int(shot.devicePixelRatio());
    const QColor ink = test::strongestInk(shot, Qt::black, QRect(area.topLeft() * dpr, area.size() * dpr));
    // Measures the colour that differs most from black within the face. If the icon were drawn
    // black on black, nothing there would reach this ratio.
    EXPECT_GE(platform::style::contrastRatio(ink, Qt::black), 4.5) << ink.name().toStdString();
}
