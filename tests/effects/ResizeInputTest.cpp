// The resize screen in a shown window, driven by typed keys and a slider drag:
// the caller's values are brought into range and shown, a typed width keeps the
// proportions, text that is no number and an emptied field change nothing, a
// typed value past the range is clamped while the field keeps the digits, a
// proportional change whose partner would leave its range puts the slider back,
// and Done hands the chosen size to the caller.
#include "EffectsTestSupport.h"

#include "effects/ResizeInputViewController.h"
#include "platform/uikit/NavigationController.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

using namespace inkora;

namespace {

struct Resize {
    std::shared_ptr<ResizeInputViewController> screen = platform::ViewController::create<ResizeInputViewController>();
    std::unique_ptr<platform::Window> window;
    int calls = 0;
    bool cancelled = true;
    qint64 width = 0, height = 0;

    Resize(qint64 w, qint64 h, qint64 minW, qint64 maxW, qint64 minH, qint64 maxH)
    {
        screen->setWidth(w);
        screen->setHeight(h);
        screen->setMinWidth(minW);
        screen->setMaxWidth(maxW);
        screen->setMinHeight(minH);
        screen->setMaxHeight(maxH);
        screen->setDismissed([this](BaseViewController& s, bool c) {
            auto& r = static_cast<ResizeInputViewController&>(s);
            ++calls;
            cancelled = c;
            width = r.width();
            height = r.height();
        });
        auto nav = platform::ViewController::create<platform::NavigationController>(screen);
        window = test::shownWindow(nav);
        window->resize(400, 300);
        test::runPending();
    }
    // A click on the switch's own mark.
    void toggleSwitch()
    {
        QCheckBox* box = screen->constrainSwitch();
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect mark = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        QTest::mouseClick(box, Qt::LeftButton, {}, mark.center());
    }
    // Replaces the field's text in one edit: select all, then paste (or delete).
    static void paste(QLineEdit* field, const QString& text)
    {
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty()) {
            QTest::keyClick(field, Qt::Key_Delete);
            return;
        }
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    }
    // Replaces the field's text the way a user does: select all, then type.
    static void type(QLineEdit* field, const QString& text)
    {
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Delete);
        else
            QTest::keyClicks(field, text);
    }
};

} // namespace

TEST(ResizeInput, TypedAndDraggedSizesStayInRangeAndInProportion)
{
    {
        Resize r(400, 300, 400, 2048, 300, 2048);
        ASSERT_TRUE(r.screen->widthTextField());
        EXPECT_EQ(r.screen->widthTextField()->text(), "400");
        EXPECT_EQ(r.screen->heightTextField()->text(), "300");
        EXPECT_EQ(r.screen->widthSlider()->value(), 400.f);
        EXPECT_TRUE(r.screen->constrainSwitch()->isChecked());
    }

    Resize r(1024, 584, 100, 2048, 100, 2048);
    QLineEdit* widthField = r.screen->widthTextField();
    QLineEdit* heightField = r.screen->heightTextField();
    // With the switch on, the width typed digit by digit: the short beginnings
    // would make the height too small and are refused; 1536 gives 876.
    Resize::type(widthField, QStringLiteral("1536"));
    EXPECT_EQ(r.screen->width(), 1536);
    EXPECT_EQ(r.screen->height(), 876);
    EXPECT_EQ(widthField->text(), "1536");
    EXPECT_EQ(heightField->text(), "876");
    EXPECT_EQ(r.screen->heightSlider()->value(), 876.f);

    // Spaces round the digits.
    Resize::type(widthField, QStringLiteral(" 1024 "));
    EXPECT_EQ(r.screen->width(), 1024);
    EXPECT_EQ(r.screen->height(), 584);

    // The switch off: past the range clamps, the field keeps what was typed.
    r.toggleSwitch();
    ASSERT_FALSE(r.screen->constrainSwitch()->isChecked());
    Resize::type(heightField, QStringLiteral("99999"));
    EXPECT_EQ(r.screen->height(), 2048);
    EXPECT_EQ(r.screen->width(), 1024);
    EXPECT_EQ(heightField->text(), "99999");
    // No number, or an emptied field, changes nothing (with the switch off, where
    // any number would be taken).
    for (const QString& text : {QStringLiteral("12a"), QString(), QStringLiteral("1536a"), QStringLiteral("0")}) {
        Resize::paste(widthField, text);
        EXPECT_EQ(r.screen->width(), 1024) << text.toStdString();
        EXPECT_EQ(r.screen->height(), 2048) << text.toStdString();
    }

    // The switch on again: dragging the width to its end would need a height past
    // the range, so the slider goes back and nothing changes.
    r.toggleSwitch();
    ASSERT_TRUE(r.screen->constrainSwitch()->isChecked());
    CustomSlider* slider = r.screen->widthSlider();
    const QPoint thumb = slider->thumbRect().center().toPoint();
    QTest::mousePress(slider, Qt::LeftButton, {}, thumb);
    QTest::mouseMove(slider, QPoint(slider->width() + 40, thumb.y()));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() + 40, thumb.y()));
    EXPECT_EQ(r.screen->width(), 1024);
    EXPECT_EQ(r.screen->height(), 2048);
    EXPECT_EQ(slider->value(), 1024.f);
    // Dragging it to its start halves nothing below the range: 100 × 200.
    QTest::mousePress(slider, Qt::LeftButton, {}, slider->thumbRect().center().toPoint());
    QTest::mouseMove(slider, QPoint(-40, thumb.y()));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(-40, thumb.y()));
    EXPECT_EQ(r.screen->width(), 100);
    EXPECT_EQ(r.screen->height(), 200);
    EXPECT_EQ(widthField->text(), "100");
    EXPECT_EQ(heightField->text(), "200");

    // Done hands the size over.
    auto done = r.screen->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(done);
    done->trigger();
    test::runPending();
    EXPECT_EQ(r.calls, 1);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.width, 100);
    EXPECT_EQ(r.height, 200);
}
