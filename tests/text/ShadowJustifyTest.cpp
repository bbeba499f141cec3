/*
 * Checks how the shadow panel and a widget's layer shadow exchange values, checks the item order
 * of the alignment strip, and saves one picture per theme of the text controls. In the first test
 * the panel's change callback writes its state onto one widget, where LayerShadow::ofView reads it
 * back; a second widget goes the other way, from a stored shadow into the sliders. The theme is
 * set through a free function and shared by the whole process, so each test sets it before
 * building a control.
 */
#include "TestSupport.h"

#include "settings/Theme.h"
#include "ui/BaseLabel.h"
#include "text/JustifyView.h"
#include "text/ShadowPropertiesView.h"
#include "ui/CustomSlider.h"

#include <QFontDatabase>
#include <QTest>

#include <gtest/gtest.h>

using namespace inkora;
using platform::Color;

TEST(ShadowPropertiesView, LoadsAndAppliesTheLayerShadow)
{
    SetInkoraTheme(2);
    ShadowPropertiesView panel(QRectF(0, 0, 320, 420));
    EXPECT_EQ(panel.opacityPicker()->minimumValue(), 0);
    EXPECT_EQ(panel.opacityPicker()->maximumValue(), 1);
    EXPECT_EQ(panel.blurPicker()->minimumValue(), 1);
    EXPECT_EQ(panel.blurPicker()->maximumValue(), 50);
    EXPECT_EQ(panel.offsetXPicker()->minimumValue(), -100);
    EXPECT_TRUE(panel.offsetXPicker()->resetsOnDoubleTap());
    EXPECT_TRUE(panel.offsetYPicker()->resetsOnDoubleTap());
    EXPECT_FALSE(panel.opacityPicker()->resetsOnDoubleTap());
    EXPECT_FALSE(panel.blurPicker()->resetsOnDoubleTap());
    EXPECT_EQ(panel.heightForRow(1), 32);
    EXPECT_EQ(panel.heightForRow(7), 44);

    QWidget view;
    int changes = 0;
    // The lambda holds the counter, the panel and the widget by reference, so it is valid only
    // while this test body runs. It writes the panel's whole state on each report, which is why
    // the blur of 5 and the colour can both be read from the widget after a click on the x slider.
    panel.shadowPropertiesChanged = [&] {
        ++changes;
        panel.setupShadowPropertiesToView(&view);
    };
    // No shadow colour: nothing loads; the first change applies the strip and sliders.
    panel.setupShadowPropertiesFromView(&view);
    panel.blurPicker()->setValue(5);
    panel.show();
    CustomSlider* x = panel.offsetXPicker();
    // Both clicks land 3 pixels in from the right edge, well away from the middle. The double
    // click has to bring the slider back, so the offset width read below is 0 and not a value
    // belonging to that point.
    const QPoint beside(x->width() - 3, x->height() / 2);
    QTest::mouseClick(x, Qt::LeftButton, {}, beside);
    QTest::mouseDClick(x, Qt::LeftButton, {}, beside);
    EXPECT_GE(changes, 1);
    LayerShadow s = LayerShadow::ofView(&view);
    // These two are assertions because the next line dereferences both optionals.
    ASSERT_TRUE(s.color);
    ASSERT_TRUE(panel.colorPicker()->highlightedColor()); // the swatch highlighted at index 2
    EXPECT_EQ(*s.color, *panel.colorPicker()->highlightedColor()->rgbColor());
    EXPECT_EQ(s.radius, 5);
    EXPECT_EQ(s.offset.width(), 0);

    // A shadow colour with opacity 0 loads 0.8.
    QWidget other;
    LayerShadow o;
    o.color = Color::rgb(1, 0, 0, 1);
    // The two offsets differ in size and sign, so swapped axes or a lost minus would show. The
    // radius of 12 likewise differs from the 5 left in the blur slider above.
    o.offset = QSizeF(7, -9);
    o.opacity = 0;
    o.radius = 12;
    LayerShadow::setOnView(&other, o);
    panel.setupShadowPropertiesFromView(&other);
    EXPECT_FLOAT_EQ(panel.opacityPicker()->value(), 0.8f);
    EXPECT_EQ(panel.offsetXPicker()->value(), 7);
    EXPECT_EQ(panel.offsetYPicker()->value(), -9);
    EXPECT_EQ(panel.blurPicker()->value(), 12);
}

