/*
 * Runs the shape mode: drags and taps on the canvas become vector layers, each finished one
 * becomes a movable overlay, and all are burned or removed at the end. beginShape, moveShape and
 * finishShape build the layer in m_primaryShape, shown by m_drawingView; addShapeView then moves
 * its ownership into an overlay. Polygons stay open over several gestures in m_polygonPath until
 * cleanupPolygon closes them. Changes in the side panel reach the current overlay through
 * applyPropertiesToShape. A set m_shapeVC means that the mode is running, and m_closing blocks
 * input while the delayed end is pending.
 */
#include "shell/helpers/ShapeHelper.h"

#include "canvas/DrawGestureRecognizer.h"
#include "canvas/DrawableImageView.h"
#include "overlays/RotateScaleMoveView.h"
#include "overlays/ShapeViewController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/NavigationController.h"
#include "base/Analytics.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "ui/RootViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "ui/ImageScrollView.h"
#include "base/DeviceHardware.h"
#include "ui/Helpers.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHudExtension.h"
#include "ui/ScrollViewController.h"
#include "ui/UIToolbarWrapper.h"

#include <algorithm>
#include <cmath>

namespace inkora {

using platform::localized;
using platform::Path;

namespace {

constexpr qint64 kThemeImageTogglePanel = 23;

} // namespace

ShapeHelper::ShapeHelper(MainViewController* vc) : BaseHelper(vc) {}

// The pointers are guarded, so a view or gesture that was already deleted reads as null, and
// deleting null does nothing.
ShapeHelper::~ShapeHelper()
{
    delete m_drawingView.data();
    delete m_lineGesture.data();
    delete m_tapGesture.data();
}

RotateScaleMoveView* ShapeHelper::currentView() const
{
    return m_currentView;
}

DrawGestureRecognizer* ShapeHelper::lineGesture() const
{
    return m_lineGesture;
}

platform::TapGestureRecognizer* ShapeHelper::tapGesture() const
{
    return m_tapGesture;
}

DrawableImageView* ShapeHelper::canvas() const
{
    return vc() && vc()->drawHelper() ? vc()->drawHelper()->drawableImage() : nullptr;
}

// The divisor that turns panel widths into canvas widths: a border of 10 becomes 20 canvas units
// at scale 0.5 and so looks 10 wide on screen. It is the live zoom if the setting asks for that,
// else the fit scale. A zero, negative or non-finite value becomes 1, so that the division stays
// valid.
double ShapeHelper::scale() const
{
    double s = m_fitScale;
    if (settings().adjustBrushSizeWithZoom())
        if (ImageScrollView* scroll = imageScrollView())
            s = scroll->zoomScale();
    return s > 0 && std::isfinite(s) ? s : 1.0;
}

// --- entering -----------------------------------------------------------------------

void ShapeHelper::startShapes()
{
    const qint64 stored = settings().selectedShapeType();
    // An unknown stored type starts with the line.
    startWithShapeType(stored >= 0 && stored < kShapeTypeCount ? int(stored) : 0);
}

void ShapeHelper::startWithShapeType(int type)
{
    // The panel pointer is released only after the panel has been hidden, so this also refuses a
    // new start while the previous mode is still closing.
    if (m_shapeVC || !vc() || !canvas())
        return;
    if (type < 0 || type >= kShapeTypeCount)
        type = 0;
    ImageScrollView* scroll = imageScrollView();
    m_fitScale = scroll && scroll->fitScale() > 0 ? scroll->fitScale() : 1;
    m_closing = false;

    auto panel = platform::ViewController::create<ShapeViewController>();
    m_shapeVC = panel;
    if (RootViewController* root = vc()->rootViewController())
        panel->rootView = root->view();
    panel->setTitle(localized(QStringLiteral("Shapes")));
    panel->loadFromSettings(settings());
    m_shapeType = type;
    // Set after loadFromSettings, so that the requested type stands whatever the settings held.
    panel->setShapeType(type);
    QPointer<ShapeHelper> self(this);
    // Restyles only the overlay that was added or brought to the front last. With no overlay yet
    // nothing happens, and the next shape reads the panel when it is created.
    panel->shapeChangedBlock = [self](ShapeViewController&) {
        if (!self || !self->m_currentView)
            return;
        if (auto* content = dynamic_cast<ShapeLayerView*>(self->m_currentView->contentView()))
            self->applyPropertiesToShape(content->layer());
    };
    // Choosing another type completes an open polygon. m_shapeType still holds the old type at
    // this moment, as it is updated only by the next tap or drag, and this is how leaving the
    // polygon is noticed.
    panel->shapeSelectedBlock = [self](ShapeViewController& p) {
        if (self && self->m_shapeType == ShapePolygon && p.shapeType() != ShapePolygon)
            self->cleanupPolygon();
    };

    if (DrawHelper* draw = vc()->drawHelper())
        draw->enableDrawing(false);
    updateToolbarItems();
    // A bar item shows in one bar only: the panel gets its own toggle.
    panel->navigationItem().setLeftBarButtonItem(
        Helpers::barItemWithImage(GetThemeImage(kThemeImageTogglePanel), [self](platform::BarButtonItem&) {
            if (self)
                self->toggle();
        }));
    if (ToolHelper* tools = vc()->toolHelper()) {
        tools->setUndoEnabled(tools->undoEnabled());
        tools->setRedoEnabled(tools->redoEnabled());
    }
    // On phones the panel gets a Done button of its own; it only toggles the panel and doesn't end
    // the mode.
    if (DeviceHardware::isPhone())
        panel->navigationItem().setRightBarButtonItem(
            Helpers::barItemWithSystemItem(platform::BarButtonItem::SystemItem::Done, [self](platform::BarButtonItem&) {
                if (self)
                    self->toggle();
            }));

    DrawableImageView* target = canvas();
    m_lineGesture = new DrawGestureRecognizer([self](platform::GestureRecognizer& r) {
        if (self)
            self->lineGestureChanged(r);
    });
    m_tapGesture = new platform::TapGestureRecognizer([self](platform::GestureRecognizer& r) {
        if (self)
            self->tapGestureTapped(r);
    });
    platform::addGestureRecognizer(target, m_tapGesture);
    platform::addGestureRecognizer(target, m_lineGesture);
    // The drag waits until the tap has failed; otherwise one short touch could be taken by both
    // and make two shapes or two vertices.
    m_lineGesture->requireGestureRecognizerToFail(m_tapGesture);

    if (RootViewController* root = vc()->rootViewController())
        root->showSideViewController(panel, true);
}

void ShapeHelper::updateToolbarItems()
{
    QPointer<ShapeHelper> self(this);
    m_cancelItem = Helpers::barItemWithSystemItem(platform::BarButtonItem::SystemItem::Cancel,
                                                  [self](platform::BarButtonItem&) {
                                                      if (self)
                                                          self->shapeCancel();
                                                  });
    m_doneItem = Helpers::barItemWithSystemItem(platform::BarButtonItem::SystemItem::Done,
                                                [self](platform::BarButtonItem&) {
                                                    if (self)
                                                        self->shapeDone();
                                                });
    m_toggleItem = Helpers::barItemWithImage(GetThemeImage(kThemeImageTogglePanel), [self](platform::BarButtonItem&) {
        if (self)
            self->toggle();
    });
    if (ToolHelper* tools = vc()->toolHelper(); tools && tools->toolbar())
        tools->toolbar()->pushItems({Helpers::fixedSpaceWithWidth(10), m_cancelItem, Helpers::flexSpace(), m_doneItem,
                                     Helpers::flexSpace(), m_toggleItem},
                                    true);
}

void ShapeHelper::toggle()
{
    if (RootViewController* root = vc() ? vc()->rootViewController() : nullptr)
        root->toggleSideViewControllerAnimated(true);
}

// --- drawing --------------------------------------------------------------------------

void ShapeHelper::lineGestureChanged(platform::GestureRecognizer& r)
{
    DrawableImageView* target = canvas();
    if (!target || m_closing)
        return;
    const QPointF p = r.locationInView(target);
    switch (r.state()) {
    case platform::GestureRecognizer::State::Began:
        beginShape(p);
        break;
    case platform::GestureRecognizer::State::Changed:
        moveShape(p);
        break;
    // Every other state lands here, a cancelled gesture included, so a drag that has moved is
    // completed even when it is interrupted.
    default:
        finishShape();
        break;
    }
}

void ShapeHelper::tapGestureTapped(platform::GestureRecognizer& r)
{
    DrawableImageView* target = canvas();
    if (!target || r.state() != platform::GestureRecognizer::State::Ended)
        return;
    tapAt(r.locationInView(target));
}

// Imitates a drag by running the begin, move and finish steps at once, so tapped and dragged
// shapes take the same path.
void ShapeHelper::tapAt(const QPointF& p)
{
    DrawableImageView* target = canvas();
    if (!m_shapeVC || !target || m_closing)
        return;
    m_shapeType = m_shapeVC->shapeType();
    if (m_shapeType == ShapePolygon) {
        // Only the first tap begins a shape; later ones extend the open path. Taps at A, B and C
        // store A, A, B, C, because the first one both starts the path at A and adds a line to A.
        if (!m_polygonPath)
            beginShape(p);
        moveShape(p);
        finishShape();
        return;
    }
    const QRectF b = target->bounds();
    // The half side of the tapped shape is 5 % of width plus height: on a canvas of 1000 × 600
    // that is about 80, so the shape spans about 160 × 160 around the tap.
    const double d = (b.width() + b.height()) * double(0.05f);
    beginShape(QPointF(p.x() - d, p.y() - d));
    moveShape(QPointF(p.x() + d, p.y() + d));
    finishShape();
}

void ShapeHelper::beginShape(const QPointF& p)
{
    if (!m_shapeVC)
        return;
    m_lineStart = p;
    m_shapeType = m_shapeVC->shapeType();
    // Stays false until moveShape accepts a point; finishShape uses it to tell a real drag from a
    // mere press.
    m_moved = false;
    Analytics::logEvent(QStringLiteral("ToolTapped"),
                        QVariantMap{{QStringLiteral("Name"), QStringLiteral("Shape%1").arg(m_shapeType)}});
    switch (m_shapeType) {
    case ShapeLine:
        createStraightLineShape();
        break;
    case ShapeArrow:
        createArrowShape();
        break;
    case ShapePolygon:
        // A layer left from earlier vertices is kept, as a new one would lose the polygon drawn so
        // far.
        if (!m_primaryShape)
            createPrimaryShape();
        break;
    default:
        createPrimaryShape();
        break;
    }
    if (m_primaryShape)
        m_primaryShape->shapeStart = p;
}

void ShapeHelper::moveShape(const QPointF& p)
{
    if (!m_primaryShape || !m_shapeVC)
        return;
    // Checked before m_moved is set, so a gesture that delivers only invalid points counts as one
    // without movement.
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
        return;
    m_moved = true;
    CAShapeLayerWithType& layer = *m_primaryShape;
    // The end must be stored before the switch, since moveArrow reads start and end from the layer
    // and not from the helper.
    layer.shapeEnd = p;
    m_lineEnd = p;
    // Computed again on each move, so the stroke follows a zoom or panel width that changed since
    // the shape was begun.
    layer.lineWidth = m_shapeVC->borderWidth() / scale();
    if (m_subShape)
        m_subShape->lineWidth = m_shapeVC->fillWidth() / scale();
    switch (m_shapeType) {
    case ShapeLine:
        layer.path = ShapeGeometry::linePath(m_lineStart, m_lineEnd);
        if (m_subShape)
            m_subShape->path = layer.path;
        break;
    case ShapeCircle:
        layer.path = ShapeGeometry::circlePath(m_lineStart, m_lineEnd);
        break;
    case ShapeArrow:
        moveArrow(layer);
        break;
    case ShapeSquare:
        layer.path = ShapeGeometry::squarePath(m_lineStart, m_lineEnd);
        break;
    case ShapeTriangle:
        layer.path = ShapeGeometry::trianglePath(m_lineStart, m_lineEnd);
        break;
    case ShapePolygon: {
        Path path;
        if (m_polygonPath) {
            // Works on a copy: the segment to the pointer is only a preview, and adding it to
            // m_polygonPath would turn every pointer move into a vertex. finishShape adds the
            // final one.
            path = *m_polygonPath;
            path.addLineToPoint(m_lineEnd.x(), m_lineEnd.y());
        } else {
            path = ShapeGeometry::linePath(m_lineStart, m_lineEnd);
        }
        layer.path = path;
        break;
    }
    default:
        break;
    }
    if (m_drawingView)
        m_drawingView->refresh();
}

void ShapeHelper::finishShape()
{
    if (!m_primaryShape)
        return;
    if (!m_moved) {
        // A drag that ended without moving: no shape, and no polygon vertex.
        if (m_shapeType != ShapePolygon || !m_polygonPath)
            dropPrimaryShape();
        return;
    }
    m_moved = false;
    if (m_shapeType != ShapePolygon) {
        addShapeView();
        return;
    }
    // The first segment also supplies the starting vertex: a drag from (10, 10) to (50, 10) stores
    // two points, and a next drag that ends at (50, 40) adds just that one, wherever it began.
    if (!m_polygonPath) {
        m_polygonPath = Path();
        m_polygonPath->moveToPoint(m_lineStart.x(), m_lineStart.y());
    }
    m_polygonPath->addLineToPoint(m_lineEnd.x(), m_lineEnd.y());
    m_primaryShape->path = *m_polygonPath;
    if (m_drawingView)
        m_drawingView->refresh();
}

// Closes the open polygon back to its first vertex and turns it into an overlay. A polygon layer
// without any stored vertex is dropped instead.
void ShapeHelper::cleanupPolygon()
{
    if (!m_primaryShape || m_shapeType != ShapePolygon)
        return;
    if (!m_polygonPath) {
        dropPrimaryShape();
        return;
    }
    m_polygonPath->closeSubpath();
    m_primaryShape->path = *m_polygonPath;
    addShapeView();
    // Cleared so that the next polygon starts with a path of its own and not with these vertices.
    m_polygonPath.reset();
}

void ShapeHelper::dropPrimaryShape()
{
    m_primaryShape.reset();
    // m_subShape points to a sublayer owned by the layer just destroyed, so it must not survive
    // it.
    m_subShape = nullptr;
    m_polygonPath.reset();
    if (m_drawingView)
        m_drawingView->showLayer(nullptr);
    if (m_drawingView)
        m_drawingView->hide();
}

void ShapeHelper::addShapeView()
{
    DrawableImageView* target = canvas();
    if (!m_primaryShape || !target)
        return;
    const bool arrow = m_primaryShape->shapeType == ShapeArrow;
    const QRectF frame = ShapeGeometry::shapeFrame(*m_primaryShape, arrow);
    // A shape without extent (start = end, all vertices equal) becomes no overlay.
    const QRectF box = m_primaryShape->path.isEmpty() ? QRectF() : m_primaryShape->path.boundingBox();
    // Both sides must be 0 for a refusal: a horizontal line has a box of height 0 and still
    // passes.
    if (!ShapeGeometry::usableFrame(frame) || (box.width() <= 0 && box.height() <= 0)) {
        dropPrimaryShape();
        return;
    }
    auto* overlay = new RotateScaleMoveView;
    overlay->disableAutoCentering = true;
    overlay->setMinScale(double(0.1f));
    overlay->setMaxScale(5);
    overlay->setUiScale(1.0 / m_fitScale);
    overlay->disableTapRotation = true;
    // The overlay is a square of fixed size on screen: at a fit scale of 0.5 the UI scale is 2,
    // which gives a side of 240 on a phone and 260 elsewhere.
    const double side = (DeviceHardware::isPhone() ? 120 : 130) * overlay->uiScale();
    overlay->setBounds(QRectF(0, 0, side, side));
    overlay->addDefaultLongTapBlockInView(navigationView());

    auto* content = new ShapeLayerView;
    content->setGeometry(QRect(0, 0, int(std::lround(side)), int(std::lround(side))));
    // The plain pointer is taken before adoptLayer moves the ownership away; afterwards
    // m_primaryShape is null and the content view owns the layer.
    CAShapeLayerWithType* layer = m_primaryShape.get();
    content->adoptLayer(std::move(m_primaryShape));
    overlay->setContentView(content);
    // A set container marks the layer as finished: from now on restyling goes to the overlay and
    // no longer to the drawing view.
    layer->container = overlay;
    // Needs the overlay's bounds set above, because it centres the content frame inside them.
    offsetShape(*layer, overlay);
    content->refresh();
    target->addBurnableView(overlay);

    // The inner stroke now belongs to the overlay's layer; a kept pointer would let the next shape
    // change it.
    m_subShape = nullptr;
    if (m_drawingView) {
        m_drawingView->showLayer(nullptr);
        m_drawingView->hide();
    }
    m_currentView = overlay;
    QPointer<ShapeHelper> self(this);
    // Panel changes should apply to the overlay the user touched last, so whichever comes to the
    // front becomes the current one.
    overlay->broughtToFrontBlock = [self](RotateScaleMoveView& v) {
        if (self)
            self->m_currentView = &v;
    };
}

// --- ending ---------------------------------------------------------------------------

void ShapeHelper::shapeDone()
{
    finish(true);
}

void ShapeHelper::shapeCancel()
{
    // Tested before the question is asked, so that no prompt appears while the mode is already
    // ending.
    if (!m_shapeVC || m_closing)
        return;
    askBeforeDiscarding([this] { finish(false); });
}

void ShapeHelper::finish(bool burn)
{
    if (!m_shapeVC || m_closing)
        return;
    // Set at once, although the rest runs later, so that a second Done and further drags or taps
    // are ignored in between.
    m_closing = true;
    // Runs for Cancel too: the closed polygon becomes an overlay and is then removed along with
    // the others.
    cleanupPolygon();
    // A shape left half-drawn (a drag still under way) is dropped.
    dropPrimaryShape();
    // The chosen type is remembered after Cancel as well as after Done.
    settings().setSelectedShapeType(m_shapeVC->shapeType());
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true);
    QPointer<ShapeHelper> self(this);
    // As in the insert mode, the short delay lets the HUD show before the work starts. The helper
    // may be gone by then, so the HUD is hidden before that is checked.
    platform::Dispatch::mainAfter(0.1, [self, burn, hud] {
        if (hud)
            hud->hide(true);
        if (!self)
            return;
        DrawableImageView* target = self->canvas();
        for (platform::GestureRecognizer* r :
             {static_cast<platform::GestureRecognizer*>(self->m_lineGesture.data()),
              static_cast<platform::GestureRecognizer*>(self->m_tapGesture.data())})
            if (r) {
                platform::removeGestureRecognizer(target, r);
                r->deleteLater();
            }
        self->m_lineGesture = nullptr;
        self->m_tapGesture = nullptr;
        if (ToolHelper* tools = self->vc()->toolHelper(); tools && tools->toolbar())
            tools->toolbar()->popItemsAnimated(true);
        if (DrawHelper* draw = self->vc()->drawHelper())
            draw->enableDrawing(true);
        // Called after the panel has been hidden, or directly when there is no root controller.
        // m_closing falls only together with m_shapeVC, so no new start can slip in between.
        auto release = [self] {
            if (!self || !self->m_shapeVC)
                return;
            if (platform::NavigationController* nav = self->m_shapeVC->navigationController())
                nav->setViewControllers({});
            self->m_shapeVC.reset();
            self->m_closing = false;
        };
        if (RootViewController* root = self->vc()->rootViewController())
            root->hideSideViewControllerAnimated(true, release);
        else
            release();
        if (target) {
            if (burn)
                target->burnBurnableViews();
            else
                target->removeBurnableViews();
        }
        // The overlays are burned or removed by now, so a late panel change must find no current
        // view.
        self->m_currentView = nullptr;
    });
}

