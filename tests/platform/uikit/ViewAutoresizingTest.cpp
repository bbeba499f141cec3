#include "platform/uikit/ViewAutoresizing.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

using namespace inkora;

// Flexible children follow their parent; a child placed while the parent's
// resize is still pending (the parent is hidden) keeps where it was placed,
// and the children placed before take the change once.
TEST(ViewAutoresizing, ChildrenFollowAndLateChildrenKeepTheirPlace)
{
    QWidget parent;
    parent.resize(320, 44);
    ViewAutoresizing::follow(&parent);

    auto* before = new QWidget(&parent);
    before->setGeometry(0, 0, 320, 44);
    ViewAutoresizing::setMask(before, ViewAutoresizing::FlexibleWidth);
    auto* pinned = new QWidget(&parent);
    pinned->setGeometry(300, 0, 20, 44);
    ViewAutoresizing::setMask(pinned, ViewAutoresizing::FlexibleLeftMargin);

    parent.resize(540, 44); // hidden: its resize event waits until shown
    auto* after = new QWidget(&parent);
    after->setGeometry(0, 0, 540, 44);
    ViewAutoresizing::setMask(after, ViewAutoresizing::FlexibleWidth);

    parent.show();
    QApplication::processEvents();
    EXPECT_EQ(before->geometry(), QRect(0, 0, 540, 44));
    EXPECT_EQ(pinned->geometry(), QRect(520, 0, 20, 44));
    EXPECT_EQ(after->geometry(), QRect(0, 0, 540, 44)) << "placed in the new size, not stretched again";

    parent.resize(400, 44);
    QApplication::processEvents();
    EXPECT_EQ(before->geometry(), QRect(0, 0, 400, 44));
    EXPECT_EQ(after->geometry(), QRect(0, 0, 400, 44));
    EXPECT_EQ(pinned->geometry(), QRect(380, 0, 20, 44));
}
