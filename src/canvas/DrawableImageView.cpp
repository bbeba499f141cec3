/*
 * Connects touch input, the two layers of a drawing and its undo history in one widget. Gestures
 * and taps are passed to the current tool. When a lasting tool finishes, the changed rectangle is
 * recorded as an undo step and the delegate hears of it. The layers belong to the shared
 * DrawingInfo, whose temporary buffer goes to the undo manager together with the foreground.
 * Whole-layer operations write straight into those bitmaps, then empty the history and attach the
 * layers again. syncToDrawInfo() has to run after the layers are replaced, since it sets the frame
 * that sizes the undo manager.
 */
#include "canvas/DrawableImageView.h"
#include "tools/ScissorsDrawTool.h"

#include "canvas/DrawGestureRecognizer.h"
#include "canvas/DrawUndoManager.h"
#include "canvas/DrawingInfo.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIGraphics.h"
#include "settings/UserSettings.h"
#include "tools/BaseDrawTool.h"
#include "tools/EyeDropperDrawTool.h"
#include "ui/Helpers.h"

#include <cmath>
#include <cstring>

namespace inkora {

DrawableImageView::DrawableImageView(std::shared_ptr<DrawingInfo> info, QWidget* parent)
    : PaintingViewUIKit(QRectF(), parent)
{
    setupWithDrawingInfo(std::move(info));
}

DrawableImageView::~DrawableImageView()
{
    *m_alive = false;
}

void DrawableImageView::setupWithDrawingInfo(std::shared_ptr<DrawingInfo> info)
{
    // Every recognizer on the view goes, not only the drawing one, so any others have to be
    // attached again after a setup.
    for (platform::GestureRecognizer* r : platform::gestureRecognizers(this)) {
        platform::removeGestureRecognizer(this, r);
        delete r;
    }
    setEnableDrawing(true);
    m_info = std::move(info);
    syncToDrawInfo();
    m_drawGesture = new DrawGestureRecognizer([this](platform::GestureRecognizer& g) {
        drawGestureAction(static_cast<DrawGestureRecognizer&>(g));
    });
    platform::addGestureRecognizer(this, m_drawGesture);
}

// The recognizer's own enabled flag is the only store for this setting. Before there is a
// recognizer the answer is true, and a value set then is lost.
bool DrawableImageView::enableDrawing() const
{
    return m_drawGesture ? m_drawGesture->isEnabled() : true;
}

void DrawableImageView::setEnableDrawing(bool on)
{
    if (m_drawGesture)
        m_drawGesture->setEnabled(on);
}

bool DrawableImageView::canUndo() const
{
    return m_drawUndoManager && m_drawUndoManager->canUndo();
}

bool DrawableImageView::canRedo() const
{
    return m_drawUndoManager && m_drawUndoManager->canRedo();
}

// Neither undo() nor redo() asks this itself. A caller has to check it before a redo, because the
// queue may still be writing the redo record of the last undo.
bool DrawableImageView::canAttemptUndoOrRedo() const
{
    return m_drawUndoManager && !m_drawUndoManager->busy();
}

bool DrawableImageView::adjustSizeWithZoomScale() const
{
    return UserSettings::sharedInstance().adjustBrushSizeWithZoom();
}

void DrawableImageView::syncToDrawInfo()
{
    if (!m_info)
        return;
    // The frame comes first: bounds() follows from it, and the undo manager below is both compared
    // with and built from bounds().
    setFrame(QRectF(0, 0, m_info->width(), m_info->height()));
    setForeground(m_info->foreground());
    setBackground(m_info->background());
    if (m_renderView)
        m_renderView->raise();
    // Only the background has invertY turned off; the foreground and the temporary buffer keep it
    // set. Code that copies pixels between the layers has to allow for this.
    if (background())
        background()->setInvertY(false);
    refreshRect();
    refreshBackgroundRect();
    setBackgroundOnTop(m_info->backgroundOnTop());
    // A manager is kept, with its history, as long as the size stays the same. A caller that puts
    // in different pixels of equal size has to reset the history itself.
    if (!m_drawUndoManager || m_drawUndoManager->bounds() != bounds()) {
        m_drawUndoManager = std::make_unique<DrawUndoManager>(bounds());
        // This has to be asked before start(), which puts up the crash marker for the present
        // session. The stored history is taken only if the manager allows it and the property
        // really holds a map; otherwise the history starts empty.
        if (m_drawUndoManager->canDeserialize()) {
            const QVariant state = m_info->props().value(QStringLiteral("undoState"));
            if (state.typeId() == QMetaType::QVariantMap)
                m_drawUndoManager->deserializeFromDictionary(state.toMap());
        }
        m_drawUndoManager->start();
    }
    if (!m_renderView) {
        m_renderView = new QWidget(this);
        m_renderView->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        m_renderView->hide();
    }
    // A screen scale of zero or less counts as 1, which keeps the divisions below valid. At scale
    // 2, a drawing 2049 wide gives a render view 1024 wide, as the fraction is cut off.
    const double screenScale = platform::DeviceProfile::current().screenScale > 0
                                   ? platform::DeviceProfile::current().screenScale
                                   : 1.0;
    m_renderView->setGeometry(0, 0, int(m_info->width() / screenScale), int(m_info->height() / screenScale));
}

// Called after pixels were changed behind the undo manager's back. The old steps no longer fit the
// bitmaps, so the history is dropped and the temporary buffer is made equal to the foreground
// before the next stroke.
void DrawableImageView::refreshViews()
{
    if (m_drawUndoManager)
        m_drawUndoManager->reset();
    if (!m_info)
        return;
    m_info->syncTempBufferToForeground();
    // The bitmap is the same object with new pixels, so each layer is taken off and put back
    // instead of just being set again.
    setForeground(nullptr);
    setForeground(m_info->foreground());
    setBackground(nullptr);
    setBackground(m_info->background());
    if (background())
        background()->setInvertY(false);
}

// ---------------------------------------------------------------------------
// Drawing input

void DrawableImageView::drawGestureAction(DrawGestureRecognizer& gesture)
{
    if (BaseDrawTool* tool = currentDrawTool())
        applyGesture(gesture, *tool);
}

void DrawableImageView::applyGesture(DrawGestureRecognizer& gesture, BaseDrawTool& tool)
{
    if (!enableDrawing())
        return;
    const QPointF point = gesture.locationInView(this);
    // An automated tool keeps the stylus state and pressure it already has. For other tools a
    // finger clears the stylus flag but leaves the last pressure value in place.
    auto stylus = [&] {
        if (tool.isAutomated())
            return;
        tool.setStylusIsDown(gesture.isStylus());
        if (gesture.isStylus())
            tool.setPressure(gesture.stylusPressure());
    };
    switch (gesture.state()) {
    case platform::GestureRecognizerState::Began: {
        // The view stays paused from the first touch until the stroke ends or is cancelled.
        setPaused(true);
        stylus();
        // Points gathered before the gesture was recognized are replayed so that the start of the
        // stroke is not lost. With three kept points the tool begins at the first, moves through
        // the second and third, then moves to the present location. With none it begins at the
        // present location and also gets one move there.
        const auto& kept = gesture.preTouchPoints();
        if (!kept.empty()) {
            tool.beginAtPoint(kept.front(), false);
            for (std::size_t i = 1; i < kept.size(); ++i)
                tool.moved(kept[i]);
        } else {
            tool.beginAtPoint(point, false);
        }
        tool.moved(point);
        break;
    }
    case platform::GestureRecognizerState::Changed:
        stylus();
        tool.moved(point);
        if (dynamic_cast<EyeDropperDrawTool*>(&tool))
            selectColorAtPoint(point);
        break;
    // A cancelled stroke is finished like an ended one, not thrown away. Pausing is lifted before
    // the tool does its final work.
    case platform::GestureRecognizerState::Ended:
    case platform::GestureRecognizerState::Cancelled:
        setPaused(false);
        tool.moveEnded();
        break;
    default:
        break;
    }
}

void DrawableImageView::tapped(DrawTapGestureRecognizer& recognizer)
{
    tapped(recognizer.locationInView(this), recognizer.isStylus(), recognizer.stylusPressure());
}

void DrawableImageView::tapped(const QPointF& location, bool isStylus, double pressure)
{
    if (!enableDrawing() || !platform::rectContainsPoint(bounds(), location))
        return;
    BaseDrawTool* tool = currentDrawTool();
    if (!tool)
        return;
    if (!tool->isAutomated()) {
        tool->setStylusIsDown(isStylus);
        if (isStylus)
            tool->setPressure(pressure);
    }
    tool->tapped(location);
    if (dynamic_cast<EyeDropperDrawTool*>(tool))
        selectColorAtPoint(location);
}

// Unlike a tap, a long tap reaches the tool even while drawing is disabled.
void DrawableImageView::longTap(const QPointF& location, int state)
{
    if (!platform::rectContainsPoint(bounds(), location))
        return;
    if (BaseDrawTool* tool = currentDrawTool())
        tool->longTapped(location, state);
}

void DrawableImageView::selectColorAtPoint(const QPointF& point)
{
    if (!m_delegate || !platform::rectContainsPoint(bounds(), point))
        return;
    // Coordinates are cut to whole pixels, so 10.9 reads column 10.
    const std::uint8_t* p = pixelAtX(int(std::trunc(point.x())), int(std::trunc(point.y())));
    if (!p)
        return;
    // The bytes lie in the order blue, green, red, alpha. For example 0, 51, 255, 255 gives red
    // 1.0, green 0.2, blue 0.0 and alpha 1.0.
    const platform::Color color = platform::Color::rgb(p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, p[3] / 255.0);
    m_delegate->drawableImageViewDidSelectColor(*this, color);
}

// ---------------------------------------------------------------------------
// Undo

void DrawableImageView::drawToolDidFinish(BaseDrawTool& tool, const QRectF& changeRect)
{
    PaintingViewUIKit::drawToolDidFinish(tool, changeRect);
    // Temporary tools leave no undo step, and their changes are not announced as a saved undo.
    if (tool.isTemporary())
        return;
    // Scissors cuts are the notified strokes: peers get their pixels, since they
    // cannot redraw a cut from mirrored touches.
    saveUndoImage(changeRect, dynamic_cast<ScissorsDrawTool*>(&tool) != nullptr);
}

// Records the pixels already drawn inside the rectangle as one step, so it must be called after
// the drawing and not before. Answers false when undo is switched off, a bitmap is missing or the
// manager recorded nothing. From there on the manager's rectangle is used, not the caller's.
bool DrawableImageView::saveUndoImage(const QRectF& rect, bool notifyDelegate)
{
    if (m_disableUndo || !m_drawUndoManager || !m_info || !m_info->foreground())
        return false;
    if (!m_info->tempBuffer())
        m_info->createTempBuffer(false);
    if (!m_info->tempBuffer())
        return false;
    const QRectF r = m_drawUndoManager->saveUndoImage(*m_info->foreground(), *m_info->tempBuffer(), rect);
    if (!platform::isValidRect(r))
        return false;
    // The block may run after the view is gone, so it holds only weak references and checks them,
    // along with the delegate, before the call.
    std::weak_ptr<bool> alive = m_alive;
    QPointer<DrawableImageView> self(this);
    platform::Dispatch::main([alive, self] {
        if (alive.lock() && self && self->m_delegate)
            self->m_delegate->drawableImageViewDidSaveUndo(*self);
    });
    refreshRect(r);
    if (notifyDelegate && m_delegate) {
        const MutableUIImagePtr& fg = m_info->foreground();
        // A step covering the whole drawing hands over the foreground itself; a smaller one hands
        // over a copy of just its pixels.
        if (platform::rectContainsRect(r, bounds())) {
            m_delegate->drawableImageViewForegroundDidChange(*this, fg);
        } else {
            // The rectangle counts y from the opposite edge to the image's rows. In a drawing 1000
            // high, a rectangle at y 100 with height 50 is cut from row 850.
            const QRect cut(int(r.x()), int(bounds().height() - r.y() - r.height()), int(r.width()), int(r.height()));
            const QImage piece = fg->qimage().copy(cut);
            m_delegate->drawableImageViewDidChangeForegroundWithRect(*this, r,
                                                                     platform::Image::fromQImage(piece, fg->scale()));
        }
    }
    return true;
}

// The answer says whether another step can be undone, not whether this one worked: undoing the
// last remaining step also gives false. redo() answers in the same way.
bool DrawableImageView::undo()
{
    if (!m_drawUndoManager || !m_info || !m_info->foreground() || !m_info->tempBuffer())
        return false;
    const QRectF r = m_drawUndoManager->undoWithImage(*m_info->foreground(), *m_info->tempBuffer());
    if (!platform::isValidRect(r))
        return false;
    refreshRect(r);
    const bool more = canUndo();
    tell([&](DrawableImageViewDelegate& d) { d.drawableImageViewDidUndo(*this, more); });
    return more;
}

bool DrawableImageView::redo()
{
    if (!m_drawUndoManager || !m_info || !m_info->foreground() || !m_info->tempBuffer())
        return false;
    const QRectF r = m_drawUndoManager->redoWithImage(*m_info->foreground(), *m_info->tempBuffer());
    if (!platform::isValidRect(r))
        return false;
    refreshRect(r);
    const bool more = canRedo();
    tell([&](DrawableImageViewDelegate& d) { d.drawableImageViewDidRedo(*this, more); });
    return more;
}

void DrawableImageView::resetUndoState()
{
    if (m_drawUndoManager)
        m_drawUndoManager->reset();
}

QVariantMap DrawableImageView::getUndoState() const
{
    return m_drawUndoManager ? m_drawUndoManager->serializeToDictionary() : QVariantMap();
}

// ---------------------------------------------------------------------------
// Layers

void DrawableImageView::setForegroundImage(const platform::ImagePtr& image)
{
    if (!image || image->isNull())
        return;
    const platform::ImagePtr upright = Helpers::fixOrientation(image);
    if (!upright)
        return;
    // Copy mode replaces the old pixels, transparent ones included. Going through drawImage() also
    // makes the change an undo step.
    drawImage(upright, bounds(), int(platform::BlendMode::Copy), true);
    tell([&](DrawableImageViewDelegate& d) { d.drawableImageViewForegroundDidChange(*this, upright); });
}

void DrawableImageView::setBackgroundImage(const platform::ImagePtr& image)
{
    if (!image || image->isNull() || !m_info || !m_info->background())
        return;
    const platform::ImagePtr upright = Helpers::fixOrientation(image);
    if (!upright)
        return;
    // The background is written directly and no step is recorded, because the history covers the
    // foreground only. This change cannot be undone.
    platform::GraphicsContext& ctx = m_info->background()->getContext();
    ctx.saveGState();
    ctx.setBlendMode(platform::BlendMode::Copy);
    ctx.drawImage(bounds(), *upright);
    ctx.restoreGState();
    ctx.flush();
    setBackground(nullptr);
    setBackground(m_info->background());
    if (background())
        background()->setInvertY(false);
    tell([&](DrawableImageViewDelegate& d) { d.drawableImageViewBackgroundDidChange(*this, upright); });
}

void DrawableImageView::drawImage(const platform::ImagePtr& image, const QRectF& rect, int blendMode,
                                  bool useCoreGraphics)
{
    if (!image || image->isNull() || !m_info || !m_info->foreground())
        return;
    platform::GraphicsContext& ctx = m_info->foreground()->getContext();
    ctx.saveGState();
    if (useCoreGraphics) {
        ctx.setBlendMode(blendMode);
        ctx.drawImage(rect, *image);
    } else {
        // This way of drawing needs the bitmap's context to be the current one, and the pushed
        // object keeps it so until the end of the block.
        platform::UIGraphics::PushContext pushed(&ctx);
        ctx.drawImageInRect(*image, rect, blendMode, 1.0);
    }
    ctx.restoreGState();
    ctx.flush();
    saveUndoImage(rect);
}

void DrawableImageView::flattenToForeground()
{
    if (!m_info || !m_info->foreground() || !m_info->background() || !background())
        return;
    const MutableUIImagePtr& fg = m_info->foreground();
    const MutableUIImagePtr& bg = m_info->background();
    {
        // The merged picture is built in the background's bitmap first and then copied back to the
        // foreground.
        platform::GraphicsContext& ctx = bg->getContext();
        platform::UIGraphics::PushContext pushed(&ctx);
        ctx.saveGState();
        ctx.setBlendMode(platform::BlendMode::Normal);
        ctx.drawImageAtPoint(*fg, QPointF(0, 0));
        ctx.restoreGState();
        ctx.flush();
    }
    {
        platform::GraphicsContext& ctx = fg->getContext();
        platform::UIGraphics::PushContext pushed(&ctx);
        ctx.saveGState();
        // Copy and not Normal, or translucent strokes would be blended twice: alpha 0.5 over an
        // empty background merges to 0.5, and blending that over the old stroke would give 0.75.
        ctx.setBlendMode(platform::BlendMode::Copy);
        ctx.drawImageAtPoint(*background(), QPointF(0, 0));
        ctx.restoreGState();
        ctx.flush();
    }
    bg->clear();
    bg->getContext().markDirty();
    // This also empties the undo history, so a merge cannot be undone; the old steps know nothing
    // of the background's pixels.
    refreshViews();
    tell([&](DrawableImageViewDelegate& d) { d.drawableImageViewDidMergeToForeground(*this); });
}

void DrawableImageView::flattenToBackground()
{
    if (!m_info || !m_info->foreground() || !m_info->background())
        return;
    const MutableUIImagePtr& fg = m_info->foreground();
    const MutableUIImagePtr& bg = m_info->background();
    {
        platform::GraphicsContext& ctx = bg->getContext();
        platform::UIGraphics::PushContext pushed(&ctx);
        ctx.saveGState();
        ctx.setBlendMode(platform::BlendMode::Normal);
        ctx.drawImageAtPoint(*fg, QPointF(0, 0));
        ctx.restoreGState();
        ctx.flush();
    }
    fg->clear();
    fg->getContext().markDirty();
    refreshViews();
    tell([&](DrawableImageViewDelegate& d) { d.drawableImageViewDidMergeToBackground(*this); });
}

void DrawableImageView::swapForegroundAndBackground()
{
    if (!m_info || !m_info->foreground() || !m_info->background())
        return;
    resetUndoState();
    // While this is set saveUndoImage() records nothing, so no half-swapped state can become a
    // step.
    m_disableUndo = true;
    if (!m_info->tempBuffer())
        m_info->createTempBuffer(false);
    const MutableUIImagePtr& fg = m_info->foreground();
    const MutableUIImagePtr& bg = m_info->background();
    const MutableUIImagePtr& temp = m_info->tempBuffer();
    const double h = bounds().height();
    // The swap goes in three copies: background to temporary buffer, foreground to background,
    // temporary buffer to foreground. The order matters, since the second copy overwrites the only
    // other copy of the background.
    if (temp) {
        platform::GraphicsContext& ctx = temp->getContext();
        ctx.saveGState();
        ctx.setBlendMode(platform::BlendMode::Copy);
        // The layers differ in invertY, so the picture is turned over on its way across. With a
        // height of 1000, y 100 lands at 900.
        ctx.translateCTM(0, h);
        ctx.scaleCTM(1, -1);
        ctx.drawImage(bounds(), *bg);
        ctx.restoreGState();
        ctx.flush();
        platform::GraphicsContext& bctx = bg->getContext();
        bctx.saveGState();
        bctx.setBlendMode(platform::BlendMode::Copy);
        bctx.translateCTM(0, h);
        bctx.scaleCTM(1, -1);
        bctx.drawImage(bounds(), *fg);
        bctx.restoreGState();
        bctx.flush();
        // A plain byte copy will do here because the temporary buffer and the foreground share
        // size and row order. It bypasses the context, which therefore has to be marked dirty by
        // hand.
        std::memcpy(fg->rawData(), temp->rawData(), fg->length());
        fg->getContext().markDirty();
    }
    refreshViews();
    m_disableUndo = false;
    tell([&](DrawableImageViewDelegate& d) { d.drawableImageViewDidSwapForegroundAndBackground(*this); });
}

void DrawableImageView::maskToForeground()
{
    if (!m_info || !m_info->foreground() || !background())
        return;
    const MutableUIImagePtr& fg = m_info->foreground();
    platform::GraphicsContext& ctx = fg->getContext();
    ctx.saveGState();
    ctx.setShouldAntialias(false);
    // The foreground's own alpha is the mask, so the background's picture appears only where
    // something was already drawn. The background itself is left unchanged.
    ctx.clipToMask(bounds(), platform::ImageMask::fromImageAlpha(*fg));
    // The flip is applied after the clip, so it turns over the background's picture but not the
    // mask.
    ctx.concatCTM(QTransform(1, 0, 0, -1, 0, bounds().height()));
    ctx.setBlendMode(platform::BlendMode::Normal);
    ctx.drawImage(bounds(), *background());
    ctx.restoreGState();
    ctx.flush();
    saveUndoImage(bounds(), false);
    tell([&](DrawableImageViewDelegate& d) { d.drawableImageViewDidMaskToForeground(*this); });
}

void DrawableImageView::setBackgroundOnTop(bool onTop)
{
    // syncToDrawInfo() sets this on every run; the check keeps the delegate from hearing of a
    // change that is none.
    if (onTop == backgroundOnTop())
        return;
    PaintingViewUIKit::setBackgroundOnTop(onTop);
    tell([&](DrawableImageViewDelegate& d) { d.drawableImageViewBackgroundOnTopDidChange(*this); });
}

bool DrawableImageView::willFlip(bool flipHorizontal, bool flipVertical, double rotateDegrees, const QRectF& crop,
                                 const QSizeF&, const QSizeF&, const QSizeF& resize) const
{
    // The angle loses its fraction and then its full turns: 0.9 and 360 ask for nothing, while 450
    // counts as 90. The minimum and maximum sizes alone never call for an edit, and a resize of 0
    // by 0 means none.
    const int degrees = platform::truncatedInt(rotateDegrees);
    return flipHorizontal || flipVertical || degrees % 360 != 0 || platform::isValidRect(crop) ||
           resize != QSizeF(0, 0);
}

bool DrawableImageView::flip(bool flipHorizontal, bool flipVertical, double rotateDegrees, const QRectF& crop,
                             const QSizeF& minSize, const QSizeF& maxSize, const QSizeF& resize)
{
    if (!willFlip(flipHorizontal, flipVertical, rotateDegrees, crop, minSize, maxSize, resize) || !m_info)
        return false;
    const platform::ImagePtr fg = Helpers::editImage(m_info->foreground(), flipHorizontal, flipVertical, rotateDegrees,
                                                     crop, minSize, maxSize, resize, true);
    const platform::ImagePtr bg = Helpers::editImage(m_info->background(), flipHorizontal, flipVertical, rotateDegrees,
                                                     crop, minSize, maxSize, resize, false);
    // A layer the edit could not make leaves the drawing as it is: dropping the old
    // layers first would leave a document with nothing to show or save.
    const auto missing = [](const platform::ImagePtr& before, const platform::ImagePtr& after) {
        // A layer that was absent or null before the edit may stay so; only losing one that
        // existed counts as a failure.
        return before && !before->isNull() && (!after || after->isNull());
    };
    if (missing(m_info->foreground(), fg) || missing(m_info->background(), bg)) {
        INKORA_LOG(QStringLiteral("the drawing could not be edited; it is left as it was"));
        return false;
    }
    // An edit that keeps the size, such as a mirror image, also keeps the undo manager, whose
    // steps would then put old pixels into the new layers. The stored state is removed below for
    // the same reason.
    resetUndoState();
    setForeground(nullptr);
    setBackground(nullptr);
    m_info->props().remove(QStringLiteral("undoState"));
    m_info->setFlags(m_info->flags() & ~DrawingInfo::kFlagMapped);
    m_info->resetWithForeground(fg, bg);
    syncToDrawInfo();
    tell([&](DrawableImageViewDelegate& d) {
        d.drawableImageViewFlipped(*this, flipHorizontal, flipVertical, rotateDegrees, crop, resize);
    });
    return true;
}

bool DrawableImageView::replaceDrawing(const platform::ImagePtr& foreground, const platform::ImagePtr& background)
{
    if ((!foreground || foreground->isNull()) && (!background || background->isNull()))
        return false;
    if (m_keepPrevious) {
        // The keeper has to succeed before anything is overwritten, since the background's old
        // pixels cannot be brought back by undo. With no keeper installed the replacement goes
        // ahead and is only logged.
        if (!m_keepPrevious(*this)) {
            INKORA_LOG(QStringLiteral("previous drawing not kept; the received drawing is not shown"));
            return false;
        }
    } else {
        INKORA_LOG(QStringLiteral("no keeper of the previous drawing installed"));
    }
    // Either picture may be missing, and its layer then stays as it was. Only the foreground's
    // replacement can be undone.
    if (background && !background->isNull())
        setBackgroundImage(background);
    if (foreground && !foreground->isNull())
        setForegroundImage(foreground);
    return true;
}

// ---------------------------------------------------------------------------
// Life cycle and export

void DrawableImageView::pause()
{
    // Taking the crash marker away here means that a program ended while paused does not look like
    // one that crashed while drawing. resume() puts it back.
    if (m_drawUndoManager)
        m_drawUndoManager->stop();
    setPaused(true);
    if (m_info)
        m_info->flush();
}

void DrawableImageView::resume()
{
    if (m_drawUndoManager)
        m_drawUndoManager->start();
    setPaused(false);
}

MutableUIImagePtr DrawableImageView::compositedImage(bool changeWhiteBackgroundToTransparent)
{
    if (!m_info)
        return nullptr;
    if (changeWhiteBackgroundToTransparent && background() && m_info->foreground()) {
        const auto* words = reinterpret_cast<const std::uint32_t*>(background()->rawData());
        const std::size_t n = background()->length() / 4;
        bool white = true;
        // Opaque white has all four bytes at 255, so the test does not depend on byte order. It
        // stops at the first other pixel, and a single one is enough to fall back to the normal
        // composite.
        for (std::size_t i = 0; i < n && white; ++i)
            white = words[i] == 0xFFFFFFFFu;
        if (white) {
            const MutableUIImagePtr& fg = m_info->foreground();
            // The caller gets its own copy of the bytes, so later strokes do not change the
            // returned image.
            std::shared_ptr<std::uint8_t[]> bytes(new std::uint8_t[fg->length()]);
            std::memcpy(bytes.get(), fg->rawData(), fg->length());
            return MutableUIImage::create(fg->width(), fg->height(), bytes, fg->length(), platform::kBitmapInfo8194,
                                          platform::ImageOrientation::DownMirrored);
        }
    }
    return m_info->compositedImage();
}

} // namespace inkora