// --- the shape layer --------------------------------------------------------------------

void ShapeHelper::createPrimaryShape()
{
    // Read again now: the side panel that opened with the mode has narrowed the canvas.
    m_fitScale = currentFitScale(m_fitScale);
    m_primaryShape = std::make_unique<CAShapeLayerWithType>();
    m_subShape = nullptr;
    m_primaryShape->lineCap = platform::LineCap::Round;
    m_primaryShape->lineJoin = platform::LineJoin::Round;
    m_primaryShape->shapeType = m_shapeType;
    // m_primaryShape must already hold the new layer: this call compares against it to decide
    // whether the drawing view should show the layer.
    applyPropertiesToShape(m_primaryShape.get());
}

// Builds a line from two strokes on the same path: a lower one in the border colour and an upper
// one, a sublayer, in the fill colour. With border width 12 and fill width 8, a rim of 2 stays
// visible on either side.
void ShapeHelper::createStraightLineShape()
{
    createPrimaryShape();
    if (!m_primaryShape || !m_shapeVC)
        return;
    m_primaryShape->strokeColor = m_shapeVC->borderColor();
    m_primaryShape->fillColor.reset();
    auto inner = std::make_unique<CAShapeLayer>();
    inner->lineCap = platform::LineCap::Round;
    inner->lineJoin = platform::LineJoin::Round;
    m_subShape = m_primaryShape->addSublayer(std::move(inner));
    applyPropertiesToShape(m_subShape);
    // The outer layer's opacity already covers the whole line, inner stroke included.
    m_subShape->opacity = 1;
    // The glow is left to the outer layer too, so the line doesn't get a second one.
    m_subShape->shadowColor.reset();
    // Replaces the border colour that applyPropertiesToShape has just set, so it has to come after
    // that call.
    m_subShape->strokeColor = m_shapeVC->fillColor();
    m_subShape->fillColor.reset();
}

