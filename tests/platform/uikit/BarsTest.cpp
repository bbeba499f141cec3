/*
 * Checks how toolbars and navigation bars take on colours and show their items. Colours come from
 * an appearance shared by each kind of bar, which a new bar copies when it is made and an existing
 * bar takes over when told to. Items are turned into views on a bar, follow later changes to the
 * item, and are given up again when the item list is emptied. The last test looks at painted
 * pixels, because a correct palette does not prove that an icon can be seen.
 */
#include "PixelProbe.h"
#include "TestSupport.h"

#include "platform/uikit/Bars.h"
#include "platform/uikit/ViewHelpers.h"

#include <QToolButton>

#include <gtest/gtest.h>

using namespace inkora::platform;

TEST(Bars, ABarMadeBeforeAThemeChangeTakesItWhenAsked)
{
    // The appearance is shared by the whole process, so it is reset here and again at the end;
    // otherwise colours would leak between tests.
    Toolbar::appearance() = BarAppearance{};
    NavigationBar::appearance() = BarAppearance{};
    Toolbar toolbar;
    NavigationBar navBar;
    Toolbar::appearance().barTintColor = QColor(20, 30, 40);
    Toolbar::appearance().tintColor = QColor(250, 200, 0);
    NavigationBar::appearance().titleColor = QColor(200, 0, 0);
    // The colour is optional and still unset: changing the shared appearance does not touch a bar
    // that already exists.
    EXPECT_FALSE(toolbar.barAppearance().barTintColor);
    toolbar.updateFromAppearanceProxy();
    navBar.updateFromAppearanceProxy();
    EXPECT_EQ(toolbar.barAppearance().barTintColor, QColor(20, 30, 40));
    EXPECT_EQ(navBar.titleLabel()->palette().color(QPalette::WindowText), QColor(200, 0, 0));
    // Items take the bar's tint unless they have their own.
    auto plain = BarButtonItem::withTitle("Layers");
    auto own = BarButtonItem::withTitle("Share");
    own->setTintColor(QColor(0, 120, 0));
    toolbar.setItems({plain, own});
    // No tint was set on this item, so it shows the toolbar's 250, 200, 0.
    EXPECT_EQ(plain->view()->palette().color(QPalette::ButtonText), QColor(250, 200, 0));
    EXPECT_EQ(own->view()->palette().color(QPalette::ButtonText), QColor(0, 120, 0));
    // A bar made after the change starts with it.
    Toolbar later;
    EXPECT_EQ(later.barAppearance().barTintColor, QColor(20, 30, 40));
    Toolbar::appearance() = BarAppearance{};
    NavigationBar::appearance() = BarAppearance{};
}

TEST(Bars, ItemsRenderTheirKindAndFollowChanges)
{
    Toolbar bar;
    auto done = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::Done);
    auto undo = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::Undo);
    // Made without a parent. The item brings it to the bar, and once the bar is emptied it has no
    // parent again.
    auto custom = new QWidget();
    auto customItem = BarButtonItem::withCustomView(custom);
    bar.setItems({done, BarButtonItem::fixedSpace(20), undo, BarButtonItem::flexibleSpace(), customItem});
    auto* doneButton = qobject_cast<QToolButton*>(done->view());
    // The cast gives null for another kind of widget, so the test stops here before using the
    // pointer.
    ASSERT_TRUE(doneButton);
    EXPECT_EQ(doneButton->text(), "Done");
    EXPECT_TRUE(doneButton->font().bold());
    auto* undoButton = qobject_cast<QToolButton*>(undo->view());
    ASSERT_TRUE(undoButton);
    EXPECT_FALSE(undoButton->icon().isNull()); // from the theme or drawn
    EXPECT_EQ(undoButton->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(customItem->view(), custom);
    // The button pointers were taken earlier, so the checks below show that a change to the item
    // reaches the existing button and does not build a new one.
    undo->setEnabled(false);
    EXPECT_FALSE(undoButton->isEnabled());
    done->setTitle("Finish");
    EXPECT_EQ(doneButton->text(), "Finish");
    // Taking the items off hands the custom view back to its item.
    bar.setItems({});
    EXPECT_EQ(custom->parent(), nullptr);
    // A built-in item gives up its view when it leaves the bar, so doneButton must not be used
    // from here on.
    EXPECT_EQ(done->view(), nullptr);
}

TEST(Bars, ThemeIconFallsBackToADrawnIcon)
{
    QIcon unknown = themeIcon("inkora-no-such-icon");
    EXPECT_FALSE(unknown.isNull());
    // An icon can be non-null and still have nothing to paint, so a pixmap is asked for as well.
    EXPECT_FALSE(unknown.pixmap(24, 24).isNull());
    EXPECT_FALSE(themeIcon("edit-undo").pixmap(24, 24).isNull());
}

TEST(Bars, SystemIconsTakeTheTintOfADarkBar)
{
    Toolbar bar;
    BarAppearance look;
    look.barTintColor = QColor(Qt::black);
    look.backgroundColor = QColor(Qt::black);
    look.tintColor = QColor(Qt::white);
    // Set on this one bar and not on the shared appearance, so there is nothing to reset
    // afterwards.
    bar.setBarAppearance(look);
    bar.resize(320, 44);
    const auto kinds = {BarButtonItem::SystemItem::Action, BarButtonItem::SystemItem::Bookmarks,
                        BarButtonItem::SystemItem::Add};
    BarButtonItems items;
    for (auto kind : kinds)
        items.append(BarButtonItem::withSystemItem(kind));
    bar.setItems(items);
    bar.show();
    // The pending events have to run first, because the button's geometry is used to cut it out of
    // the bar.
    inkora::test::runPending();
    for (const auto& item : items) {
        auto* button = qobject_cast<QToolButton*>(item->view());
        ASSERT_TRUE(button);
        ASSERT_FALSE(button->icon().isNull());
        // Drawn on the bar itself: the icon's strongest pixel against the black.
        const QImage shot = bar.grab(button->geometry()).toImage();
        const QColor ink = inkora::test::strongestInk(shot, Qt::black);
        // On the usual contrast scale black on black gives 1 and white on black 21. An icon left
        // in dark ink would stay near 1, while one drawn in the white tint is far above 7.
        EXPECT_GE(style::contrastRatio(ink, Qt::black), 7.0) << ink.name().toStdString();
    }
}
