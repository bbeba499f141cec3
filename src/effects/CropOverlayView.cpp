/*
 * Holds, edits and paints a crop rectangle. The pan and pinch recognisers call the gesture steps,
 * which work out a candidate from m_cropRect and offer it to setNewCroppedRect; an accepted one
 * goes through setCropRect to updatePath, which repaints and tells the changed block. Each step is
 * relative to the one before, so panBegan or pinchBegan comes first in a gesture. The aspect-ratio
 * functions stand apart from this state and share two tables with one index order.
 */
#include "effects/CropOverlayView.h"

#include "platform/foundation/Strings.h"
#include "platform/graphics/Geometry.h"
#include "platform/uikit/GestureRecognizer.h"
#include "base/DeviceHardware.h"
#include "ui/Helpers.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>

namespace inkora {

namespace {

// Height ÷ width of each index, as single-precision fractions widened.
const std::array<double, kAspectRatioCount>& percents()
{
    // Same order as kAspectRatioStrings, but the strings read width:height and these are height ÷
    // width: index 2 is "4:3" and 3 / 4 = 0.75. A 0 means no fixed ratio.
    static const std::array<double, kAspectRatioCount> table = {
        0.0,
        0.0,
        double(3.0f / 4.0f),
        double(4.0f / 3.0f),
        double(2.0f / 3.0f),
        double(3.0f / 2.0f),
        double(3.0f / 5.0f),
        double(5.0f / 3.0f),
        double(4.0f / 5.0f),
        double(5.0f / 4.0f),
        double(9.0f / 16.0f),
        double(16.0f / 9.0f),
        1.0,
    };
    return table;
}

const std::array<const char*, kAspectRatioCount> kAspectRatioStrings = {
    "Original", "Custom", "4:3", "3:4", "3:2", "2:3", "5:3", "3:5", "5:4", "4:5", "16:9", "9:16", "1:1",
};

bool validIndex(int index) { return index >= 0 && index < kAspectRatioCount; }

// Edge multipliers per handle, four per entry (left x, top y, right, bottom),
// entries in row-then-column order; the centre entry is never grabbed.
constexpr std::array<double, 36> kMultipliers = {
    1, 1, 0, 0, /* top-left */ 0, 1, 0, 0, /* top */ 0, 1, 1, 0, /* top-right */
    1, 0, 0, 0, /* left */ 0, 0, 0, 0, /* centre */ 0, 0, 1, 0, /* right */
    1, 0, 0, 1, /* bottom-left */ 0, 0, 0, 1, /* bottom */ 0, 0, 1, 1, /* bottom-right */
};

constexpr double kGrabSide = 80;
constexpr double kHandleRadius = 5;

// Only the upper side is bounded: a negative finite value passes, so a rectangle may start left of
// or above the overlay. NaN and infinities fail.
bool finiteAndSmall(double v) { return std::isfinite(v) && v <= platform::kMaxPixelCoordinate; }

} // namespace

QString GetAspectRatioString(int index)
{
    if (!validIndex(index))
        return QString();
    if (index == 0)
        return platform::localized(QStringLiteral("Original"));
    return QString::fromLatin1(kAspectRatioStrings[std::size_t(index)]);
}

int GetAspectRatioFromString(const QString& text)
{
    QHash<QString, int> lookup;
    // Counts down because a later insert replaces an equal key: should two strings ever match, the
    // lower index wins.
    for (int i = kAspectRatioCount - 1; i >= 0; --i)
        lookup.insert(GetAspectRatioString(i), i);
    return lookup.value(text, 0);
}

double GetAspectRatioPercent(int index)
{
    return validIndex(index) ? percents()[std::size_t(index)] : 0.0;
}

CropOverlayView::CropOverlayView(const QRectF& frame, QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    if (frame.isValid())
        setGeometry(frame.toRect());
    // Starts as the whole overlay. A later resize does not rescale it; resizeEvent only repaints
    // and reports.
    m_cropRect = QRectF(QPointF(0, 0), QSizeF(size()));

    // The recognisers can be moved to another view, so their callbacks hold a guarded pointer and
    // do nothing once this view is gone.
    QPointer<CropOverlayView> self(this);
    m_pinch = new platform::PinchGestureRecognizer([self](platform::GestureRecognizer& g) {
        if (!self)
            return;
        auto& pinch = static_cast<platform::PinchGestureRecognizer&>(g);
        if (g.state() == platform::GestureRecognizerState::Began)
            self->pinchBegan();
        else if (g.state() != platform::GestureRecognizerState::Possible)
            self->pinchChanged(pinch.scale(), pinch.velocity());
    });
    m_pan = new platform::PanGestureRecognizer([self](platform::GestureRecognizer& g) {
        if (!self)
            return;
        const QPointF location = g.locationInView(self);
        if (g.state() == platform::GestureRecognizerState::Began) {
            // A wheel pan has no press: it starts where it is.
            const auto& pan = static_cast<platform::PanGestureRecognizer&>(g);
            self->panBegan(!pan.isWheel() && self->m_pressLocation ? *self->m_pressLocation : location);
            self->m_pressLocation.reset();
            // Applies the travel between press and recognition at once: pressed at x = 100 and
            // recognised at x = 108, the first step is 8.
            self->panMoved(location);
        } else if (g.state() != platform::GestureRecognizerState::Possible) {
            self->panMoved(location);
        }
    });
    m_pan->maximumNumberOfTouches = 1;
    // The pan begins only once the pointer has travelled a little; the press point is
    // kept so that the rectangle follows the pointer from the press, not from there.
    m_pan->shouldReceiveTouch = [self](platform::GestureRecognizer& g, const platform::Touch& touch) {
        // Asked while the recogniser holds no touch yet, so a further finger does not replace the
        // press point.
        if (self && g.numberOfTouches() == 0)
            self->m_pressLocation = touch.locationInView(self);
        return true;
    };
    // A pinch and a pan never act together.
    m_pan->shouldRecognizeSimultaneously = [](platform::GestureRecognizer&, platform::GestureRecognizer&) {
        return false;
    };
    m_pinch->shouldRecognizeSimultaneously = m_pan->shouldRecognizeSimultaneously;
    platform::addGestureRecognizer(this, m_pinch);
    platform::addGestureRecognizer(this, m_pan);
}

CropOverlayView::~CropOverlayView() = default;

QRectF CropOverlayView::getCropRectForAspectRatioPercent(double ratio, const QRectF& rect)
{
    if (!(ratio > 0) || !std::isfinite(ratio))
        return rect;
    // Only the proportion counts here, as fitSize does the scaling: ratio 0.75 and height 400 give
    // 300 × 225, and 225 / 300 = 0.75.
    const QSizeF size(ratio * rect.height(), ratio * ratio * rect.height());
    // Catches a rectangle without positive height, and products that overflow or shrink to 0.
    if (!(size.width() > 0) || !(size.height() > 0) || !std::isfinite(size.width()) || !std::isfinite(size.height()))
        return rect;
    return Helpers::fitSize(size, rect, true);
}

QRectF CropOverlayView::getCropRectForAspectRatio(int index, const QRectF& rect)
{
    return getCropRectForAspectRatioPercent(GetAspectRatioPercent(index), rect);
}

void CropOverlayView::setCropRect(const QRectF& rect)
{
    // Stored before updatePath, which hands m_cropRect to the block. The aspect-ratio index is
    // left alone, unlike in setNewCroppedRect.
    m_cropRect = rect;
    updatePath();
}

bool CropOverlayView::setNewCroppedRect(const QRectF& r)
{
    // Written as a negated test so that NaN sides are refused too.
    if (!(r.width() > 0 && r.height() > 0))
        return false;
    if (!finiteAndSmall(r.x()) || !finiteAndSmall(r.y()) || !finiteAndSmall(r.width()) || !finiteAndSmall(r.height()))
        return false;
    if (r.width() < 1 || r.height() < 1)
        return false;
    // An overlay of 300 × 400 allows sides up to 800.
    const double limit = std::max(2.0 * width(), 2.0 * height());
    if (r.width() > limit || r.height() > limit)
        return false;
    if (!r.intersects(QRectF(QPointF(0, 0), QSizeF(size()))))
        return false;
    // Set before setCropRect so that the changed block already finds the index at "Custom".
    m_aspectRatio = 1;
    setCropRect(r);
    return true;
}

int CropOverlayView::handleIndexAtPoint(const QPointF& p) const
{
    const QRectF& r = m_cropRect;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            if (row == 1 && column == 1)
                continue;
            const QPointF handle(r.x() + column * 0.5 * r.width(), r.y() + row * 0.5 * r.height());
            const QRectF square(handle.x() - kGrabSide / 2, handle.y() - kGrabSide / 2, kGrabSide, kGrabSide);
            // On a small rectangle the squares overlap and the scan order decides: the centre of a
            // 40 × 40 rectangle lies 20 from each corner both ways, so pressing it grabs the
            // top-left handle. The answer is an offset into kMultipliers; the right handle (row 1,
            // column 2) gives 20.
            if (square.contains(p))
                return 4 * (row * 3 + column);
        }
    }
    return -1;
}