void ShapeHelper::createArrowShape()
{
    createPrimaryShape();
    if (!m_primaryShape)
        return;
    // Overrides the round caps and joins from createPrimaryShape, which keeps the arrow's corners
    // sharp.
    m_primaryShape->lineCap = platform::LineCap::Square;
    m_primaryShape->lineJoin = platform::LineJoin::Miter;
}

// Copies the panel's values to a layer in one of three situations: a new layer being drawn, the
// inner stroke of a line, or the layer of a finished overlay. The inner stroke is a plain
// CAShapeLayer, so the cast gives null and it gets the style values only.
void ShapeHelper::applyPropertiesToShape(CAShapeLayer* l)
{
    if (!l || !m_shapeVC)
        return;
    ShapeViewController& p = *m_shapeVC;
    auto* typed = dynamic_cast<CAShapeLayerWithType*>(l);
    // A layer being drawn shows on the canvas through the drawing view.
    if (typed && typed == m_primaryShape.get() && !typed->container) {
        if (!m_drawingView && canvas())
            m_drawingView = new ShapeLayerView(canvas());
        if (m_drawingView) {
            // The view lies over the canvas; without this it would catch the mouse events that the
            // canvas gestures need.
            m_drawingView->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_drawingView->showLayer(typed);
        }
    }
    const double s = scale();
    l->opacity = double(float(p.shapeOpacity()));
    l->strokeColor = p.borderColor();
    l->fillColor = p.fillColor();
    l->lineWidth = p.borderWidth() / s;
    // An amount of 0 removes the shadow colour, so a glow switched off in the panel also leaves a
    // shape that already had one.
    if (p.glowAmount() > 0)
        l->shadowColor = p.glowColor();
    else
        l->shadowColor.reset();
    l->shadowOffset = QSizeF(p.glowOffsetX(), p.glowOffsetY());
    l->shadowRadius = p.glowAmount();
    l->shadowOpacity = 0.8;
    // The sublayer of a line takes the fill width and fill colour, the reverse of its parent's
    // stroke.
    if (!l->sublayers().empty()) {
        CAShapeLayer& inner = *l->sublayers().front();
        inner.lineWidth = p.fillWidth() / s;
        inner.strokeColor = p.fillColor();
    }
    if (typed) {
        // Stored without dividing by the scale, because moveArrow hands the scale to arrowSizes
        // separately. Both must be current before the arrow is rebuilt below.
        typed->shapeFillWidth = p.fillWidth();
        typed->shapeBorderWidth = p.borderWidth();
        // Widths are part of an arrow's outline, so its path is made anew from start and end. That
        // path is in canvas coordinates again, and offsetShape must follow to bring it back into
        // the overlay's content.
        if (typed->shapeType == ShapeArrow && typed->container) {
            moveArrow(*typed);
            offsetShape(*typed, typed->container);
        }
        restyleView(*typed);
    }
}

