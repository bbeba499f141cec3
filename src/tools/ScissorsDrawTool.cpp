/*
 * Turns drags into one lasso path and acts on the area it encloses. Drags extend the path until a
 * reset; a tap opens the options, whose answer balloonetDidSelectItem turns into an action.
 * Cutting and copying end with finish and then reset, which clears the state for a new lasso,
 * while the square and circle replace the lasso with a regular shape. The canvas comes from the
 * delegate and the screen from the Host callbacks, and each may be absent.
 */
#include "tools/ScissorsDrawTool.h"

#include "base/MutableUIImage.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "settings/UserSettings.h"
#include "tools/DrawToolDelegate.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <climits>
#include <cmath>

namespace inkora {

using platform::localized;

void ScissorsDrawTool::setupDefaults()
{
    // The base defaults go first, so that the values below replace them.
    StrokeDrawTool::setupDefaults();
    setMaxPathCount(LLONG_MAX); // the lasso is never flushed
    setColor(platform::Color::yellowColor().withAlphaComponent(static_cast<double>(0.33f)));
    setWidth(3);
}

void ScissorsDrawTool::reset()
{
    StrokeDrawTool::reset();
    if (DrawToolDelegate* canvas = delegate())
        canvas->drawToolDidUpdateRect(*this, QRectF(), false); // the whole canvas: the lasso goes
    // The next beginAtPoint opens a new path instead of continuing this one.
    m_pathStarted = false;
    // Undoes the change a cut makes, so that the next lasso is only shown again.
    setIsTemporary(true);
}

void ScissorsDrawTool::beginAtPoint(QPointF point, bool isTap)
{
    if (isAutomated())
        return;
    setIsTemporary(true);
    StrokeDrawTool::beginAtPoint(point, isTap);
    // Only the first drag after a reset moves the pen. Later drags find the flag set and carry on
    // with the same path, so a lasso can be drawn in several pieces.
    if (!m_pathStarted) {
        editablePath().moveToPoint(point.x(), point.y());
        m_pathStarted = true;
    }
    // Counted anew for each drag, because moved compares it with exactly 3.
    m_refreshAdditionalSegmentCount = 0;
    m_magnifierShown = true;
    if (m_host.showMagnifier)
        m_host.showMagnifier();
    updateMagnifier(point);
}

void ScissorsDrawTool::moved(QPointF point)
{
    if (isAutomated())
        return;
    StrokeDrawTool::moved(point);
    ++m_refreshAdditionalSegmentCount;
    if (m_refreshAdditionalSegmentCount == 3) {
        // Once a drag, the whole lasso (with the line joining a continued lasso to its
        // earlier part).
        const double w = width();
        // The margin covers the stroke around the path: at width 3 the box grows by 6 on each
        // side, and a 6 × 6 square around the finger is added to it.
        QRectF r = platform::rectInset(path() ? path()->boundingBox() : platform::rectNull(), -2 * w, -2 * w);
        r = platform::rectUnion(r, QRectF(point.x() - w, point.y() - w, 2 * w, 2 * w));
        if (DrawToolDelegate* canvas = delegate())
            canvas->drawToolDidUpdateRect(*this, r, false);
    }
    updateMagnifier(point);
}

void ScissorsDrawTool::moveEnded()
{
    if (isAutomated())
        return;
    // The path and m_pathStarted are left alone: lifting the finger does not end the lasso.
    StrokeDrawTool::moveEnded();
    m_magnifierShown = false;
    if (m_host.hideMagnifier)
        m_host.hideMagnifier();
}

void ScissorsDrawTool::tapped(QPointF point)
{
    if (isAutomated())
        return;
    // Kept because the confirmation for starting over opens later, at the same point.
    m_popoverPoint = point;
    m_optionsOpen = true;
    if (m_host.showPopover)
        m_host.showPopover(Popover::Options, QString(), optionItems(), point);
}

QStringList ScissorsDrawTool::optionItems() const
{
    // A choice comes back as this same localized text, so an entry added here needs a matching
    // comparison in balloonetDidSelectItem.
    QStringList items{localized(QStringLiteral("Cut")), localized(QStringLiteral("Copy"))};
    if (pasteboardHasImage())
        items << localized(QStringLiteral("Paste"));
    items << localized(QStringLiteral("Square")) << localized(QStringLiteral("Circle"))
          << localized(QStringLiteral("Share")) << localized(QStringLiteral("Text_StartOver"));
    return items;
}

void ScissorsDrawTool::drawToContext(platform::GraphicsContext& context, const platform::Color& color, double w)
{
    if (!path())
        return;
    // Each of the first two passes has its own saved state, so that nothing it sets on the context
    // carries over to the next.
    context.saveGState();
    StrokeDrawTool::drawToContext(context, color, w);
    context.restoreGState();
    context.saveGState();
    // Black at 2 under white at 1.5 leaves a black rim of 0.25 on either side of the white.
    StrokeDrawTool::drawToContext(context, platform::Color::blackColor(), 2);
    context.restoreGState();
    // A white thread down the black line: the lasso shows on dark drawings as well.
    StrokeDrawTool::drawToContext(context, platform::Color::whiteColor(), 1.5);
}

void ScissorsDrawTool::updateMagnifier(QPointF p)
{
    DrawToolDelegate* canvas = delegate();
    const std::shared_ptr<MutableUIImage> layer = canvas ? canvas->getContextImage() : nullptr;
    if (!layer)
        return;
    // Pending drawing has to reach the bitmap before its pixels are read.
    layer->getContext().flush();
    const double H = layer->height();
    // The point counts from the bottom, memory rows from the top. With H = 1000 and p.y = 100 the
    // part starts at row 868 and spans 64 rows, with the finger at row 900 in its middle.
    platform::ImagePtr part = layer->imageInRect(QRectF(p.x() - 32, H - p.y() - 32, 64, 64));
    // The rows are not reordered; the orientation alone makes the picture upright. Without a part,
    // null is stored and handed to the host.
    if (part)
        part = platform::Image::create(part->copy()->pixels(), 1.0, platform::ImageOrientation::DownMirrored);
    m_magnifierImage = part;
    if (m_host.updateMagnifier)
        m_host.updateMagnifier(part);
}

std::optional<QRectF> ScissorsDrawTool::lassoBounds() const
{
    if (!path())
        return std::nullopt;
    const QRectF b = path()->boundingBox();
    if (platform::rectIsEmpty(b) || !platform::isValidRect(b))
        return std::nullopt;
    return b;
}

void ScissorsDrawTool::doCutCopy(bool cut, bool share)
{
    DrawToolDelegate* canvas = delegate();
    if (!canvas || !path())
        return;
    // Joins the end of the lasso to its start, so that the clip and the hole follow a closed
    // outline.
    editablePath().closeSubpath();
    const platform::Path lasso = *path();

    // Whole pixels, so that the cut-out and the hole cover the same pixels.
    const QRectF drawing(QPointF(0, 0), canvas->size());
    // Limiting the rectangle to the drawing keeps both the cut-out and the hole within the canvas
    // when the lasso runs over its edge.
    const QRectF r = platform::rectIntersection(platform::rectIntegral(lasso.boundingBox()), drawing);
    if (platform::rectIsNull(r) || !platform::isValidRect(r) || r.width() < 1 || r.height() < 1)
        return;
    const std::shared_ptr<MutableUIImage> layer = canvas->getContextImage();
    if (!layer)
        return;
    const double H = layer->height();

    // The cut-out: in a flipped context (the layer's rows run bottom to top, the
    // cut-out's top to bottom), the lasso's part of the layer on a clear rectangle. The
    // part starts at memory row H − (y + h): rows y … y + h − 1 counted from the bottom.
    std::shared_ptr<MutableUIImage> cutOut =
        MutableUIImage::create(static_cast<int>(r.width()), static_cast<int>(r.height()));
    if (!cutOut)
        return;
    layer->getContext().flush();
    // With H = 1000, y = 100 and h = 50 this reads from row 850. It must happen before the cut
    // below clears the same pixels.
    const platform::ImagePtr part = layer->imageInRect(QRectF(r.x(), H - (r.y() + r.height()), r.width(), r.height()));
    {
        platform::GraphicsContext& ctx = cutOut->getContext();
        ctx.saveGState();
        // Maps y to h − y, which turns the bottom-up coordinates of the lasso into the top-down
        // rows of the cut-out.
        ctx.concatCTM(platform::affineTransformMake(1, 0, 0, -1, 0, r.height()));
        // Brings the corner of r to the origin: for r at (40, 100), the lasso point (45, 110)
        // lands on (5, 10).
        const QTransform toCutOut = platform::affineTransformMakeTranslation(-r.x(), -r.y());
        ctx.addPath(lasso.transformed(toCutOut));
        ctx.clip();
        if (part)
            ctx.drawImage(QRectF(0, 0, r.width(), r.height()), *part);
        ctx.restoreGState();
        ctx.flush();
    }
    m_lastCutOut = cutOut;

    // Sharing alone leaves the clipboard as it was.
    if (cut || !share)
        setPasteboardImage(*cutOut);

    if (cut) {
        platform::GraphicsContext& ctx = layer->getContext();
        ctx.saveGState();
        // Copy mode replaces the pixels. Blended normally, a clear colour would leave them
        // unchanged.
        ctx.setBlendMode(platform::BlendMode::Copy);
        ctx.addPath(lasso);
        ctx.clip();
        ctx.setFillColorWithColor(platform::Color::clearColor());
        ctx.fillRect(r);
        ctx.restoreGState();
        ctx.flush();
        canvas->drawToolDidUpdateRect(*this, r, true);
        setIsTemporary(false); // the finish below records the cut as one undo step
    }

    // The order counts: finish has to run while the temporary flag is still as the cut left it,
    // since reset sets it again.
    freePath();
    finish();
    reset();

    // Called last, when the tool is already reset; the local pointer still holds the cut-out.
    if (share && m_shareBlock)
        m_shareBlock(cutOut);
}

void ScissorsDrawTool::doPaste()
{
    // The lasso is left in place, and the pasting itself is up to the block.
    if (m_pasteBlock)
        m_pasteBlock();
}

void ScissorsDrawTool::doSquare()
{
    // Read before reset, which discards the lasso being measured.
    const std::optional<QRectF> bounds = lassoBounds();
    if (!bounds)
        return;
    const double x = bounds->x(), y = bounds->y(), w = bounds->width(), h = bounds->height();
    reset();
    // Replays the outline of the bounding box as a drag, with points at the quarters of each side.
    // The proportions are kept: an 80 × 40 lasso gives an 80 × 40 rectangle.
    beginAtPoint(QPointF(x, y), false);
    // Repeated corners keep the smoothed lasso sharp there.
    const QPointF points[] = {
        {x + w / 4, y},     {x + w / 2, y},         {x + 3 * w / 4, y},     {x + w, y},         {x + w, y},
        {x + w, y},         {x + w, y + h / 4},     {x + w, y + h / 2},     {x + w, y + 3 * h / 4},
        {x + w, y + h},     {x + w, y + h},         {x + w, y + h},         {x + 3 * w / 4, y + h},
        {x + w / 2, y + h}, {x + w / 4, y + h},     {x, y + h},             {x, y + h},
        {x, y + h},         {x, y + h},             {x, y + 3 * h / 4},     {x, y + h / 2},
        {x, y + h / 4},     {x, y},                 {x, y},
    };
    for (const QPointF& p : points)
        moved(p);
    // Also takes away the magnifier that beginAtPoint brought up.
    moveEnded();
}

void ScissorsDrawTool::doCircle()
{
    const std::optional<QRectF> bounds = lassoBounds();
    if (!bounds)
        return;
    // Half the shorter side, so the circle fits the old bounds: an 80 × 40 box gives radius 20
    // around its centre.
    const double radius = std::min(bounds->width(), bounds->height()) / 2;
    reset();
    addCircleCenteredAt(bounds->center(), radius, radius);
}

void ScissorsDrawTool::dismissPopovers()
{
    if (m_optionsOpen && m_host.dismissPopover)
        m_host.dismissPopover(Popover::Options);
    if (m_confirmOpen && m_host.dismissPopover)
        m_host.dismissPopover(Popover::Confirmation);
    // Cleared here too, so the flags are right even if the host does not report the dismissal
    // back.
    m_optionsOpen = false;
    m_confirmOpen = false;
}

void ScissorsDrawTool::hostFrameChanged()
{
    if (m_optionsOpen || m_confirmOpen)
        dismissPopovers();
}

void ScissorsDrawTool::balloonetDidSelectItem(Popover which, const QString& item)
{
    if (which == Popover::Options) {
        if (item == localized(QStringLiteral("Cut"))) {
            doCut();
        } else if (item == localized(QStringLiteral("Copy"))) {
            doCopy();
        } else if (item == localized(QStringLiteral("Paste"))) {
            doPaste();
        } else if (item == localized(QStringLiteral("Square"))) {
            doSquare();
        } else if (item == localized(QStringLiteral("Circle"))) {
            doCircle();
        } else if (item == localized(QStringLiteral("Share"))) {
            doShare();
        } else if (item == localized(QStringLiteral("Text_StartOver"))) {
            if (UserSettings::sharedInstance().showConfirmationDialogs()) {
                // Survives the end of this method, which closes only the options popover and
                // clears only its flag.
                m_confirmOpen = true;
                if (m_host.showPopover)
                    m_host.showPopover(Popover::Confirmation, localized(QStringLiteral("Text_StartOver")),
                                       {localized(QStringLiteral("OK")), localized(QStringLiteral("Cancel"))},
                                       m_popoverPoint);
            } else {
                reset();
            }
        }
    } else if (item == localized(QStringLiteral("OK"))) {
        reset();
    }
    // The popover that sent the choice closes.
    if (m_host.dismissPopover)
        m_host.dismissPopover(which);
    balloonetDidDismiss(which);
}

void ScissorsDrawTool::balloonetDidDismiss(Popover which)
{
    if (which == Popover::Options)
        m_optionsOpen = false;
    else
        m_confirmOpen = false;
}

bool ScissorsDrawTool::pasteboardHasImage()
{
    // The clipboard belongs to the GUI application; a process running without one is treated as
    // having no image.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return false;
    if (data->hasImage())
        return true;
    for (const QString& format : data->formats())
        if (format.startsWith(QLatin1String("image/")))
            return true;
    return false;
}

platform::ImagePtr ScissorsDrawTool::pasteboardImage()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return nullptr;
    QImage image;
    // PNG comes first, being the form setPasteboardImage writes; each later source is tried only
    // while no image has been decoded. If none decodes, the answer is nullptr even where
    // pasteboardHasImage says true.
    if (data->hasFormat(QStringLiteral("image/png")))
        image.loadFromData(data->data(QStringLiteral("image/png")), "PNG");
    if (image.isNull() && data->hasImage())
        image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull())
        for (const QString& format : data->formats())
            if (format.startsWith(QLatin1String("image/")) && image.loadFromData(data->data(format)))
                break;
    return image.isNull() ? nullptr : platform::Image::fromQImage(image);
}

void ScissorsDrawTool::setPasteboardImage(const platform::Image& image)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // A deep copy, so the clipboard has pixels of its own.
    const QImage picture = image.uprightQImage().copy();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), png);
    data->setImageData(picture);
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace inkora
