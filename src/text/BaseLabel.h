#pragma once
// BaseLabel: the outlined label with the theme's look, the caption label of sliders,
// tables, grids, the shadow panel and the font lists: word wrap, any number of lines,
// left aligned, the theme's label colour with its shadow one point below, clear
// background, the theme font of 16.
#include "text/OutlineLabel.h"

namespace inkora {

class BaseLabel : public OutlineLabel {
    Q_OBJECT
public:
    explicit BaseLabel(QWidget* parent = nullptr);
    explicit BaseLabel(const QRectF& frame, QWidget* parent = nullptr);

private:
    void applyTheme();
};

} // namespace inkora