void ShapeHelper::restyleView(CAShapeLayerWithType& layer)
{
    RotateScaleMoveView* v = layer.container;
    if (!v) {
        if (m_drawingView && &layer == m_primaryShape.get())
            m_drawingView->refresh();
        return;
    }
    // Arrows are left out because offsetShape has just fitted their bounds to the new outline.
    if (layer.shapeType != ShapeArrow) {
        // A wider stroke must not be cut off by the content's bounds: the bounds grow
        // about their centre, and the shape stays where it is. `have` is the content's
        // area in the layer's coordinates (the layer's origin lies at minus half its
        // bounds in the content).
        const QRectF need = ShapeGeometry::shapeFrame(layer, false);
        const QRectF have(-layer.originInSuperlayer(), layer.bounds.size());
        if (ShapeGeometry::usableFrame(need) && ShapeGeometry::usableFrame(have)) {
            // Growth is equal on both sides, so the larger overhang decides. If the content covers
            // 50 to 150 and the stroke needs 45 to 152, dx is 5: the width becomes 110, the
            // content then covers 55 to 165, and the path shifted by 10 needs 55 to 162. A
            // narrower stroke gives 0, so the bounds never shrink here.
            const double dx = std::max({0.0, have.left() - need.left(), need.right() - have.right()});
            const double dy = std::max({0.0, have.top() - need.top(), need.bottom() - have.bottom()});
            // The tiny threshold keeps rounding noise from enlarging the bounds again on every
            // panel change.
            if (dx > 1e-9 || dy > 1e-9) {
                // Half of the growth moves the origin, half the content inside it.
                const QTransform t = QTransform::fromTranslate(2 * dx, 2 * dy);
                layer.path = layer.path.transformed(t);
                if (!layer.sublayers().empty())
                    layer.sublayers().front()->path = layer.path;
                layer.bounds = QRectF(0, 0, have.width() + 2 * dx, have.height() + 2 * dy);
                const QRectF cf = v->contentFrame();
                // Widening the overlay's frame by the same dx and dy on each side keeps the
                // shape's size and place on the canvas.
                v->setContentFrame(cf.adjusted(-dx, -dy, dx, dy));
            }
        }
    }
    if (auto* content = dynamic_cast<ShapeLayerView*>(v->contentView()))
        content->refresh();
    // A new picture of the content (the overlay keeps one per zoom).
    v->setContentFrame(v->contentFrame());
    v->update();
}

