/*
 * Free functions that place widgets in table cells, read and set their size, pop them in, sample a
 * rendered pixel and locate a bar button item. The pop-in is the only one that keeps state between
 * calls: a map of running animations, and properties on the view that hold its normal frame and
 * mark it as watched.
 */
#include "ui/ViewExtensions.h"

#include "platform/uikit/Animation.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewHelpers.h"

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSlider>
#include <QTextEdit>
#include <QWidget>

#include <cmath>
#include <map>

namespace inkora {

namespace UIViewExtension {

void placeInTableCell(QWidget* control, TableViewCell* cell, double height)
{
    if (!control || !cell)
        return;
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    QWidget* content = cell->contentView();
    // The content takes the row height before the control goes in, because addToTableCell sizes
    // the control from the content's rectangle at that moment.
    content->resize(content->width(), int(height));
    addToTableCell(control, content);
    control->resize(control->width(), int(height));
    control->show();
}

void addToTableCell(QWidget* view, QWidget* content)
{
    if (!view)
        return;
    // Detaching comes before the content check, so a view that cannot be placed ends up without a
    // parent instead of staying in its former cell.
    view->setParent(nullptr);
    if (!content || content->width() == 0)
        return;
    QRect r = content->rect();
    if (qobject_cast<QLineEdit*>(view) || qobject_cast<QTextEdit*>(view) || qobject_cast<QPlainTextEdit*>(view))
        r.adjust(5, 5, -5, -5);
    view->setParent(content);
    view->setGeometry(r);
    // Changing a widget's parent hides it, so it has to be shown again.
    view->show();
}

double height(const QWidget* view)
{
    return view ? view->height() : 0.0;
}

void setHeight(QWidget* view, double h)
{
    if (view)
        view->setGeometry(view->x(), view->y(), view->width(), int(std::lround(h)));
}

double width(const QWidget* view)
{
    return view ? view->geometry().width() : 0.0;
}

void setWidth(QWidget* view, double w)
{
    if (view)
        view->setGeometry(view->x(), view->y(), int(std::lround(w)), view->height());
}

void attachPopInAnimation(QWidget* view)
{
    if (!view)
        return;
    static std::map<const QWidget*, platform::Animation::Handle> running;
    auto it = running.find(view);
    QRect base = view->geometry();
    // During a pop-in, geometry() may be a scaled frame: 20 by 20 at the start for a 100 by 100
    // view. Taking that as the base would leave the view small for good.
    if (it != running.end()) {
        // A second pop-in starts again from the view's normal frame.
        base = view->property("inkoraPopInFrame").toRect();
        it->second.stop(true);
    }
    view->setProperty("inkoraPopInFrame", base);
    QPointer<QWidget> v(view);
    const QWidget* key = view;
    running[key] = platform::Animation::keyframes(
        0.3, {{0.0, 0.2}, {0.5, 1.2}, {1.0, 1.0}},
        [v, base](double s) {
            if (!v)
                return;
            // Position and size are both derived from the base frame, so rounding does not add up
            // over the steps. At 1.2 a 100 by 50 frame becomes 120 by 60 about the same centre.
            const QSizeF size(base.width() * s, base.height() * s);
            QRectF r(QPointF(), size);
            r.moveCenter(QRectF(base).center());
            v->setGeometry(r.toRect());
        },
        [key](bool) { running.erase(key); });
    // A view deleted while it pops in leaves no entry behind for a later view
    // at the same address. One watch per view, however often it pops in.
    if (!view->property("inkoraPopInWatched").toBool()) {
        view->setProperty("inkoraPopInWatched", true);
        QObject::connect(view, &QObject::destroyed, [key] {
            auto gone = running.find(key);
            if (gone == running.end())
                return;
            // The handle is moved out and its entry erased before the stop, so a completion
            // callback that erases the same key finds nothing and cannot destroy the handle in
            // use.
            platform::Animation::Handle handle = std::move(gone->second);
            running.erase(gone);
            handle.stop(false);
        });
    }
}

quint32 pixelAtPoint(QWidget* view, const QPointF& point)
{
    if (!view)
        return 0;
    // Rounds down instead of towards zero: a plain cast would turn -0.5 into 0 and count a point
    // outside the view as inside.
    const QPoint p(int(std::floor(point.x())), int(std::floor(point.y())));
    if (!view->rect().contains(p))
        return 0;
    QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // Draws just the one source pixel into the image's corner. Without the window background flag,
    // a place where nothing is painted keeps the transparent fill.
    view->render(&img, QPoint(0, 0), QRegion(QRect(p, QSize(1, 1))), QWidget::DrawChildren);
    return *reinterpret_cast<const quint32*>(img.constScanLine(0));
}

} // namespace UIViewExtension

namespace UISliderExtension {

void addToTableCell(QSlider* slider, QWidget* content)
{
    if (!slider || !content)
        return;
    const QRect b = content->rect();
    slider->setParent(content);
    // A content view 320 wide gives a slider 300 wide that starts at x = 10.
    slider->setGeometry(10, b.y(), b.width() - 20, b.height());
    slider->show();
}

} // namespace UISliderExtension

namespace UIBarButtonItemExtension {

QRectF frameInView(const platform::BarButtonItem& item, QWidget* view)
{
    QWidget* w = item.view();
    if (!w || !w->parentWidget() || !w->parentWidget()->children().contains(w))
        return {};
    return platform::view::convertRect(QRectF(w->rect()), w, view);
}

} // namespace UIBarButtonItemExtension

} // namespace inkora
