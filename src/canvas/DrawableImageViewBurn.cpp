// Burning overlays into the foreground layer. Both routes draw each overlay's
// content through the very transform the overlay paints itself with on screen
// (QPainter with a projective QTransform and smooth sampling, on a QImage over the
// foreground's bytes, flipped for its bottom-up rows), at the drawing's pixel scale.
#include "platform/uikit/AlertView.h"
#include "canvas/DrawableImageView.h"

#include "canvas/DrawingInfo.h"
#include "overlays/OverlayContentRenderer.h"
#include "overlays/RotateScaleMoveView.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/Geometry.h"
#include "text/OutlineLabel.h"
#include "ui/PopupManager.h"

#include <QLabel>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace inkora {

namespace {

QRectF integralRect(const QRectF& r)
{
    const double l = std::floor(r.left()), t = std::floor(r.top());
    return QRectF(l, t, std::ceil(r.right()) - l, std::ceil(r.bottom()) - t);
}

bool isLabel(const QWidget* w)
{
    return qobject_cast<const QLabel*>(w) || dynamic_cast<const OutlineLabel*>(w);
}

bool hasShapeLayer(const QWidget* w)
{
    return w && w->property("inkoraShapeLayer").toBool();
}

RotateScaleMoveView* overlayOf(QWidget* view)
{
    for (QWidget* w = view; w; w = w->parentWidget())
        if (auto* o = qobject_cast<RotateScaleMoveView*>(w))
            return o;
    return nullptr;
}

// One content ready to draw: its picture and where it goes (content → canvas).
struct Prepared {
    RenderedOverlayContent content;
    QTransform toCanvas;
};

bool prepare(QWidget* view, RotateScaleMoveView* overlay, QWidget* canvas, double canvasScale, Prepared& out)
{
    if (!view)
        return false;
    QSizeF size = view->size();
    double pixelScale = 1.0;
    if (overlay) {
        size = overlay->contentFrame().size();
        out.toCanvas = overlay->contentToSuperview();
        // Sharp at the overlay's scale, whatever the screen's zoom.
        pixelScale = std::clamp(std::max(overlay->scaleX(), overlay->scaleY()), 1.0, 16.0);
    } else {
        const QPointF p = QPointF(view->mapTo(canvas, QPoint(0, 0))) / canvasScale;
        size = QSizeF(view->width(), view->height()) / canvasScale;
        out.toCanvas = QTransform::fromTranslate(p.x(), p.y());
    }
    if (auto* label = dynamic_cast<OutlineLabel*>(view))
        label->prepareToBurn();
    out.content = renderOverlayContent(view, size, pixelScale);
    return !out.content.isNull();
}

} // namespace

void DrawableImageView::addBurnableView(RotateScaleMoveView* view)
{
    if (!view)
        return;
    view->setParent(this);
    view->show();
    view->raise();
    view->didMoveToSuperview();
    m_burnable.emplace_back(view);
    if (m_gridView)
        m_gridView->raise();
}

std::vector<RotateScaleMoveView*> DrawableImageView::burnableViews() const
{
    std::vector<RotateScaleMoveView*> out;
    for (QObject* o : children())
        if (auto* v = qobject_cast<RotateScaleMoveView*>(o); v && !v->removed())
            out.push_back(v);
    if (m_renderView)
        for (QObject* o : m_renderView->children())
            if (auto* v = qobject_cast<RotateScaleMoveView*>(o); v && !v->removed())
                out.push_back(v);
    return out;
}

void DrawableImageView::removeBurnableViews()
{
    for (RotateScaleMoveView* v : burnableViews())
        v->removeFromSuperview();
    m_burnable.clear();
}

bool DrawableImageView::burnBurnableViews()
{
    return burnBurnableViews(burnableViews());
}

bool DrawableImageView::shouldUseDrawViewHierarchy(const std::vector<RotateScaleMoveView*>& views, bool hasMask)
{
    if (hasMask)
        return false;
    bool tilted = false, label = false;
    for (RotateScaleMoveView* v : views) {
        if (!v)
            continue;
        QWidget* c = v->contentView();
        if (hasShapeLayer(c))
            return false;
        if (v->isTilted())
            tilted = true;
        else if (isLabel(c))
            label = true;
    }
    return tilted || !label;
}

QWidget* DrawableImageView::viewForBurning(RotateScaleMoveView* view)
{
    if (!view)
        return nullptr;
    QWidget* content = view->contentView();
    if (auto* proto = dynamic_cast<RotateScaleMoveViewProtocol*>(content))
        if (QWidget* other = proto->viewForDrawing())
            return other; // drawn with the content's transform, which stays with the overlay
    return content;
}

QRectF DrawableImageView::snapshotChangeRect(const RotateScaleMoveView& o)
{
    QRectF r = integralRect(o.contentToSuperview().map(QPolygonF(o.contentBounds())).boundingRect())
                   .adjusted(-2, -2, 2, 2);
    QWidget* c = o.contentView();
    if (c && !dynamic_cast<OutlineLabel*>(c)) {
        const ShadowReach s = shadowReachOf(c);
        r.adjust(-o.scaleX() * s.left, -o.scaleY() * s.top, o.scaleX() * s.right, o.scaleY() * s.bottom);
    }
    return r;
}

