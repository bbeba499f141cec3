#pragma once
#include "overlays/CAShapeLayerWithType.h"
#include "platform/uikit/BarButtonItem.h"
#include "shell/BaseHelper.h"

#include <QPointer>

#include <memory>
#include <optional>

namespace inkora {

class DrawableImageView;
class DrawGestureRecognizer;
class RotateScaleMoveView;
class ShapeViewController;
namespace platform {
class GestureRecognizer;
class TapGestureRecognizer;
} // namespace platform

// The shape mode: lines, circles, arrows, squares, triangles and polygons drawn with
// a drag or a tap, each a movable overlay once finished, styled from the shape panel
// in the side panel and burned into the foreground as one undo step on Done.
class ShapeHelper : public BaseHelper {
    Q_OBJECT
public:
    using BarItem = platform::BarButtonItem::Ptr;

    explicit ShapeHelper(MainViewController* vc);
    ~ShapeHelper() override;

    // Enters the mode with the type stored under "SelectedShapeType".
    void startShapes();
    void startWithShapeType(int type);
    void updateToolbarItems();
    void toggle();

    void lineGestureChanged(platform::GestureRecognizer& recognizer);
    void tapGestureTapped(platform::GestureRecognizer& recognizer);
    // A tap at a canvas point (what the tap recogniser does once it has ended).
    void tapAt(const QPointF& p);
    void beginShape(const QPointF& p);
    void moveShape(const QPointF& p);
    void finishShape();
    void addShapeView();
    void cleanupPolygon();
    void shapeDone();
    void shapeCancel();
    void finish(bool burn);

    // --- the shape layer's operations ---
    void createPrimaryShape();
    void createStraightLineShape();
    void createArrowShape();
    void applyPropertiesToShape(CAShapeLayer* layer);
    void moveArrow(CAShapeLayerWithType& layer);
    QRectF shapeFrame(const CAShapeLayerWithType& layer) const;
    void offsetShape(CAShapeLayerWithType& layer, RotateScaleMoveView* view);
    // The width scale: the zoom with "AdjustBrushSizeWithZoom", else the fit zoom.
    double scale() const;

    // --- state ---
    bool isRunning() const { return bool(m_shapeVC); }
    ShapeViewController* shapeVC() const { return m_shapeVC.get(); }
    int shapeType() const { return m_shapeType; }
    QPointF lineStart() const { return m_lineStart; }
    QPointF lineEnd() const { return m_lineEnd; }
    CAShapeLayerWithType* primaryShape() const { return m_primaryShape.get(); }
    CAShapeLayer* subShape() const { return m_subShape; }
    const std::optional<platform::Path>& polygonPath() const { return m_polygonPath; }
    double fitScale() const { return m_fitScale; }
    RotateScaleMoveView* currentView() const;
    DrawGestureRecognizer* lineGesture() const;
    platform::TapGestureRecognizer* tapGesture() const;
    BarItem cancelItem() const { return m_cancelItem; }
    BarItem doneItem() const { return m_doneItem; }
    BarItem toggleItem() const { return m_toggleItem; }
    // The canvas view that shows the shape being drawn.
    ShapeLayerView* drawingView() const { return m_drawingView; }

private:
    DrawableImageView* canvas() const;
    void dropPrimaryShape();
    void restyleView(CAShapeLayerWithType& layer);

    std::shared_ptr<ShapeViewController> m_shapeVC;
    QPointer<DrawGestureRecognizer> m_lineGesture;
    QPointer<platform::TapGestureRecognizer> m_tapGesture;
    QPointF m_lineStart, m_lineEnd;
    int m_shapeType = 0;
    std::unique_ptr<CAShapeLayerWithType> m_primaryShape;
    CAShapeLayer* m_subShape = nullptr;
    std::optional<platform::Path> m_polygonPath;
    double m_fitScale = 1;
    QPointer<RotateScaleMoveView> m_currentView;
    QPointer<ShapeLayerView> m_drawingView;
    // Whether the shape being drawn has moved since it began.
    bool m_moved = false;
    bool m_closing = false;
    BarItem m_cancelItem, m_doneItem, m_toggleItem;
};

} // namespace inkora
