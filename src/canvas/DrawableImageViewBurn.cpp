// Burning overlays into the foreground layer. Both routes draw each overlay's
// content through the very transform the overlay paints itself with on screen
// (QPainter with a projective QTransform and smooth sampling, on a QImage over the
// foreground's bytes, flipped for its bottom-up rows), at the drawing's pixel scale.
#include "platform/uikit/AlertView.h"
#include "canvas/DrawableImageView.h"

#include "canvas/DrawingInfo.h"
#include "base/PremultipliedOver.h"
#include "overlays/OverlayContentRenderer.h"
#include "overlays/RotateScaleMoveView.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/Geometry.h"
#include "ui/OutlineLabel.h"
#include "ui/PopupManager.h"

#include <QLabel>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstdint>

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

// Where a content goes and at which size and resolution it is drawn.
struct Placement {
    QWidget* view = nullptr;
    QSizeF size;
    double pixelScale = 1.0;
};

bool place(QWidget* view, RotateScaleMoveView* overlay, QWidget* canvas, double canvasScale, Prepared& out,
           Placement& at)
{
    if (!view)
        return false;
    at.view = view;
    at.size = view->size();
    at.pixelScale = 1.0;
    if (overlay) {
        at.size = overlay->contentFrame().size();
        out.toCanvas = overlay->contentToSuperview();
        // Sharp at the overlay's scale, whatever the screen's zoom.
        at.pixelScale = std::clamp(std::max(overlay->scaleX(), overlay->scaleY()), 1.0, 16.0);
    } else {
        const QPointF p = QPointF(view->mapTo(canvas, QPoint(0, 0))) / canvasScale;
        at.size = QSizeF(view->width(), view->height()) / canvasScale;
        out.toCanvas = QTransform::fromTranslate(p.x(), p.y());
    }
    return true;
}

bool renderPlaced(const Placement& at, Prepared& out)
{
    out.content = renderOverlayContent(at.view, at.size, at.pixelScale);
    return !out.content.isNull();
}

bool prepare(QWidget* view, RotateScaleMoveView* overlay, QWidget* canvas, double canvasScale, Prepared& out)
{
    Placement at;
    if (!place(view, overlay, canvas, canvasScale, out, at))
        return false;
    if (auto* label = dynamic_cast<OutlineLabel*>(view))
        label->prepareToBurn();
    return renderPlaced(at, out);
}