void CropOverlayView::panBegan(const QPointF& location)
{
    m_previousPan = location;
    // Chosen once per drag, so the same edges keep moving even when the pointer passes another
    // handle.
    m_panResizeIndex = handleIndexAtPoint(location);
}

void CropOverlayView::panMoved(const QPointF& location)
{
    m_aspectRatio = 1;
    const double dx = location.x() - m_previousPan.x();
    const double dy = location.y() - m_previousPan.y();
    QRectF next;
    const QRectF& r = m_cropRect;
    // −1 moves the whole rectangle; the upper test keeps the four reads below inside the table.
    if (m_panResizeIndex < 0 || m_panResizeIndex + 3 >= int(kMultipliers.size())) {
        next = r.translated(dx, dy);
    } else {
        const double* m = &kMultipliers[std::size_t(m_panResizeIndex)];
        // Moving a left or top edge changes origin and size by opposite amounts, so the far edge
        // stays put: the top-left handle dragged by (10, 5) gives x + 10, y + 5, width − 10,
        // height − 5.
        next = QRectF(r.x() + dx * m[0], r.y() + dy * m[1], r.width() - dx * m[0] + dx * m[2],
                      r.height() - dy * m[1] + dy * m[3]);
    }
    // Advances even if the rectangle is then refused, so a refused step is dropped and not added
    // to the next.
    m_previousPan = location;
    setNewCroppedRect(next);
}

