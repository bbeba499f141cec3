/*
 * Keeps a shared drawing the same on all peers of a session: local strokes and edits become
 * messages, and messages from the peer in control are replayed on the local canvas. Outgoing data
 * starts at the tool observer or the did... calls, passes shouldSendCommands and ends in send,
 * which keeps moves ahead of whatever follows them. Incoming data goes through handleMessage,
 * authorize and apply to a handler that checks it before touching the canvas. A replay borrows one
 * of the canvas's own tools, marks it automated and must end in finishAutomationForDrawTool, which
 * gives the user's tool back. For a whole new drawing the sender also tracks which peers have yet
 * to answer, with a HUD and a deadline. Work put off to a later main-queue turn holds a weak
 * m_alive, so that it does nothing once the helper is gone.
 */
#include "shell/helpers/DrawPeerHelper.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "base/ColorValues.h"
#include "base/SelectedColor.h"
#include "color/ColorPickerScrollView.h"
#include "peer/DrawPeerDocument.h"
#include "peer/MultiPeerHelper.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/ImageIO.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "tools/BaseDrawTool.h"
#include "tools/BlurDrawTool.h"
#include "tools/CalligraphyStrokeDrawTool.h"
#include "tools/CloneStampDrawTool.h"
#include "tools/EraserDrawTool.h"
#include "tools/FillDrawTool.h"
#include "tools/PenDrawTool.h"
#include "tools/RecolorDrawTool.h"
#include "tools/SmudgeDrawTool.h"
#include "tools/SoftDrawTool.h"
#include "tools/SprayDrawTool.h"
#include "base/DeviceHardware.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHud.h"

#include <QCoreApplication>

#include <atomic>