QRectF DrawableImageView::burnView(RotateScaleMoveView* view)
{
    return drawView(viewForBurning(view));
}

namespace {

// Draws prepared contents into the foreground (rows bottom-up) and answers the
// rectangle they touched (canvas units, integral).
QRectF paintPrepared(MutableUIImage& fg, const std::vector<Prepared>& list)
{
    fg.getContext().flush();
    QImage target = fg.pixels()->qimage();
    const double h = fg.height();
    QRectF touched;
    {
        QPainter p(&target);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        const QTransform flip(1, 0, 0, -1, 0, h);
        for (const Prepared& item : list) {
            p.setTransform(item.toCanvas * flip);
            p.drawImage(item.content.rect, item.content.image);
            const QRectF r = integralRect(item.toCanvas.map(QPolygonF(item.content.rect)).boundingRect())
                                 .adjusted(-1, -1, 1, 1);
            touched = touched.isValid() ? touched.united(r) : r;
        }
    }
    fg.getContext().markDirty();
    return touched;
}

} // namespace

QRectF DrawableImageView::drawView(QWidget* view, const platform::ImagePtr& mask, const QRectF& maskRect,
                                   bool notifyDelegate)
{
    if (!view || !m_info || !m_info->foreground())
        return QRectF();
    MutableUIImage& fg = *m_info->foreground();
    Prepared item;
    if (!prepare(view, overlayOf(view), this, contentScale(), item))
        return QRectF();
    QRectF changed;
    if (mask && !mask->isNull()) {
        // The collage route: the view at the cell's size, clipped by the mask's alpha.
        const QRect cell = maskRect.toAlignedRect();
        if (cell.isEmpty() || !platform::isValidRect(maskRect))
            return QRectF();
        QImage piece(cell.size(), QImage::Format_ARGB32_Premultiplied);
        piece.fill(Qt::transparent);
        {
            QPainter p(&piece);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setRenderHint(QPainter::Antialiasing);
            p.setTransform(item.toCanvas * QTransform::fromTranslate(-cell.x(), -cell.y()));
            p.drawImage(item.content.rect, item.content.image);
            p.resetTransform();
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.drawImage(QRect(QPoint(0, 0), cell.size()), mask->qimage());
        }
        Prepared placed;
        placed.content.image = piece;
        placed.content.rect = QRectF(QPointF(0, 0), cell.size());
        placed.toCanvas = QTransform::fromTranslate(cell.x(), cell.y());
        paintPrepared(fg, {placed});
        changed = QRectF(cell);
    } else {
        changed = paintPrepared(fg, {item});
    }
    changed = changed.intersected(bounds());
    saveUndoImage(changed, notifyDelegate);
    refreshRect(changed);
    return changed;
}

bool DrawableImageView::burnBurnableViews(const std::vector<RotateScaleMoveView*>& views)
{
    std::vector<RotateScaleMoveView*> list;
    for (RotateScaleMoveView* v : views)
        if (v && !v->removed())
            list.push_back(v);
    if (list.empty())
        return true;
    auto fail = [this](const QString& why) {
        const QString text = platform::localized(QStringLiteral("Error_BurnFailed"));
        if (burnFailed)
            burnFailed(text);
        else {
#ifdef INKORA_EXTENSION
            // The photo-editing program has no popup manager: a plain alert.
            auto alert = platform::AlertView::create(QString(), text);
            alert->addButtonWithTitle(platform::localized(QStringLiteral("OK")));
            alert->show();
#else
            PopupManager::sharedInstance().showErrorMessage(text);
#endif
        }
        Q_UNUSED(why);
        return false;
    };
    if (!m_info || !m_info->foreground())
        return fail(QStringLiteral("no foreground"));

    const bool snapshot = shouldUseDrawViewHierarchy(list, false);
    // Everything is rendered before a single byte of the drawing changes, so a content
    // that cannot be drawn leaves the drawing, the history and the overlays as they were.
    std::vector<Prepared> prepared;
    QRectF u;
    for (RotateScaleMoveView* o : list) {
        QWidget* v = viewForBurning(o);
        Prepared item;
        if (!prepare(v, o, this, contentScale(), item))
            return fail(QStringLiteral("content not drawable"));
        const QRectF r = snapshot ? snapshotChangeRect(*o)
                                  : integralRect(item.toCanvas.map(QPolygonF(item.content.rect)).boundingRect())
                                        .adjusted(-1, -1, 1, 1);
        u = platform::isValidRect(u) ? u.united(r) : r;
        prepared.push_back(std::move(item));
    }
    // The drawing itself records nothing; the one step below covers it (unless the
    // caller turned undo off, which stays so).
    const bool undoWasDisabled = m_disableUndo;
    m_disableUndo = true;
    const QRectF touched = paintPrepared(*m_info->foreground(), prepared);
    m_disableUndo = undoWasDisabled;
    // The step covers every pixel touched, also where a shadow or smoothing reaches.
    u = u.united(touched).intersected(bounds());
    saveUndoImage(u, true);
    refreshRect(u);
    removeBurnableViews();
    return true;
}

} // namespace inkora