// A picture content draws on any thread; labels, shapes and other widgets on the
// main thread only.
bool drawsOffMainThread(const QWidget* view)
{
    const auto* drawable = dynamic_cast<const OverlayDrawableContent*>(view);
    return drawable && drawable->canDrawOffMainThread() && !dynamic_cast<const OutlineLabel*>(view);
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

QRegion DrawableImageView::coveredByChildren() const
{
    // Under an opaque picture overlay the drawing does not show: it is painted over in
    // the same repaint (while moving one, most of what is repainted lies under it).
    QRegion covered;
    for (RotateScaleMoveView* v : findChildren<RotateScaleMoveView*>()) {
        QWidget* parent = v->parentWidget();
        if (!parent || !v->isVisible())
            continue;
        const QRegion r = v->opaqueCover();
        if (!r.isEmpty())
            covered += parent == this ? r : r.translated(parent->mapTo(this, QPoint(0, 0)));
    }
    return covered;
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

// One content drawn through its transform into a picture of the canvas box it
// covers (y down, canvas pixels); `at` is that box's top left.
struct Tile {
    QImage image;
    QPoint at;
};

// A content placed at whole pixels without scaling is its own tile; any other is
// drawn with smooth sampling and antialiased edges into a transparent tile.
Tile drawTile(const Prepared& item, const QRect& box)
{
    const QTransform& t = item.toCanvas;
    const QRectF placed = t.mapRect(item.content.rect);
    if (t.type() <= QTransform::TxTranslate && item.content.image.size() == item.content.rect.size().toSize()
        && placed.topLeft() == QPointF(placed.topLeft().toPoint()) && box.contains(placed.toRect()))
        return {item.content.image, placed.topLeft().toPoint()};
    Tile tile{platform::PixelStorage::transparentQImage(box.width(), box.height()), box.topLeft()};
    if (tile.image.isNull())
        return Tile{};
    QPainter p(&tile.image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(t * QTransform::fromTranslate(-box.x(), -box.y()));
    p.drawImage(item.content.rect, item.content.image);
    return tile;
}

// Draws prepared contents into the foreground (rows bottom-up) and answers the
// rectangle they touched (canvas units, integral). Each content becomes a tile of
// its own box (in parallel); the tiles are then laid over the foreground in order,
// source over, in bands of rows shared out among the workers. Only the boxes are
// touched, whatever the distance between the contents.
QRectF paintPrepared(MutableUIImage& fg, const std::vector<Prepared>& list)
{
    fg.getContext().flush();
    const int w = int(fg.width()), h = int(fg.height());
    const QRect canvasBox(0, 0, w, h);
    QRectF touched;
    std::vector<QRect> boxes;
    boxes.reserve(list.size());
    for (const Prepared& item : list) {
        const QRectF r = integralRect(item.toCanvas.map(QPolygonF(item.content.rect)).boundingRect())
                             .adjusted(-1, -1, 1, 1);
        touched = touched.isValid() ? touched.united(r) : r;
        boxes.push_back(platform::isValidRect(r) ? r.toRect().intersected(canvasBox) : QRect());
    }
    std::vector<Tile> tiles(list.size());
    platform::Dispatch::apply(list.size(), [&](std::size_t i) {
        if (!boxes[i].isEmpty())
            tiles[i] = drawTile(list[i], boxes[i]);
    });

    std::uint8_t* bytes = fg.rawData();
    const std::size_t stride = fg.bytesPerRow();
    constexpr int kBand = 64;
    const int bands = (h + kBand - 1) / kBand;
    platform::Dispatch::apply(std::size_t(std::max(0, bands)), [&](std::size_t band) {
        const int y0 = int(band) * kBand, y1 = std::min(h, y0 + kBand);
        for (const Tile& tile : tiles) {
            if (tile.image.isNull())
                continue;
            const QRect r = QRect(tile.at, tile.image.size()).intersected(canvasBox);
            const int top = std::max(y0, r.top()), bottom = std::min(y1, r.bottom() + 1);
            for (int y = top; y < bottom; ++y) {
                const auto* s = reinterpret_cast<const std::uint32_t*>(tile.image.constScanLine(y - tile.at.y()))
                                + (r.left() - tile.at.x());
                auto* d = reinterpret_cast<std::uint32_t*>(bytes + std::size_t(h - 1 - y) * stride) + r.left();
                for (int x = 0; x < r.width(); ++x)
                    d[x] = over(s[x], d[x]);
            }
        }
    });
    fg.getContext().markDirty();
    return touched;
}

} // namespace

QRectF DrawableImageView::drawView(QWidget* view, const platform::ImagePtr& mask, const QRectF& maskRect,
                                   bool notifyDelegate)
{
    if (mask && !mask->isNull())
        return drawMaskedViews({MaskedView{view, mask, maskRect}}, notifyDelegate);
    if (!view || !m_info || !m_info->foreground())
        return QRectF();
    Prepared item;
    if (!prepare(view, overlayOf(view), this, contentScale(), item))
        return QRectF();
    const QRectF changed = paintPrepared(*m_info->foreground(), {item}).intersected(bounds());
    saveUndoImage(changed, notifyDelegate);
    refreshRect(changed);
    return changed;
}

QRectF DrawableImageView::drawMaskedViews(const std::vector<MaskedView>& views, bool notifyDelegate)
{
    if (!m_info || !m_info->foreground())
        return QRectF();
    // Each view at its cell's size, clipped by its mask's alpha, becomes a piece of its
    // own; the pieces (pictures rendered too, where they can be off the main thread)
    // are drawn side by side, then laid over the foreground in the views' order.
    struct Job {
        Prepared item;
        Placement at;
        bool render = false; // its content is still to be rendered (off the main thread)
        QRect cell;
        platform::ImagePtr mask;
        QImage piece;
    };
    std::vector<Job> jobs;
    for (const MaskedView& v : views) {
        if (!v.view || !v.mask || v.mask->isNull() || !platform::isValidRect(v.maskRect))
            continue;
        Job job;
        job.cell = v.maskRect.toAlignedRect();
        if (job.cell.isEmpty())
            continue;
        if (drawsOffMainThread(v.view)) {
            if (!place(v.view, overlayOf(v.view), this, contentScale(), job.item, job.at))
                continue;
            job.render = true;
        } else if (!prepare(v.view, overlayOf(v.view), this, contentScale(), job.item)) {
            continue;
        }
        job.mask = v.mask;
        jobs.push_back(std::move(job));
    }
    platform::Dispatch::apply(jobs.size(), [&](std::size_t i) {
        Job& job = jobs[i];
        if (job.render && !renderPlaced(job.at, job.item))
            return;
        QImage piece = platform::PixelStorage::transparentQImage(job.cell.width(), job.cell.height());
        if (piece.isNull())
            return;
        QPainter p(&piece);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        p.setTransform(job.item.toCanvas * QTransform::fromTranslate(-job.cell.x(), -job.cell.y()));
        p.drawImage(job.item.content.rect, job.item.content.image);
        p.resetTransform();
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(QRect(QPoint(0, 0), job.cell.size()), job.mask->qimage());
        p.end();
        job.piece = std::move(piece);
    });
    std::vector<Prepared> placed;
    QRectF changed;
    for (const Job& job : jobs) {
        if (job.piece.isNull())
            continue;
        Prepared item;
        item.content.image = job.piece;
        item.content.rect = QRectF(QPointF(0, 0), job.cell.size());
        item.toCanvas = QTransform::fromTranslate(job.cell.x(), job.cell.y());
        placed.push_back(std::move(item));
        changed = changed.isValid() ? changed.united(QRectF(job.cell)) : QRectF(job.cell);
    }
    if (placed.empty())
        return QRectF();
    paintPrepared(*m_info->foreground(), placed);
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
    std::vector<Prepared> prepared(list.size());
    std::vector<Placement> pictures(list.size());
    std::vector<std::size_t> parallel;
    for (std::size_t i = 0; i < list.size(); ++i) {
        QWidget* v = viewForBurning(list[i]);
        if (drawsOffMainThread(v)) {
            if (!place(v, list[i], this, contentScale(), prepared[i], pictures[i]))
                return fail(QStringLiteral("content not drawable"));
            parallel.push_back(i);
        } else if (!prepare(v, list[i], this, contentScale(), prepared[i])) {
            return fail(QStringLiteral("content not drawable"));
        }
    }
    // The pictures (stamps, inserted pictures) are drawn side by side.
    std::vector<char> drawn(parallel.size(), 0);
    platform::Dispatch::apply(parallel.size(), [&](std::size_t k) {
        drawn[k] = renderPlaced(pictures[parallel[k]], prepared[parallel[k]]) ? 1 : 0;
    });
    if (std::find(drawn.begin(), drawn.end(), 0) != drawn.end())
        return fail(QStringLiteral("content not drawable"));
    QRectF u;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Prepared& item = prepared[i];
        const QRectF r = snapshot ? snapshotChangeRect(*list[i])
                                  : integralRect(item.toCanvas.map(QPolygonF(item.content.rect)).boundingRect())
                                        .adjusted(-1, -1, 1, 1);
        u = platform::isValidRect(u) ? u.united(r) : r;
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
