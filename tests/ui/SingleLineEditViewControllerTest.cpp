/*
 * Checks the text entry rules on their own, then the single-line and multi-line screens that apply
 * them, and last the placeholder text view. The screen tests use Shown, which puts a screen into a
 * navigation controller and a window and records what its dismissed callback reports. A test sets
 * up the screen, calls show(), edits the real Qt widget, and may then call close() to read the
 * outcome. Limits count UTF-16 units, and an edit that would exceed one is refused whole.
 */
#include "TestSupport.h"

#include "platform/uikit/Animation.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "ui/MultilineEditViewController.h"
#include "ui/SingleLineEditViewController.h"
#include "ui/TextEntryRules.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace inkora;
using platform::ViewController;

namespace {

// Shows a screen inside a navigation controller in a window.
template <class T>
struct Shown {
    platform::Animation::ImmediateScope immediate;
    std::shared_ptr<T> screen = ViewController::create<T>();
    std::shared_ptr<platform::NavigationController> nav;
    std::unique_ptr<platform::Window> window;
    int calls = 0;
    bool cancelled = false;
    QString reported;

    void show()
    {
        // Set before the screen is put on show, so that no way of closing is missed. The text is
        // read inside the callback, while the screen still exists; after close() the copy in
        // reported is all that is left of it.
        screen->setDismissed([this](BaseViewController& s, bool c) {
            ++calls;
            cancelled = c;
            // The cast holds because the callback is set on screen, which is a T.
            reported = static_cast<T&>(s).text();
        });
        nav = ViewController::create<platform::NavigationController>(screen);
        window = std::make_unique<platform::Window>();
        window->resize(400, 300);
        window->setRootViewController(nav);
        window->show();
    }
    // Closes the screen without Done or Cancel. The window, nav and screen each hold on to the
    // controllers, so all three references are dropped. Afterwards screen is null and a test may
    // read just calls, cancelled and reported.
    void close()
    {
        window->setRootViewController(nullptr);
        nav.reset();
        screen.reset();
    }
    // Needs screen, so it cannot be called after close().
    bool doneEnabled() const { return screen->navigationItem().rightBarButtonItem()->isEnabled(); }
};

} // namespace

TEST(TextEntryRules, CutsAtCharacterBoundariesAndRefusesEditsThatDoNotFit)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xA8"); // two UTF-16 units
    struct Cut {
        QString text;
        int max;
        QString expected;
    };
    // A limit of zero or less means no limit. "abc" plus the emoji is 5 units: cutting at 4 would
    // keep half of the pair, so the result falls back to 3. Two emoji cut at 3 likewise fall back
    // to 2 units, which is one emoji.
    const Cut cuts[] = {
        {QString(200, QLatin1Char('a')), 150, QString(150, QLatin1Char('a'))},
        {"short", 10, "short"},
        {"no limit", 0, "no limit"},
        {"negative", -3, "negative"},
        {"abc" + emoji, 4, "abc"},          // the pair would be split: both halves go
        {"abc" + emoji, 5, "abc" + emoji},  // whole pair fits
        {emoji + emoji, 3, emoji},
    };
    for (const Cut& c : cuts)
        EXPECT_EQ(TextEntryRules::cutToLength(c.text, c.max), c.expected) << c.text.toStdString() << " " << c.max;

    struct Edit {
        int current, replaced, replacement, max;
        bool allowed;
    };
    // An edit passes when current - replaced + replacement is at most max: 8 - 0 + 5 = 13 is over
    // 10, while 8 - 3 + 5 = 10 just fits.
    const Edit edits[] = {
        {8, 0, 5, 10, false}, // a paste of 5 into 8 of 10: refused whole
        {8, 3, 5, 10, true},  // replacing 3 selected by 5
        {8, 0, 2, 10, true},  // exactly full
        {10, 1, 0, 10, true}, // deleting
        {8, 0, 500, 0, true}, // no limit
    };
    for (const Edit& e : edits)
        EXPECT_EQ(TextEntryRules::allowsEdit(e.current, e.replaced, e.replacement, e.max), e.allowed)
            << e.current << " " << e.replaced << " " << e.replacement << " " << e.max;

    // The first call strips line breaks as well as spaces and tabs at both ends. The second strips
    // spaces and tabs alone, so it stops at the last line break and keeps it.
    EXPECT_EQ(TextEntryRules::trimmedOfSpaceAndNewlines(" \n\tname \r\n"), "name");
    EXPECT_EQ(TextEntryRules::trimmedOfSpace(" \tline one\nline two\n  "), "line one\nline two\n");
}