namespace inkora {

using namespace DrawPeerProtocol;
using ColorValues::colorWithRGBAHex;
using ColorValues::rgbaHex;

namespace {

// One count for the whole program, shared by all helpers and atomic, so it can be raised and read
// without a lock.
std::atomic<int> g_dropped{0};

// Zero stands for "no colour" in a message; the replay turns a zero tint or glow back into an
// unset one.
std::uint32_t rgbaOf(const SelectedColor& c) { return c.rgbColor() ? rgbaHex(*c.rgbColor()) : 0; }
std::uint32_t rgbaOf(const std::optional<platform::Color>& c) { return c ? rgbaHex(*c) : 0; }

int maxSide() { return DrawPeerDocument::maxSide(); }

// A missing or null image becomes an empty payload, which is how an absent layer travels in a new
// drawing.
QByteArray jp2(const platform::ImagePtr& image)
{
    return image && !image->isNull() ? MutableUIImage::convertToJPEG2000(*image, 1.0) : QByteArray();
}

// Without a canvas session, received merges and edits go to the canvas directly.
struct CanvasOnly : DrawPeerHelperDelegate {
    void drawPeerHelperNewInfoAvailable(DrawPeerHelper&, const std::shared_ptr<DrawingInfo>&) override {}
};
DrawPeerHelperDelegate& sessionOf(DrawPeerHelperDelegate* d)
{
    // One object can serve all helpers because it holds no state; the helper to act on is passed
    // with each call.
    static CanvasOnly fallback;
    return d ? *d : fallback;
}

} // namespace

// --- the delegate's fallbacks ---

void DrawPeerHelperDelegate::drawPeerHelperMergeToForeground(DrawPeerHelper& helper)
{
    if (auto* canvas = helper.drawableImage())
        canvas->flattenToForeground();
}

void DrawPeerHelperDelegate::drawPeerHelperMergeToBackground(DrawPeerHelper& helper)
{
    if (auto* canvas = helper.drawableImage())
        canvas->flattenToBackground();
}

// The values arrive already checked by handleCropped; here they go on to the canvas with maxSide
// in both directions as the limit for the result.
void DrawPeerHelperDelegate::drawPeerHelperEdit(DrawPeerHelper& helper, bool flipH, bool flipV, double degrees,
                                                const QRectF& crop, const QSizeF& resize)
{
    if (auto* canvas = helper.drawableImage())
        canvas->flip(flipH, flipV, degrees, crop, QSizeF(1, 1), QSizeF(maxSide(), maxSide()), resize);
}

// The tools hold their observer weakly; this one lives as long as the helper.
class DrawPeerHelper::ToolObserver : public DrawToolActionDelegate {
public:
    explicit ToolObserver(DrawPeerHelper* owner) : m_owner(owner) {}
    void drawToolBeginAtPoint(BaseDrawTool& t, QPointF p) override { m_owner->drawToolBeginAtPoint(t, p); }
    void drawToolMoved(BaseDrawTool& t, QPointF p) override { m_owner->drawToolMoved(t, p); }
    void drawToolMoveEnded(BaseDrawTool& t) override { m_owner->drawToolMoveEnded(t); }
    void drawToolTapped(BaseDrawTool& t, QPointF p) override { m_owner->drawToolTapped(t, p); }

private:
    // A plain pointer is enough as long as the helper takes this observer off the tools before it
    // goes, which its destructor does.
    DrawPeerHelper* m_owner;
};

// Registers one block per kind of session event and keeps each in a member, because the destructor
// needs the same pointers to remove them. Without an interface nothing is registered, and the
// sending calls do nothing since shouldSendCommands is then false.
DrawPeerHelper::DrawPeerHelper(std::shared_ptr<MultiPeerInterface> peerInterface, MainViewController* vc)
    : m_interface(std::move(peerInterface))
    , m_vc(vc)
    , m_toolObserver(std::make_shared<ToolObserver>(this))
{
    if (!m_interface)
        return;
    m_messageBlock = std::make_shared<MultiPeerInterface::MessageBlock>(
        [this](MultiPeerInterface&, const MultiPeerPeerPtr& from, std::uint32_t type, std::uint32_t length,
               const char* bytes) { return handleMessage(from, type, length, bytes); });
    m_interface->addPeerMessageBlock(m_messageBlock);
    std::weak_ptr<bool> alive = m_alive;
    m_disconnectedBlock = std::make_shared<MultiPeerInterface::PeerBlock>(
        [this, alive](MultiPeerInterface&, const MultiPeerPeerPtr& peer) {
            // Handled a turn later on the main queue, so the peer lists are not changed in the
            // middle of the interface's own notification.
            platform::Dispatch::main([this, alive, peer] {
                if (alive.lock())
                    peerDisconnected(peer);
            });
            return false;
        });
    m_interface->addPeerDisconnectedBlock(m_disconnectedBlock);
    m_sessionStartedBlock = std::make_shared<MultiPeerInterface::SessionBlock>([this, alive](MultiPeerInterface&) {
        if (alive.lock())
            createPeerButton();
        return false;
    });
    m_interface->addSessionStartedBlock(m_sessionStartedBlock);
    m_sessionEndedBlock = std::make_shared<MultiPeerInterface::SessionBlock>([this, alive](MultiPeerInterface&) {
        if (alive.lock()) {
            // Only a session that started can end: one that never did (cancelled, or
            // failed with its own message) adds no second message.
            const bool started = m_sessionRunning;
            cleanup();
            if (started)
                PopupManager::sharedInstance().showMessage(platform::localized(QStringLiteral("Text_SessionEnded")));
        }
        return false;
    });
    m_interface->addSessionEndedBlock(m_sessionEndedBlock);
    m_inControlBlock = std::make_shared<MultiPeerInterface::InControlBlock>(
        [this, alive](MultiPeerInterface& iface, const MultiPeerPeerPtr& peer, bool wasInControl) {
            if (!alive.lock())
                return false;
            // A stroke of the peer that lost control ends before the screen changes hands.
            endReplayUnlessFrom(peer);
            handlePeerInControl(iface.isInControl(), wasInControl);
            // The state itself is set in a later main-queue turn; look after it.
            platform::Dispatch::main([this, alive, &iface, peer] {
                if (!alive.lock())
                    return;
                // Only when this device is the new holder are all tools released from automation;
                // otherwise a replay may be about to start.
                const auto me = iface.peer();
                if (peer && me && peer->isEqual(me.get()))
                    clearAutomation();
            });
            return false;
        });
    m_interface->addPeerInControlBlock(m_inControlBlock);
    m_wantsControlBlock = std::make_shared<MultiPeerInterface::PeerBlock>(
        [this, alive](MultiPeerInterface&, const MultiPeerPeerPtr& peer) {
            if (alive.lock())
                handlePeerWantsControl(peer);
            return false;
        });
    m_interface->addPeerWantsControlBlock(m_wantsControlBlock);
}

DrawPeerHelper::~DrawPeerHelper()
{
    *m_alive = false;
    // The blocks are removed before cleanup, so no session event can reach the helper while it is
    // being taken down.
    if (m_interface) {
        m_interface->removePeerMessageBlock(m_messageBlock);
        m_interface->removePeerDisconnectedBlock(m_disconnectedBlock);
        m_interface->removeSessionStartedBlock(m_sessionStartedBlock);
        m_interface->removeSessionEndedBlock(m_sessionEndedBlock);
        m_interface->removePeerInControlBlock(m_inControlBlock);
        m_interface->removePeerWantsControlBlock(m_wantsControlBlock);
    }
    cleanup();
    if (m_canvas)
        for (const auto& tool : m_canvas->allDrawTools())
            if (tool && tool->drawDelegate() == m_toolObserver)
                tool->setDrawDelegate({});
}

std::shared_ptr<DrawToolActionDelegate> DrawPeerHelper::toolObserver() const
{
    return m_toolObserver;
}

DrawableImageView* DrawPeerHelper::drawableImage() const
{
    return m_canvas;
}

void DrawPeerHelper::setDrawableImage(DrawableImageView* canvas)
{
    // The remembered replay tools belong to the old canvas and must not be set on the new one.
    // Passing the same canvas again leaves a running replay alone.
    if (m_canvas != canvas) {
        m_currentDrawTool.reset();
        m_restoreCurrentDrawTool.reset();
    }
    m_canvas = canvas;
    if (!canvas)
        return;
    for (const auto& tool : canvas->allDrawTools())
        if (tool)
            tool->setDrawDelegate(m_toolObserver);
}

// This is also what stops echoes: a device replaying someone else's strokes is not in control, so
// the reports its tools make during the replay are not sent back.
bool DrawPeerHelper::shouldSendCommands() const
{
    return m_interface && m_interface->isInControl() && m_interface->connectedPeerCount() > 0;
}

void DrawPeerHelper::send(std::uint32_t type, const QByteArray& payload)
{
    if (!m_interface)
        return;
    // Waiting moves leave before any other message. For a stroke with two points still pending,
    // the peers get those points and then the end; the other way round they would finish the
    // stroke short and ignore the late points.
    if (type != kToolMove)
        flushMoves();
    if (isStreamType(type))
        m_interface->sendStreamWithType(type, std::uint32_t(payload.size()), payload.constData());
    else
        m_interface->sendType(type, std::uint32_t(payload.size()), payload.constData());
}

// Moves wait for the next send slot (the transport sends at most 45 a second) and
// go out together as one message of several records.
void DrawPeerHelper::flushMoves()
{
    if (m_pendingMoves.empty() || !m_interface)
        return;
    // Encoded and cleared before sending, so a point is not sent twice. The flush timer may find
    // the list already emptied by send and then returns above.
    const QByteArray payload = encodeMoves(m_pendingMoves);
    m_pendingMoves.clear();
    m_interface->sendType(kToolMove, std::uint32_t(payload.size()), payload.constData());
}

// --- strokes: sending ---

void DrawPeerHelper::drawToolBeginAtPoint(BaseDrawTool& tool, QPointF point)
{
    if (shouldSendCommands())
        sendDrawToolStartedPacket(tool, point, false);
}

// A tap is one start message with the tap flag and has no end message; the receiver completes it
// at once.
void DrawPeerHelper::drawToolTapped(BaseDrawTool& tool, QPointF point)
{
    if (shouldSendCommands())
        sendDrawToolStartedPacket(tool, point, true);
}

void DrawPeerHelper::drawToolMoved(BaseDrawTool&, QPointF point)
{
    if (!shouldSendCommands())
        return;
    // Points are collected and one timer covers them all, at 1/45 second, about 22 milliseconds,
    // after the first. The scheduled flag is cleared when the timer runs, not when send flushes
    // early, so there is at most one timer at a time.
    m_pendingMoves.push_back(point);
    if (m_moveFlushScheduled)
        return;
    m_moveFlushScheduled = true;
    std::weak_ptr<bool> alive = m_alive;
    platform::Dispatch::mainAfter(1.0 / 45.0, [this, alive] {
        if (!alive.lock())
            return;
        m_moveFlushScheduled = false;
        flushMoves();
    });
}

void DrawPeerHelper::drawToolMoveEnded(BaseDrawTool&)
{
    if (shouldSendCommands())
        send(kToolEnd);
}

// Describes a stroke so that a peer can repeat it: the tool by its position in the tool list, its
// width and blend mode from the tool, and most other values from the user's settings. Both sides
// must therefore hold the same tools in the same order. An unlisted tool, or one of a class not
// handled below, gives no record and no start is sent; the moves and end that follow find no
// replay on the other side and have no effect.
std::optional<ToolStart> DrawPeerHelper::toolStartRecord(BaseDrawTool& tool, QPointF point, bool tap) const
{
    if (!m_canvas)
        return std::nullopt;
    const auto& tools = m_canvas->allDrawTools();
    int index = -1;
    for (int i = 0; i < int(tools.size()); ++i)
        if (tools[std::size_t(i)].get() == &tool)
            index = i;
    if (index < 0)
        return std::nullopt;
    const UserSettings& s = UserSettings::sharedInstance();
    ToolStart r;
    r.toolIndex = std::uint32_t(index);
    r.x = float(point.x());
    r.y = float(point.y());
    r.width = float(tool.adjustedWidth());
    r.blendMode = tool.blendMode();
    r.flags = std::uint8_t((tap ? kFlagTap : 0) | (tool.colorImage() ? kFlagPattern : 0));
    const auto colour = [&r](const SelectedColor& c) {
        r.colorIndex = std::int32_t(c.selectedIndex());
        r.colorRGBA = rgbaOf(c);
    };
    // The first match wins: several tools derive from others.
    if (dynamic_cast<EraserDrawTool*>(&tool)) {
        r.opacity = s.eraserOpacity();
        r.softness = s.eraserSoftness();
    } else if (dynamic_cast<SmudgeDrawTool*>(&tool)) {
        r.softness = s.smudgeSoftness();
    } else if (dynamic_cast<BlurDrawTool*>(&tool)) {
        // The tolerance field serves three tools: it carries the blur intensity here, and the
        // tolerance for fill and recolour below. The receiver hands the one value to all three
        // setters.
        r.tolerance = s.blurIntensity();
    } else if (auto* clone = dynamic_cast<CloneStampDrawTool*>(&tool)) {
        r.opacity = s.cloneStampOpacity();
        r.softness = s.cloneStampSoftness();
        r.cloneX = float(clone->clonePoint().x());
        r.cloneY = float(clone->clonePoint().y());
        // Only the lowest bit of the mode travels, as a flag; a mode of 3 arrives as 1 and a mode
        // of 2 as 0.
        if (clone->cloneStampMode() & 1)
            r.flags |= kFlagCloneStampMode;
    } else if (dynamic_cast<FillDrawTool*>(&tool)) {
        colour(s.fillColor());
        r.opacity = s.fillOpacity();
        r.tolerance = s.fillTolerance();
        r.tintRGBA = rgbaOf(s.fillTintColor().rgbColor());
        if (s.fillColorReplace())
            r.flags |= kFlagColorReplace;
    } else if (dynamic_cast<ChalkDrawTool*>(&tool)) {
        colour(s.chalkColor());
        r.opacity = s.chalkOpacity();
        r.tintRGBA = rgbaOf(s.chalkTintColor().rgbColor());
    } else if (dynamic_cast<RecolorDrawTool*>(&tool)) {
        colour(s.recolorColor());
        r.tolerance = s.recolorToolTolerance();
    } else if (auto* spray = dynamic_cast<SprayDrawTool*>(&tool)) {
        colour(s.sprayColor());
        r.opacity = s.sprayOpacity();
        r.tintRGBA = rgbaOf(s.sprayTintColor().rgbColor());
        r.softness = float(spray->softness());
    } else if (dynamic_cast<SoftDrawTool*>(&tool)) {
        colour(s.softColor());
        r.softness = s.softSoftness();
    } else if (auto* cal = dynamic_cast<CalligraphyStrokeDrawTool*>(&tool)) {
        colour(s.calligraphyColor());
        r.opacity = s.calligraphyOpacity();
        r.glowAmount = s.calligraphyGlowAmount();
        r.glowRGBA = rgbaOf(s.calligraphyGlowColor().rgbColor());
        r.tintRGBA = rgbaOf(s.calligraphyTintColor().rgbColor());
        if (s.calligraphySmoothEdge())
            r.flags |= kFlagSmoothEdge;
        if (cal->calligraphyMode())
            r.flags |= kFlagCalligraphyMode;
    } else if (auto* pen = dynamic_cast<PenDrawTool*>(&tool)) {
        colour(s.brushColor());
        r.opacity = s.brushOpacity();
        r.glowAmount = s.brushGlowAmount();
        r.glowRGBA = rgbaOf(s.brushGlowColor().rgbColor());
        r.tintRGBA = rgbaOf(s.brushTintColor().rgbColor());
        if (s.brushSmoothEdge())
            r.flags |= kFlagSmoothEdge;
        if (pen->calligraphyMode())
            r.flags |= kFlagCalligraphyMode;
    } else {
        return std::nullopt;
    }
    return r;
}

void DrawPeerHelper::sendDrawToolStartedPacket(BaseDrawTool& tool, QPointF point, bool tap)
{
    // Built before the pattern is considered, so a tool that cannot be described does not cause an
    // image to be sent either.
    const auto record = toolStartRecord(tool, point, tap);
    if (!record)
        return;
    // The pattern image goes first, once per image object.
    if (tool.colorImage() && tool.colorImage() != m_tempImage) {
        // The comparison is by image object, not by content. The start record holds just a pattern
        // flag, and the receiver takes the image it got last, hence the order.
        m_tempImage = tool.colorImage();
        send(kPatternImage, jp2(m_tempImage));
    }
    send(kToolStart, encodeToolStart(*record));
}

// --- strokes: replaying ---

void DrawPeerHelper::handleDrawToolStartedPacket(const char* bytes, std::uint32_t length)
{
    // Everything that can refuse the message comes before the first change to the canvas, so a bad
    // start leaves the current tool as it was. After that the steps are: end an older replay,
    // remember the user's tool, install and configure the named one, then begin or tap.
    Fault fault = Fault::None;
    const auto r = decodeToolStart(bytes, length, &fault);
    if (!r)
        return drop(faultName(fault), kToolStart);
    if (!m_canvas)
        return;
    const auto& tools = m_canvas->allDrawTools();
    // The index comes from the peer, so it is checked against this canvas's list, whose slots may
    // also be empty.
    if (r->toolIndex >= tools.size() || !tools[r->toolIndex])
        return drop("tool index outside the tool list", kToolStart);
    // The finite test is needed on its own: NaN is neither below 0 nor above the limit and would
    // pass the other two.
    if (!std::isfinite(r->width) || r->width < 0 || r->width > maxSide())
        return drop("width out of range", kToolStart);
    // A start before the last one's end ends that replay first, so that no tool
    // stays automated.
    if (m_currentDrawTool)
        finishAutomationForDrawTool();

    // Taken after the older replay has been ended; earlier it would remember that replay's tool
    // instead of the user's own.
    m_restoreCurrentDrawTool = m_canvas->currentDrawToolPtr();
    const auto tool = tools[r->toolIndex];
    m_canvas->setCurrentDrawTool(tool);
    m_currentDrawTool = tool;
    // Set before the values are changed and the stroke begins, so the tool counts as automated for
    // the whole replay, until finishAutomationForDrawTool clears it.
    tool->setIsAutomated(true);

    const bool isFill = tool == std::static_pointer_cast<BaseDrawTool>(m_canvas->fillDrawTool());
    const bool isPen = tool == std::static_pointer_cast<BaseDrawTool>(m_canvas->penDrawTool());
    if (r->flags & kFlagPattern) {
        // Without a pattern at hand the tool keeps the colour it has.
        if (m_tempImage) {
            tool->setColor(platform::Color::pattern(m_tempImage));
            tool->setColorImage(m_tempImage);
            tool->setColorSize(QSizeF(m_tempImage->pixelWidth(), m_tempImage->pixelHeight()));
        }
    } else if (r->colorIndex != -1) {
        // Index 0 carries its colour in the message, while other indexes are looked up by number
        // on this side. Index -1 is handled above by leaving the tool's colour alone.
        SelectedColor choice(r->colorIndex == 0 ? std::optional(colorWithRGBAHex(r->colorRGBA)) : std::nullopt,
                             r->colorIndex, QString());
        QSizeF size;
        platform::Color c = ColorPickerScrollView::getSelectedColor(choice, !isFill, &size);
        // A fully transparent result on the fill or pen tool stays transparent; applying the
        // stroke's opacity, say 0.8, would turn it into a visible colour.
        if (!(c.alpha() == 0 && (isFill || isPen)))
            c = c.withAlphaComponent(r->opacity);
        tool->setColor(c);
        tool->setColorImage(nullptr);
        tool->setColorSize(size);
    }
    tool->setTintColor(r->tintRGBA ? std::optional(colorWithRGBAHex(r->tintRGBA)) : std::nullopt);
    tool->setWidth(r->width);
    tool->setOpacity(r->opacity);
    tool->setBlendMode(r->blendMode);
    if (auto* stroke = dynamic_cast<StrokeDrawTool*>(tool.get())) {
        stroke->setGlowAmount(r->glowAmount);
        stroke->setGlowColor(r->glowRGBA ? std::optional(colorWithRGBAHex(r->glowRGBA)) : std::nullopt);
        stroke->setSmoothEdge(r->flags & kFlagSmoothEdge);
    }
    // These setters are called whatever the tool's class, so no value from an earlier stroke
    // lingers in it. Only the glow, edge, calligraphy and clone point settings need a cast.
    tool->setSoftness(r->softness);
    tool->setFillTolerance(r->tolerance);
    tool->setColorReplace(r->flags & kFlagColorReplace);
    tool->setRecolorTolerance(r->tolerance);
    tool->setBlurIntensity(r->tolerance);
    if (auto* clone = dynamic_cast<CloneStampDrawTool*>(tool.get())) {
        clone->setClonePoint(QPointF(r->cloneX, r->cloneY));
        clone->setIsDrawing(true);
    }
    tool->setCloneStampMode((r->flags & kFlagCloneStampMode) ? 1 : 0);
    if (auto* stroke = dynamic_cast<StrokeDrawTool*>(tool.get()))
        stroke->setCalligraphyMode(r->flags & kFlagCalligraphyMode);

    const QPointF point(r->x, r->y);
    if (r->flags & kFlagTap) {
        tool->tapped(point);
        // No end message follows a tap, so the user's tool is given back here. That also leaves no
        // current tool, by which apply knows there is no open replay to assign to a sender.
        finishAutomationForDrawTool();
    } else {
        tool->beginAtPoint(point, false);
    }
}

void DrawPeerHelper::handleDrawToolMovedPacket(const char* bytes, std::uint32_t length)
{
    Fault fault = Fault::None;
    const auto moves = decodeMoves(bytes, length, &fault);
    // A fault is logged and counted, but the points that were decoded are still replayed. Without
    // a running replay, for example after a refused start, they are ignored.
    if (fault != Fault::None)
        drop(faultName(fault), kToolMove);
    if (!m_currentDrawTool)
        return;
    for (const QPointF& p : moves)
        m_currentDrawTool->moved(p);
}

void DrawPeerHelper::handleDrawToolEndedPacket()
{
    if (m_currentDrawTool)
        m_currentDrawTool->moveEnded();
    finishAutomationForDrawTool();
}

// Ends the borrowing of a tool: automation off, sender forgotten, the user's tool set on the
// canvas again. It can be called with no replay running, since each step checks its pointer or
// merely resets it. It does not finish the stroke itself; handleDrawToolEndedPacket does that
// first.
void DrawPeerHelper::finishAutomationForDrawTool()
{
    m_replayFrom.reset();
    if (m_currentDrawTool)
        m_currentDrawTool->setIsAutomated(false);
    m_currentDrawTool.reset();
    if (m_canvas && m_restoreCurrentDrawTool)
        m_canvas->setCurrentDrawTool(m_restoreCurrentDrawTool);
    m_restoreCurrentDrawTool.reset();
}

void DrawPeerHelper::clearAutomation()
{
    // The current replay goes first so that the user's tool returns; the loop then clears the mark
    // on any other tool, which would otherwise stay automated for a user now in control.
    finishAutomationForDrawTool();
    if (m_canvas)
        for (const auto& tool : m_canvas->allDrawTools())
            if (tool)
                tool->setIsAutomated(false);
}

void DrawPeerHelper::handleNewTempImagePacket(const char* bytes, std::uint32_t length)
{
    // A failed decode leaves no pattern rather than the previous one, so a later pattern stroke
    // does not use the wrong picture.
    m_tempImage = DrawPeerDocument::decodeImage(bytes, length);
    if (!m_tempImage)
        drop("pattern image not decodable or too large", kPatternImage);
}

// --- layers, documents, edits: sending ---

// Tools tell of their strokes on the main queue, a turn later: an edit made right
// after a stroke (an undo at once after the release) waits behind those reports, so
// that peers see the stroke before the edit, as it happened here.
void DrawPeerHelper::sendAfterStrokeReports(std::uint32_t type, const QByteArray& payload)
{
    // The payload is captured by value and already encoded, so the message shows the state at the
    // time of the edit. Control was checked by the caller; losing it during this one turn does not
    // hold the message back.
    std::weak_ptr<bool> alive = m_alive;
    platform::Dispatch::main([this, alive, type, payload] {
        if (alive.lock())
            send(type, payload);
    });
}

// This and the calls below are made after the local edit has happened. They test for control
// first, so that outside a session no image is encoded for nothing.
void DrawPeerHelper::didUndo()
{
    if (shouldSendCommands())
        sendAfterStrokeReports(kUndo);
}
void DrawPeerHelper::didRedo()
{
    if (shouldSendCommands())
        sendAfterStrokeReports(kRedo);
}
void DrawPeerHelper::didMergeToForeground()
{
    if (shouldSendCommands())
        sendAfterStrokeReports(kMergeToForeground);
}
void DrawPeerHelper::didMergeToBackground()
{
    if (shouldSendCommands())
        sendAfterStrokeReports(kMergeToBackground);
}
void DrawPeerHelper::didChangeForeground(const platform::ImagePtr& image)
{
    if (shouldSendCommands())
        sendAfterStrokeReports(kForegroundImage, jp2(image));
}
void DrawPeerHelper::didChangeBackground(const platform::ImagePtr& image)
{
    if (shouldSendCommands())
        sendAfterStrokeReports(kBackgroundImage, jp2(image));
}
void DrawPeerHelper::didChangeForegroundRect(const QRectF& rect, const platform::ImagePtr& image)
{
    // The rectangle is written ahead of the encoded image, and the receiver demands that the image
    // has exactly the rectangle's size.
    if (shouldSendCommands())
        sendAfterStrokeReports(kForegroundRect, encodeRect(rect, jp2(image)));
}
void DrawPeerHelper::didSwapForegroundAndBackground()
{
    if (shouldSendCommands())
        sendAfterStrokeReports(kSwapLayers);
}
void DrawPeerHelper::didMaskToForeground()
{
    if (shouldSendCommands())
        sendAfterStrokeReports(kMaskToForeground);
}
void DrawPeerHelper::didChangeBackgroundOnTopTo(bool onTop)
{
    if (shouldSendCommands())
        sendAfterStrokeReports(kBackgroundOnTop, encodeBackgroundOnTop(onTop));
}
void DrawPeerHelper::flipped(bool horizontal, bool vertical, double degrees, const QRectF& cropped,
                             const QSizeF& resized)
{
    if (!shouldSendCommands())
        return;
    Edit e;
    e.degrees = float(degrees);
    e.crop = cropped;
    e.resize = resized;
    e.flipHorizontal = horizontal;
    e.flipVertical = vertical;
    sendAfterStrokeReports(kEdit, encodeEdit(e));
}

QByteArray DrawPeerHelper::newDrawingPayload(const DrawingInfo& info)
{
    NewDrawingHeader h;
    h.width = info.width();
    h.height = info.height();
    const auto fg = info.foreground();
    const auto bg = info.background();
    // The foreground's length is used when it is there and not zero, otherwise the background's,
    // otherwise 0. With no foreground and a background of 4000 bytes the header says 4000.
    h.layerLength = fg && fg->length() ? fg->length() : (bg ? bg->length() : 0);
    return encodeNewDrawing(h, jp2(fg), jp2(bg));
}

double DrawPeerHelper::answerDeadline(qsizetype payloadBytes)
{
    // Streams move at a fixed pace; a busy peer may take twice that.
    const double bytesPerSecond = MultiPeerHelper::kStreamChunk / MultiPeerHelper::kStreamChunkInterval;
    // A payload that needs 10 seconds at the stream's pace gets the grace time plus 2 * 10 = 20
    // seconds. A negative size counts as 0 and leaves just the grace time.
    return kAnswerGraceSeconds + 2.0 * double(std::max<qsizetype>(payloadBytes, 0)) / bytesPerSecond;
}

// The order matters here. The peer list and count are set before the HUD, whose text is made from
// them; the HUD is remembered before its text is updated; and the drawing is sent before the
// deadline is worked out, because sending is what sets m_uploadBytes.
void DrawPeerHelper::newInfoPicked(const std::shared_ptr<DrawingInfo>& info)
{
    if (!info || !m_interface)
        return;
    m_pendingPeers = m_interface->connectedPeers();
    m_uploadPeerCount = int(m_pendingPeers.size());
    m_pendingPeerCount = m_uploadPeerCount;
    // The HUD's cancel lets this user go on while the peers still load the drawing.
    std::weak_ptr<bool> alive = m_alive;
    QImage cancel;
    if (const auto image = GetThemeImage(48))
        cancel = image->uprightQImage();
    m_interface->showHUDWithText(progressText(), false, QCoreApplication::instance(),
                                 [this, alive] {
                                     if (alive.lock())
                                         stopShowingUpload();
                                 },
                                 cancel);
    m_uploadHud = m_interface->hud();
    setPendingPeerCount(m_uploadPeerCount);
    notifyPeersOfNewDrawingInfo(info);
    // Each upload has its own number, so the timer of an earlier one finds a different m_upload
    // and leaves the peers of the newer one alone.
    const int upload = ++m_upload;
    platform::Dispatch::mainAfter(answerDeadline(m_uploadBytes), [this, alive, upload] {
        if (alive.lock())
            dropSilentPeers(upload);
    });
}

void DrawPeerHelper::notifyPeersOfNewDrawingInfo(const std::shared_ptr<DrawingInfo>& info)
{
    if (!info)
        return;
    const QByteArray payload = newDrawingPayload(*info);
    m_uploadBytes = payload.size();
    send(kNewDrawing, payload);
}

bool DrawPeerHelper::uploadHudIsCurrent() const
{
    // Compared by identity, since the interface shows one HUD at a time and others, such as the
    // one for downloads, may have taken its place.
    return m_interface && m_interface->hud() == m_uploadHud.data();
}

// Hides the progress only. The list of waiting peers and the deadline stay, so a peer that never
// answers is still dealt with by dropSilentPeers.
void DrawPeerHelper::stopShowingUpload()
{
    if (uploadHudIsCurrent())
        m_interface->hideHUD();
    m_uploadHud.clear();
}

void DrawPeerHelper::dropSilentPeers(int upload)
{
    if (upload != m_upload || m_pendingPeers.empty() || !m_interface)
        return;
    // The list is emptied before any peer is removed. The disconnection that a removal brings then
    // finds no pending entry in peerDisconnected and does not lower the count a second time.
    const std::vector<MultiPeerPeerPtr> silent = std::move(m_pendingPeers);
    m_pendingPeers.clear();
    QStringList names;
    for (const auto& p : silent)
        names << p->displayName();
    INKORA_LOG(QStringLiteral("no answer to the new drawing from %1").arg(names.join(QStringLiteral(", "))));
    setPendingPeerCount(m_pendingPeerCount - int(silent.size()));
    if (uploadHudIsCurrent())
        m_interface->hideHUD();
    // Only the host can take a peer out of the session; a guest in control stops waiting.
    const bool host = m_interface->isHost();
    if (host)
        for (const auto& p : silent)
            m_interface->removePeer(p);
    PopupManager::sharedInstance().showMessage(
        platform::localized(host ? QStringLiteral("Text_PeerRemovedNoAnswer") : QStringLiteral("Text_PeerNoAnswer"))
            .replace(QStringLiteral("%@"), names.join(QStringLiteral(", "))));
}

QString DrawPeerHelper::progressText() const
{
    const int connected = m_interface ? m_interface->connectedPeerCount() : 0;
    // The first number is the peers that are done: with 3 connected and 2 still pending the text
    // ends in "(1 / 3)". Without an interface both numbers start from 0.
    return platform::localized(QStringLiteral("Uploading"))
        + QStringLiteral(" (%1 / %2)").arg(connected - m_pendingPeerCount).arg(connected);
}

void DrawPeerHelper::setPendingPeerCount(int count)
{
    m_pendingPeerCount = count;
    // Another HUD shown since (or none, once this one was cancelled) keeps its text.
    if (uploadHudIsCurrent())
        m_interface->setHUDText(progressText());
}

void DrawPeerHelper::handleNewImageReceived(const MultiPeerPeerPtr& peer)
{
    std::weak_ptr<bool> alive = m_alive;
    platform::Dispatch::main([this, alive, peer] {
        if (!alive.lock())
            return;
        // apply has already taken the peer off the pending list, so authorize refuses a second
        // answer from it and each peer lowers the count once.
        setPendingPeerCount(m_pendingPeerCount - 1);
        if (m_pendingPeerCount <= 0 && uploadHudIsCurrent())
            m_interface->hideHUD();
    });
}

void DrawPeerHelper::peerDisconnected(const MultiPeerPeerPtr& peer)
{
    // Peers are matched with isEqual, not by pointer, and the result says whether the peer was
    // still on the list.
    const auto match = [&](std::vector<MultiPeerPeerPtr>& list) {
        for (auto it = list.begin(); it != list.end(); ++it)
            if ((*it)->isEqual(peer.get())) {
                list.erase(it);
                return true;
            }
        return false;
    };
    // Open questions and refusals of the departed peer are forgotten, so if it joins again its
    // first request is asked about at once.
    std::erase_if(m_askingPeers, [&](const auto& a) { return a.first->isEqual(peer.get()); });
    std::erase_if(m_refusedPeers, [&](const Refused& r) { return r.peer->isEqual(peer.get()); });
    // A stroke cut short by its peer's departure ends where it got to.
    if (m_replayFrom && m_replayFrom->isEqual(peer.get()))
        endReplayUnlessFrom(nullptr);
    // A peer that had already answered is no longer pending; lowering the count for it would make
    // the progress run ahead.
    if (!match(m_pendingPeers))
        return;
    setPendingPeerCount(m_pendingPeerCount - 1);
    if ((m_pendingPeerCount <= 0 || !m_interface || m_interface->connectedPeerCount() == 0) && uploadHudIsCurrent())
        m_interface->hideHUD();
}

// --- layers, documents, edits: receiving ---

platform::ImagePtr DrawPeerHelper::decodeLayer(const char* bytes, std::uint32_t length, int width, int height) const
{
    return DrawPeerDocument::decodeImage(bytes, length, QSize(width, height));
}

void DrawPeerHelper::handleChangeLayer(const char* bytes, std::uint32_t length, bool foreground)
{
    const std::uint32_t type = foreground ? kForegroundImage : kBackgroundImage;
    if (!m_canvas || !m_canvas->info())
        return;
    const auto& info = m_canvas->info();
    // The size expected is that of the current drawing, as a layer of another size would not fit
    // the one beside it.
    auto image = decodeLayer(bytes, length, int(info->width()), int(info->height()));
    if (!image)
        return drop("layer image not of the drawing's size", type);
    if (foreground)
        m_canvas->setForegroundImage(image);
    else
        m_canvas->setBackgroundImage(image);
}

void DrawPeerHelper::handleForegroundRectChange(const char* bytes, std::uint32_t length)
{
    Fault fault = Fault::None;
    const auto rect = decodeRect(bytes, length, &fault);
    if (!rect)
        return drop(faultName(fault), kForegroundRect);
    if (!m_canvas || !m_canvas->info())
        return;
    const auto& info = m_canvas->info();
    const QRectF bounds(0, 0, info->width(), info->height());
    const QRectF r = *rect;
    // The width and height must be whole numbers because they are turned into the expected image
    // size below; 10.5 would be cut to 10 and no longer match the rectangle.
    if (!bounds.contains(r) || r.width() != std::floor(r.width()) || r.height() != std::floor(r.height()))
        return drop("rectangle outside the drawing", kForegroundRect);
    // The image starts right after the fixed header. The subtraction relies on decodeRect having
    // refused anything shorter than that header, as the length is unsigned and would wrap around.
    auto image = decodeLayer(bytes + kRectHeaderSize, length - kRectHeaderSize, int(r.width()), int(r.height()));
    if (!image)
        return drop("rectangle image not of the rectangle's size", kForegroundRect);
    m_canvas->drawImage(image, r, 17, true);
}

void DrawPeerHelper::handleBackgroundOnTop(const char* bytes, std::uint32_t length)
{
    const auto onTop = decodeBackgroundOnTop(bytes, length);
    if (!onTop)
        return drop("short payload", kBackgroundOnTop);
    if (m_canvas)
        m_canvas->setBackgroundOnTop(*onTop);
}

void DrawPeerHelper::handleCropped(const char* bytes, std::uint32_t length)
{
    Fault fault = Fault::None;
    const auto e = decodeEdit(bytes, length, &fault);
    if (!e)
        return drop(faultName(fault), kEdit);
    if (!m_canvas || !m_canvas->info())
        return;
    const auto& info = m_canvas->info();
    const QRectF bounds(0, 0, info->width(), info->height());
    if (platform::isValidRect(e->crop) && !bounds.contains(e->crop))
        return drop("crop rectangle outside the drawing", kEdit);
    // A size of 0 by 0 means no resizing and skips the test. Otherwise both sides must lie between
    // 1 and maxSide, so 0 by 500 is refused.
    if (e->resize != QSizeF(0, 0)
        && (e->resize.width() < 1 || e->resize.height() < 1 || e->resize.width() > maxSide()
            || e->resize.height() > maxSide()))
        return drop("size out of range", kEdit);
    if (std::abs(e->degrees) > 1e6f)
        return drop("rotation out of range", kEdit);
    // Goes through the canvas session when there is one, else through the fallback that edits the
    // canvas directly.
    sessionOf(m_delegate).drawPeerHelperEdit(*this, e->flipHorizontal, e->flipVertical, e->degrees, e->crop,
                                             e->resize);
}

std::shared_ptr<DrawingInfo> DrawPeerHelper::parseNewDrawing(const QByteArray& payload)
{
    // In memory: the canvas session writes it beside the working file and moves it
    // over, after keeping the current drawing.
    return DrawPeerDocument::parseNewDrawing(payload);
}

void DrawPeerHelper::receivedInfo(const std::shared_ptr<DrawingInfo>& info)
{
    // Without a delegate a received drawing is not installed, because the fallback session has
    // nothing to install it with.
    if (m_delegate && info)
        m_delegate->drawPeerHelperNewInfoAvailable(*this, info);
}

void DrawPeerHelper::handleNewImagePacket(const char* bytes, std::uint32_t length, const MultiPeerPeerPtr& peer)
{
    if (length < kNewDrawingHeaderSize)
        return drop("short payload", kNewDrawing);
    if (m_interface)
        m_interface->showHUDWithText(platform::localized(QStringLiteral("Downloading")));
    // Parsing happens in a later turn, when the caller's buffer may no longer exist, so the bytes
    // are copied and the copy moved into the task.
    QByteArray copy(bytes, qsizetype(length));
    std::weak_ptr<bool> alive = m_alive;
    platform::Dispatch::main([this, alive, copy = std::move(copy), peer] {
        if (alive.lock())
            parseNewImagePacket(copy, peer);
    });
}

void DrawPeerHelper::parseNewImagePacket(const QByteArray& payload, const MultiPeerPeerPtr& peer)
{
    // Three steps in fixed order: hand the drawing over, answer the sender, and one turn later set
    // the control state and hide the download HUD. The answer goes to the sender alone, whose
    // authorize accepts it while this peer is on its pending list.
    auto info = parseNewDrawing(payload);
    if (!info)
        drop("malformed new drawing", kNewDrawing);
    else
        receivedInfo(info);
    // Answered also when refused, so that the sender's progress ends.
    if (m_interface && peer)
        m_interface->sendType(kDrawingReceived, 0, nullptr, {peer});
    std::weak_ptr<bool> alive = m_alive;
    platform::Dispatch::main([this, alive] {
        if (!alive.lock() || !m_interface)
            return;
        // The installed drawing is a new canvas: it takes the control state too.
        if (m_sessionRunning)
            handlePeerInControl(m_interface->isInControl(), m_interface->isInControl());
        m_interface->hideHUD();
    });
}

// --- dispatch ---

void DrawPeerHelper::drop(const char* why, std::uint32_t type)
{
    // A dropped message is counted and logged with its type in hexadecimal and nothing more; the
    // session goes on.
    ++g_dropped;
    INKORA_LOG(QStringLiteral("drawing message 0x%1 dropped: %2").arg(type, 0, 16).arg(QLatin1String(why)));
}

int DrawPeerHelper::droppedFrameCount() { return g_dropped; }
void DrawPeerHelper::resetDroppedFrameCount() { g_dropped = 0; }

bool DrawPeerHelper::authorize(const MultiPeerPeerPtr& from, std::uint32_t type) const
{
    if (!m_interface || !from)
        return false;
    // Answers to a new drawing come from peers that are not in control, so they are judged by the
    // pending list instead. An answer nobody waits for, or a repeated one, is refused.
    if (type == kDrawingReceived) {
        for (const auto& p : m_pendingPeers)
            if (p->isEqual(from.get()))
                return true;
        return false;
    }
    // Only the peer in control draws, and never this device's own messages.
    const auto me = m_interface->peer();
    const auto holder = m_interface->peerInControl();
    // With no holder at all, nothing is accepted.
    return holder && holder->isEqual(from.get()) && !(me && holder->isEqual(me.get()));
}

// The result says whether the message was dealt with here. Drawing messages give true even when
// refused; chat gives false, since the button merely hops and the text itself is not used, and so
// do types unknown to this helper.
bool DrawPeerHelper::handleMessage(const MultiPeerPeerPtr& from, std::uint32_t type, std::uint32_t length,
                                   const char* bytes)
{
    if (type == kMultiPeerChat) {
        handleTextMessage();
        return false;
    }
    if (!isDrawingType(type))
        return false;
    // A missing buffer must not come with a length, or the decoders would read from a null
    // pointer.
    if (!bytes)
        length = 0;
    // Anyone else's is dropped at once: nothing waits behind it.
    if (!authorize(from, type)) {
        drop("sender not allowed", type);
        return true;
    }
    apply(from, type, length, bytes);
    return true;
}

void DrawPeerHelper::endReplayUnlessFrom(const MultiPeerPeerPtr& holder)
{
    // Passing null ends any replay with a known sender, as peerDisconnected does. The stroke is
    // closed the same way as by an end message, so what was drawn so far is finished properly
    // instead of being left open.
    if (!m_currentDrawTool || !m_replayFrom || (holder && m_replayFrom->isEqual(holder.get())))
        return;
    handleDrawToolEndedPacket();
}

// Expects a sender that authorize has accepted, and does not check again. Handlers check their own
// payload, and canvas calls are skipped while there is no canvas.
void DrawPeerHelper::apply(const MultiPeerPeerPtr& from, std::uint32_t type, std::uint32_t length,
                           const char* bytes)
{
    if (type == kDrawingReceived) {
        for (auto it = m_pendingPeers.begin(); it != m_pendingPeers.end(); ++it)
            if ((*it)->isEqual(from.get())) {
                // Erasing ends the loop at once because the iterator is no longer valid. The count
                // follows in handleNewImageReceived, a turn later.
                m_pendingPeers.erase(it);
                break;
            }
        handleNewImageReceived(from);
        return;
    }
    switch (type) {
    case kNewDrawing: handleNewImagePacket(bytes, length, from); break;
    case kToolStart:
        handleDrawToolStartedPacket(bytes, length);
        // Set after the handler, since ending an older replay inside it clears m_replayFrom. A tap
        // has finished by now and leaves no tool, so no sender is remembered for it.
        if (m_currentDrawTool)
            m_replayFrom = from;
        break;
    case kToolMove: handleDrawToolMovedPacket(bytes, length); break;
    case kToolEnd: handleDrawToolEndedPacket(); break;
    case kPatternImage: handleNewTempImagePacket(bytes, length); break;
    case kUndo:
        if (m_canvas)
            m_canvas->undo();
        break;
    case kRedo:
        if (m_canvas)
            m_canvas->redo();
        break;
    case kMergeToForeground:
        // Merges go through the session so that it can take part; the plain canvas operations
        // around them, such as undo and swapping layers, act on the canvas directly.
        sessionOf(m_delegate).drawPeerHelperMergeToForeground(*this);
        break;
    case kMergeToBackground:
        sessionOf(m_delegate).drawPeerHelperMergeToBackground(*this);
        break;
    case kForegroundImage: handleChangeLayer(bytes, length, true); break;
    case kBackgroundImage: handleChangeLayer(bytes, length, false); break;
    case kForegroundRect: handleForegroundRectChange(bytes, length); break;
    case kSwapLayers:
        if (m_canvas)
            m_canvas->swapForegroundAndBackground();
        break;
    case kMaskToForeground:
        if (m_canvas)
            m_canvas->maskToForeground();
        break;
    case kBackgroundOnTop: handleBackgroundOnTop(bytes, length); break;
    case kEdit: handleCropped(bytes, length); break;
    default: break;
    }
}

} // namespace inkora