void CropOverlayView::pinchBegan() { m_previousScale = 0; }

double CropOverlayView::maxPinchStep()
{
    return DeviceHardware::isIPad() ? 100.0 * 3.0 : 50.0 * 2.0;
}

void CropOverlayView::pinchChanged(double scale, double velocity)
{
    // 0 marks a pinch without a report so far; the first one only records its scale and resizes
    // nothing.
    if (m_previousScale == 0) {
        m_previousScale = scale;
        return;
    }
    // std::clamp would pass NaN on into the rectangle; infinite velocities are simply clamped.
    if (std::isnan(velocity))
        return;
    const bool pad = DeviceHardware::isIPad();
    const double limit = pad ? 100.0 : 50.0;
    // The step comes from the velocity, not the scale. Off the iPad, a velocity of 80 is clamped
    // to 50 and doubled, so each side moves out by 100 and the width grows by 200; a negative
    // velocity shrinks.
    const double step = std::clamp(velocity, -limit, limit) * (pad ? 3.0 : 2.0);
    m_previousScale = scale;
    setNewCroppedRect(m_cropRect.adjusted(-step, -step, step, step));
}

void CropOverlayView::updatePath()
{
    // Only schedules the repaint, so the block below runs before the painting.
    update();
    if (m_changed)
        m_changed(m_cropRect);
}

void CropOverlayView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updatePath();
}

void CropOverlayView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF& r = m_cropRect;
    const double W = width();
    const double H = height();
    // A rectangle with a zero side is still drawn, even where isValidRect turns it down.
    if (!platform::isValidRect(r) && !(r.width() == 0 || r.height() == 0))
        return; // nothing sensible to draw
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    const double mx = x + w / 2, my = y + h / 2;

    // The dimmed surround: four bands, each reaching one point past the bounds.
    QPainterPath dim;
    // When the rectangle reaches past the overlay, a band's corners swap; normalized() then leaves
    // that band outside the widget, where it shows nothing. With y = −20 the top band covers −20
    // to 0.
    dim.addRect(QRectF(QPointF(0, 0), QPointF(W + 1, y)).normalized());
    dim.addRect(QRectF(QPointF(x + w, y), QPointF(W + 1, y + h)).normalized());
    dim.addRect(QRectF(QPointF(0, y + h), QPointF(W, H + 1)).normalized());
    dim.addRect(QRectF(QPointF(0, y), QPointF(x, y + h)).normalized());
    p.fillPath(dim, QColor(0, 0, 0, int(std::lround(0.8 * 255))));

    QPainterPath outline;
    auto line = [&](double x1, double y1, double x2, double y2) {
        outline.moveTo(x1, y1);
        outline.lineTo(x2, y2);
    };
    line(x, y, x + w, y);
    line(x, my, x + w, my);
    line(x, y + h, x + w, y + h);
    line(x, y, x, y + h);
    line(mx, y, mx, y + h);
    line(x + w, y, x + w, y + h);
    const QPointF handles[] = {{x, y},         {mx, y},     {x + w, y},     {x, my},
                               {x + w, my},    {x, y + h},  {mx, y + h},    {x + w, y + h}};
    for (const QPointF& c : handles) {
        outline.moveTo(c.x() + kHandleRadius, c.y());
        outline.addEllipse(c, kHandleRadius, kHandleRadius);
    }
    QPen white(Qt::white, 4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    QPen black(Qt::black, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    // White first, then the narrower black on top: 4 against 2 leaves a white rim of 1 on either
    // side, visible on dark and light pictures.
    p.strokePath(outline, white);
    p.strokePath(outline, black);
}

} // namespace inkora