TEST(SingleLineEntry, APrefilledTextIsCutAndTheFieldRefusesAPasteThatDoesNotFit)
{
    Shown<SingleLineEditViewController> s;
    // The text is set before the limit and before the field exists; it must still be cut to 150 in
    // both the field and text().
    s.screen->setText(QString(200, QLatin1Char('x')));
    s.screen->setMaxLength(150);
    s.screen->setPlaceHolder("File name");
    s.show();
    QLineEdit* field = s.screen->textField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text().size(), 150);
    EXPECT_EQ(s.screen->text().size(), 150);
    EXPECT_EQ(field->geometry(), QRect(0, 0, s.screen->view()->width(), 40));
    EXPECT_EQ(field->placeholderText(), "File name");
    EXPECT_TRUE(s.screen->navigationItem().leftBarButtonItem());

    // The limit can be lowered while the field is on show, and later edits follow the new value.
    s.screen->setMaxLength(10);
    field->setText("abcdefgh");
    field->setCursorPosition(8);
    field->insert("12345");
    // 8 + 5 = 13 exceeds 10, and the insertion is dropped whole rather than filled up with "12".
    // Pasting below must give the same result.
    EXPECT_EQ(field->text(), "abcdefgh");
    QApplication::clipboard()->setText("12345");
    field->paste();
    EXPECT_EQ(field->text(), "abcdefgh");
    // With 3 characters selected the same insertion gives 8 - 3 + 5 = 10 and is accepted.
    field->setSelection(0, 3);
    field->insert("12345");
    EXPECT_EQ(field->text(), "12345defgh");
    // The field is full, so adding one character at the end fails while replacing one by another
    // keeps the length at 10.
    EXPECT_FALSE(s.screen->shouldChangeCharactersInRange(10, 0, "z"));
    EXPECT_TRUE(s.screen->shouldChangeCharactersInRange(0, 1, "z"));
}

TEST(SingleLineEntry, OnlySpacesLeaveDoneDisabledUnlessEmptyIsAllowed)
{
    Shown<SingleLineEditViewController> s;
    s.show();
    s.screen->textField()->setText("   ");
    // text() is trimmed and Done follows the trimmed text, so three spaces count as empty.
    EXPECT_EQ(s.screen->text(), "");
    EXPECT_FALSE(s.doneEnabled());
    s.screen->textField()->setText("  Page 3 ");
    EXPECT_EQ(s.screen->text(), "Page 3");
    EXPECT_EQ(s.screen->textField()->text(), "  Page 3 "); // the field keeps what was typed
    EXPECT_TRUE(s.doneEnabled());
    s.screen->setAllowEmpty(true);
    s.screen->textField()->setText("");
    EXPECT_TRUE(s.doneEnabled());
}

TEST(SingleLineEntry, AutoFocusGivesTheFieldTheKeyboard)
{
    Shown<SingleLineEditViewController> s;
    s.screen->setAutoFocus(true);
    s.show();
    s.window->activateWindow();
    // Some platforms do not activate a window on request, and then no widget has the real focus.
    // The window's own focusWidget() still names the one that would receive it.
    EXPECT_TRUE(s.screen->textField()->hasFocus() || QApplication::focusWidget() == s.screen->textField() ||
                s.window->focusWidget() == s.screen->textField());
}

TEST(TextEntryResults, HowEachScreenClosesDecidesTheCancelledFlag)
{
    // action: 0 Done, 1 Cancel, 2 closed any other way
    struct Case {
        bool multiline;
        int action;
        bool cancelled;
    };
    // The two screens differ in the last column: closing in another way cancels the single-line
    // screen but accepts the multi-line one.
    const Case cases[] = {
        {false, 0, false}, {false, 1, true}, {false, 2, true},
        {true, 0, false},  {true, 1, true},  {true, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.multiline ? "multi-line" : "single-line") << " action " << c.action);
        // Generic because the two Shown instances are unrelated types.
        auto run = [&](auto& s) {
            s.show();
            // Nothing was typed, which leaves Done disabled, so it is enabled by hand before
            // doneTapped().
            if (c.action == 0)
                s.screen->navigationItem().rightBarButtonItem()->setEnabled(true), s.screen->doneTapped();
            if (c.action == 1)
                s.screen->navigationItem().leftBarButtonItem()->trigger();
            s.close();
            // Done and Cancel are followed by close() as well, so this also proves that the
            // dismissal is reported once and not twice.
            EXPECT_EQ(s.calls, 1);
            EXPECT_EQ(s.cancelled, c.cancelled);
        };
        if (c.multiline) {
            Shown<MultilineEditViewController> s;
            run(s);
        } else {
            Shown<SingleLineEditViewController> s;
            run(s);
        }
    }
}

