#pragma once
#include <QPointF>
#include <QRectF>
#include <QtGlobal>

class QSlider;
class QWidget;

namespace inkora {

class TableViewCell;

namespace platform {
class BarButtonItem;
}

// Conveniences for any view.
namespace UIViewExtension {
// Puts the view into a table cell's content view, filling it (text fields and
// text views inset by 5 on every side); a content view of zero width leaves the
// view detached.
void addToTableCell(QWidget* view, QWidget* cellContentView);
// A control that fills a settings row: the cell is made at the default row height
// and sized to its row later, so cell content and control take the row's height
// now; the cell shows no selection.
void placeInTableCell(QWidget* control, TableViewCell* cell, double height);
double height(const QWidget* view);
void setHeight(QWidget* view, double h);
double width(const QWidget* view);
void setWidth(QWidget* view, double w);
// Scales the view 0.2 → 1.2 → 1 about its centre over 0.3 s ("popup").
void attachPopInAnimation(QWidget* view);
// The view's rendered pixel at a point: premultiplied alpha in bits 24 to 31,
// then red, green and blue; 0 outside the view's drawing.
quint32 pixelAtPoint(QWidget* view, const QPointF& point);
} // namespace UIViewExtension

namespace UISliderExtension {
// The slider spans the cell's content view with 10 points free on each side.
void addToTableCell(QSlider* slider, QWidget* cellContentView);
} // namespace UISliderExtension

namespace UIBarButtonItemExtension {
// The item's on-screen widget's rectangle in `view` coordinates, or the zero
// rectangle when the item is not shown.
QRectF frameInView(const platform::BarButtonItem& item, QWidget* view);
} // namespace UIBarButtonItemExtension

} // namespace inkora
