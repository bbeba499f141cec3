/*
 * Passes an incoming frame or bounds through an aspect fit, then rounds to whole widget geometry;
 * without an image or a usable rectangle the input is rounded as given.
 */
#include "ui/FittingUIImageView.h"

#include "ui/Helpers.h"

#include <cmath>

namespace inkora {

static bool usableRect(const QRectF& r)
{
    const double v[4] = {r.x(), r.y(), r.width(), r.height()};
    // The negated comparisons also turn NaN away, since no comparison with it holds.
    if (!(r.width() > 0) || !(r.height() > 0))
        return false;
    for (double x : v)
        if (!std::isfinite(x) || x > 2147483646.0)
            return false;
    return true;
}

void FittingUIImageView::setFrame(const QRectF& frame)
{
    QRectF r = frame;
    if (usableRect(frame) && !image().isNull())
        r = Helpers::fitSize(QSizeF(image().size()), frame);
    setGeometry(r.toRect());
}

void FittingUIImageView::setBounds(const QRectF& bounds)
{
    QSizeF size = bounds.size();
    if (usableRect(bounds) && !image().isNull())
        size = Helpers::fitSize(QSizeF(image().size()), QRectF(QPointF(0, 0), bounds.size())).size();
    resize(size.toSize());
}

} // namespace inkora
