#pragma once
// Autoresizing masks for plain views: how a view follows its parent's size
// changes, as the layout code of the table and popover screens expects.
class QWidget;

namespace inkora::ViewAutoresizing {

enum Mask : int {
    None = 0,
    FlexibleLeftMargin = 1,
    FlexibleWidth = 2,
    FlexibleRightMargin = 4,
    FlexibleTopMargin = 8,
    FlexibleHeight = 16,
    FlexibleBottomMargin = 32,
};

void setMask(QWidget* view, int mask);
int mask(const QWidget* view);
// Makes the children of `parent` follow its size changes by their masks
// (installed once per parent; children without a mask stay put).
void follow(QWidget* parent);

} // namespace inkora::ViewAutoresizing