void ShapeHelper::moveArrow(CAShapeLayerWithType& l)
{
    // Equal ends give no direction to point in, so the previous path is kept.
    if (l.shapeStart == l.shapeEnd)
        return;
    const auto sizes = ShapeGeometry::arrowSizes(l.shapeBorderWidth, l.shapeFillWidth, scale(), DeviceHardware::isIPad());
    l.path = ShapeGeometry::arrowPath(l.shapeStart, l.shapeEnd, sizes);
}

QRectF ShapeHelper::shapeFrame(const CAShapeLayerWithType& layer) const
{
    return ShapeGeometry::shapeFrame(layer, layer.shapeType == ShapeArrow);
}

// Moves a path from canvas coordinates into the overlay's content and places the overlay where the
// shape was drawn. A frame at (200, 100) of 80 × 40 shifts the path by (-160, -80), so it starts
// at (40, 20); the overlay's centre goes to (240, 120), and with bounds of 120 × 120 the content
// frame becomes (20, 40, 80, 40).
void ShapeHelper::offsetShape(CAShapeLayerWithType& l, RotateScaleMoveView* v)
{
    const QRectF f = shapeFrame(l);
    // An unusable frame leaves path, bounds and overlay untouched rather than spreading invalid
    // numbers into them.
    if (!ShapeGeometry::usableFrame(f))
        return;
    const double x = f.x(), y = f.y(), w = f.width(), h = f.height();
    const QTransform t = QTransform::fromTranslate(w / 2 - x, h / 2 - y);
    l.path = l.path.transformed(t);
    if (!l.sublayers().empty())
        l.sublayers().front()->path = l.path;
    l.bounds = QRectF(0, 0, w, h);
    // With the position at zero the layer's origin depends on its bounds alone, which the growth
    // step in restyleView relies on.
    l.position = QPointF();
    if (v) {
        v->setCenter(QPointF(x + w / 2, y + h / 2));
        const QRectF b = v->bounds();
        v->setContentFrame(QRectF((b.width() - w) / 2, (b.height() - h) / 2, w, h));
    }
}

} // namespace inkora
