#pragma once
// CropOverlayView: the crop rectangle the image editor lays over the fitted
// picture. A dimmed surround, an outline with centre lines and eight round
// handles; a drag moves the rectangle or, from a handle, one or two of its
// edges; a pinch grows or shrinks it on every side. It also carries the
// aspect-ratio index the editor's ratio list sets. Everything is in the
// overlay's own coordinates; the editor turns the rectangle into pixels.
//
// The thirteen aspect ratios (index: display string, height ÷ width):
// 0 "Original" (the whole rectangle), 1 "Custom" (free), then 4:3, 3:4, 3:2,
// 2:3, 5:3, 3:5, 5:4, 4:5, 16:9, 9:16 and 1:1, held in single precision.
#include "platform/uikit/GestureRecognizer.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace inkora {

inline constexpr int kAspectRatioCount = 13;

// The display string of an aspect-ratio index ("Original" localized, the others
// as they stand); an index outside 0–12 gives an empty string.
QString GetAspectRatioString(int index);
// The index whose display string equals the text; an unknown text gives 0.
int GetAspectRatioFromString(const QString& text);
// The index's height ÷ width (0 for "Original" and "Custom"); an index outside
// 0–12 gives 0, the whole rectangle.
double GetAspectRatioPercent(int index);

class CropOverlayView : public QWidget {
    Q_OBJECT
public:
    using CropRectChangedBlock = std::function<void(const QRectF& rect)>;

    explicit CropOverlayView(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
    ~CropOverlayView() override;

    // The largest rectangle of the ratio (height ÷ width) centred in `rect`, origin
    // and sides truncated; the rectangle itself for ratio 0 (or anything not
    // above 0 or not finite).
    static QRectF getCropRectForAspectRatioPercent(double ratio, const QRectF& rect);
    static QRectF getCropRectForAspectRatio(int index, const QRectF& rect);

    int aspectRatio() const { return m_aspectRatio; }
    void setAspectRatio(int index) { m_aspectRatio = index; }

    QRectF cropRect() const { return m_cropRect; }
    // Stores any rectangle, unchecked, and redraws.
    void setCropRect(const QRectF& rect);
    // The gestures' setter: takes the rectangle only when its values are finite and
    // at most 2147483646, its sides at least 1 and at most twice the overlay's
    // longer side, and it overlaps the overlay; then the index becomes "Custom".
    // Answers whether it was taken.
    bool setNewCroppedRect(const QRectF& rect);

    CropRectChangedBlock cropRectChangedBlock() const { return m_changed; }
    void setCropRectChangedBlock(CropRectChangedBlock block) { m_changed = std::move(block); }

    // The recognisers; the editor moves them to its whole view.
    platform::PanGestureRecognizer* panGesture() const { return m_pan; }
    platform::PinchGestureRecognizer* scaleGesture() const { return m_pinch; }

    // --- the gesture steps (locations in the overlay's coordinates) ---
    void panBegan(const QPointF& location);
    void panMoved(const QPointF& location);
    void pinchBegan();
    void pinchChanged(double scale, double velocity);
    // The grabbed handle as 4 × (row × 3 + column), −1 for moving the rectangle.
    int panResizeIndex() const { return m_panResizeIndex; }
    // The handle grabbed at the point (the first whose 80 × 80 square holds it).
    int handleIndexAtPoint(const QPointF& point) const;
    // The most one pinch report widens a side by (points).
    static double maxPinchStep();

    // Redraws and tells the changed block.
    void updatePath();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_aspectRatio = 0;
    QRectF m_cropRect;
    CropRectChangedBlock m_changed;
    QPointer<platform::PanGestureRecognizer> m_pan;
    QPointer<platform::PinchGestureRecognizer> m_pinch;
    double m_previousScale = 0;
    QPointF m_previousPan;
    std::optional<QPointF> m_pressLocation;
    int m_panResizeIndex = -1;
};

} // namespace inkora