// The item size comes from the arguments and not from the frame: an empty frame and one narrower
// than a single 44-point item must still give three items of 44 by 44. The index doubles as the
// alignment value, so the items carry alignments 0, 1 and 2.
TEST(FontJustifyPickerScrollView, ItemsCarryIndexesInOrder)
{
    SetInkoraTheme(3);
    for (const QRectF& frame : {QRectF(0, 0, 300, 50), QRectF(0, 0, 0, 0), QRectF(0, 0, 40, 400)}) {
        FontJustifyPickerScrollView strip(frame, 44, 44, 5, 3);
        ASSERT_EQ(strip.pickerViews().size(), 3);
        for (int i = 0; i < 3; ++i) {
            auto* v = qobject_cast<JustifyView*>(strip.viewAtIndex(i));
            ASSERT_TRUE(v);
            EXPECT_EQ(v->index(), i);
            EXPECT_EQ(v->textAlignment(), i);
            EXPECT_EQ(v->size(), QSize(44, 44));
        }
    }
}

// Screenshots of the label cases, the shadow panel and the justify strip, per theme.
TEST(TextScreens, Screenshots)
{
    // addApplicationFont returns -1 when the file can't be loaded; the labels then use the generic
    // family, so the pictures can differ between machines.
    const int id =
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
    const QString family = id >= 0 ? QFontDatabase::applicationFontFamilies(id).value(0) : QStringLiteral("Sans");
    for (int theme : {2, 3}) {
        SetInkoraTheme(theme);
        const QString suffix = theme == 2 ? QStringLiteral("dark") : QStringLiteral("light");
        // A new root widget per theme means that its children are built after the theme switch. It
        // owns them all and deletes them at the end of the pass.
        QWidget w;
        w.setAutoFillBackground(true);
        QPalette pal = w.palette();
        pal.setColor(QPalette::Window, theme == 2 ? QColor(30, 30, 30) : QColor(240, 240, 240));
        w.setPalette(pal);
        w.resize(1000, 640);
        struct LabelCase {
            QString text;
            int threeD;
            double outline;
            bool shine;
            double glow;
        } cases[] = {{QStringLiteral("Plain"), 0, 0, false, 0},
                     {QStringLiteral("Outline"), 0, 6, false, 0},
                     {QStringLiteral("3-D"), 12, 0, false, 0},
                     {QStringLiteral("Glow"), 0, 0, false, 12},
                     {QStringLiteral("Shine"), 0, 3, true, 0},
                     {QStringLiteral("All"), 8, 4, true, 8}};
        int i = 0;
        for (const LabelCase& c : cases) {
            auto* l = new OutlineLabel(&w);
            l->setFont(OutlineTextLayout::fontWithPointSize(QFont(family), 56));
            l->setText(c.text);
            l->setTextColor(Color::rgb(0.95, 0.3, 0.2, 1));
            l->setOutlineColor(Color::whiteColor());
            l->setOutlineSize(c.outline);
            l->setThreeDColor(Color::rgb(0.2, 0.4, 1, 1));
            l->setThreeDSize(c.threeD);
            l->setShine(c.shine);
            // A glow of 0 passes no colour at all, which turns the shadow off. With a zero offset
            // the yellow shadow spreads evenly around the letters.
            l->setShadowColor(c.glow > 0 ? std::optional<Color>(Color::rgb(1, 1, 0, 1)) : std::nullopt);
            l->setShadowOffset(QSizeF(0, 0));
            l->setShadowAmount(c.glow);
            l->setTextAlignment(1);
            l->setBorderColor(Color::grayColor());
            l->setBorderWidth(1);
            l->setCornerRadius(8);
            // Lays the labels out in three columns: the fifth, with i = 4, goes to column 1 of row
            // 1, at x = 210 and y = 120. The second row ends at y = 220, which leaves room for the
            // wrapped label at 240.
            l->setFrame(QRectF(10 + (i % 3) * 200, 10 + (i / 3) * 110, 190, 100));
            ++i;
        }
        auto* wrapped = new BaseLabel(QRectF(10, 240, 590, 120), &w);
        wrapped->setText(QStringLiteral("A themed base label wraps its words over several lines, "
                                        "right-to-left \u05E9\u05DC\u05D5\u05DD too, and shrinks to fit."));
        wrapped->setAdjustFontSizeSmallerToFitFrame(true);
        wrapped->setFont(GetThemeFontOfSize(30));
        auto* panel = new ShadowPropertiesView(QRectF(620, 10, 320, 420), &w);
        panel->opacityPicker()->setValue(0.6f);
        panel->blurPicker()->setValue(10);
        auto* strip = new FontJustifyPickerScrollView(QRectF(10, 380, 300, 60), 44, 44, 5, 3, &w);
        strip->highlightViewAtIndex(1, true);
        w.show();
        // Lets the events queued by show() run before the window is grabbed. The test fails only
        // on a null image; the look of the controls is left to whoever views the pictures.
        QCoreApplication::processEvents();
        const QImage shot = test::grabAndSave(&w, QStringLiteral("text_controls_%1.png").arg(suffix));
        EXPECT_FALSE(shot.isNull());
    }
}