TEST(MultilineEntry, TrailingLineBreaksSurviveOnlyWhenAllowed)
{
    for (bool allow : {true, false}) {
        Shown<MultilineEditViewController> s;
        s.screen->setAllowNewlines(allow);
        s.show();
        s.screen->textView()->setText("  Legend\nsecond line\n ");
        // Outer spaces go in both cases. The trailing space hides a line break, which stays when
        // newlines are allowed and goes when they are not; the inner break survives either way.
        EXPECT_EQ(s.screen->text(), allow ? QString("Legend\nsecond line\n") : QString("Legend\nsecond line"));
    }
}

TEST(MultilineEntry, ClosingWithAnEmptyTextStillReportsAccepted)
{
    Shown<MultilineEditViewController> s;
    s.show();
    s.screen->textView()->setText("   ");
    EXPECT_FALSE(s.doneEnabled());
    // Done is disabled for a blank text, but closing does not go through Done and still hands over
    // the empty, trimmed text.
    s.close();
    EXPECT_EQ(s.calls, 1);
    EXPECT_FALSE(s.cancelled);
    EXPECT_EQ(s.reported, "");
}

TEST(MultilineEntry, TheTextViewRefusesTypingAndPastingPastTheLimit)
{
    Shown<MultilineEditViewController> s;
    // Here the limit comes before the text, the reverse of the single-line test; the text is cut
    // all the same.
    s.screen->setMaxLength(10);
    s.screen->setText(QString(20, QLatin1Char('q')));
    s.show();
    UIPlaceHolderTextView* tv = s.screen->textView();
    EXPECT_EQ(tv->text().size(), 10);
    tv->moveCursor(QTextCursor::End);
    // The view is full at 10 characters, so one more typed key must change nothing.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(tv, &key);
    EXPECT_EQ(tv->text().size(), 10);

    tv->setText("abcdefgh");
    tv->moveCursor(QTextCursor::End);
    QApplication::clipboard()->setText("12345");
    tv->paste();
    EXPECT_EQ(tv->text(), "abcdefgh");
    QTextCursor c = tv->textCursor();
    // The first call moves cursor and anchor to 0, the second moves just the cursor, which selects
    // 3 characters. textCursor() returns a copy, so the selection takes effect with
    // setTextCursor().
    c.setPosition(0);
    c.setPosition(3, QTextCursor::KeepAnchor);
    tv->setTextCursor(c);
    tv->paste();
    EXPECT_EQ(tv->text(), "12345defgh");
}

TEST(PlaceholderTextView, TheHintShowsOnlyWhileEmptyAndNeverWithoutAPlaceholder)
{
    QWidget host;
    host.resize(300, 200);
    auto* none = new UIPlaceHolderTextView(&host);
    auto* hinted = new UIPlaceHolderTextView(&host);
    hinted->setPlaceholder("Write a legend");
    hinted->resize(300, 100);
    host.show();
    // Without a placeholder no label is created at all, rather than a hidden one.
    EXPECT_EQ(none->placeHolderLabel(), nullptr);
    QLabel* label = hinted->placeHolderLabel();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->property("tag").toInt(), UIPlaceHolderTextView::kPlaceholderTag);
    EXPECT_EQ(label->pos(), QPoint(8, 8));
    EXPECT_TRUE(label->isVisible());
    hinted->setText("x");
    EXPECT_FALSE(label->isVisible());
    hinted->setText("");
    EXPECT_TRUE(label->isVisible());
    // The theme's placeholder colour, unless one is set.
    EXPECT_EQ(hinted->placeholderColor(), hinted->palette().color(QPalette::PlaceholderText));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), hinted->placeholderColor());
    // The label already exists, so a new colour has to reach it at once.
    hinted->setPlaceholderColor(QColor(Qt::lightGray));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::lightGray));
}
