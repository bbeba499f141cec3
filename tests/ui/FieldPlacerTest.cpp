// A field kept over its cell's content view, inset, while the content view resizes.
#include "TestSupport.h"

#include "ui/FieldPlacer.h"

#include <QLineEdit>

#include <gtest/gtest.h>

using namespace inkora;

TEST(FieldPlacer, FollowsItsContentViewInsetUntilMovedElsewhere)
{
    QWidget content;
    content.resize(300, 44);
    content.show(); // a hidden widget's resize event waits for it to be shown
    auto* field = new QLineEdit(&content);
    new FieldPlacer(field, &content, QMargins(8, 3, 5, 2));
    EXPECT_EQ(field->geometry(), QRect(8, 3, 287, 39));

    content.resize(500, 60);
    EXPECT_EQ(field->geometry(), QRect(8, 3, 487, 55));

    // Taken into another cell, the field is no longer placed by the old one.
    QWidget other;
    field->setParent(&other);
    field->setGeometry(1, 1, 10, 10);
    content.resize(200, 30);
    EXPECT_EQ(field->geometry(), QRect(1, 1, 10, 10));
    delete field;
}
