#pragma once
// Rectangle, point and size rules of Core Graphics on Qt's value types.
//
// QRectF differs from a Core Graphics rectangle in a few places that matter to the
// drawing code: Core Graphics has a distinct "null" rectangle (the answer of an empty
// intersection), a union that keeps zero-sized rectangles (only the null rectangle is
// ignored), integral rounding that grows outwards, and the "valid rectangle" rule the
// pixel code uses before turning floating-point values into integers.
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <optional>

namespace inkora::platform {

// The largest value a coordinate or size may have before it is turned into an int.
inline constexpr double kMaxPixelCoordinate = 2147483646.0;

// A value that may safely be truncated to int: finite and within ±2147483646.
bool isIntegralSafe(double v);
// v truncated towards zero, or nullopt when it is NaN, infinite or beyond ±2147483646.
std::optional<int> checkedInt(double v);
// v truncated towards zero; `fallback` when checkedInt(v) would fail.
int truncatedInt(double v, int fallback = 0);

// The valid-rectangle rule: width and height above 0, no component above
// 2147483646, none infinite or NaN.
bool isValidRect(const QRectF& r);

// CGRectNull: the rectangle "nowhere" (infinite origin, zero size).
QRectF rectNull();
// CGRectInfinite.
QRectF rectInfinite();
// CGRectIsNull.
bool rectIsNull(const QRectF& r);
// CGRectIsEmpty: null, or zero width or height.
bool rectIsEmpty(const QRectF& r);
// CGRectIsInfinite.
bool rectIsInfinite(const QRectF& r);
// CGRectStandardize: non-negative width and height, same area.
QRectF rectStandardize(const QRectF& r);
// CGRectIntegral: origin rounded down, far edges rounded up (on the standardized
// rectangle); null stays null.
QRectF rectIntegral(const QRectF& r);
// CGRectUnion: the null rectangle is ignored, any other rectangle (a zero-sized one
// too, unlike QRectF::united) is included.
QRectF rectUnion(const QRectF& a, const QRectF& b);
// CGRectIntersection: rectNull() when the two do not meet.
QRectF rectIntersection(const QRectF& a, const QRectF& b);
// CGRectIntersectsRect.
bool rectIntersectsRect(const QRectF& a, const QRectF& b);
// CGRectContainsPoint: min edges inclusive, max edges exclusive.
bool rectContainsPoint(const QRectF& r, const QPointF& p);
// CGRectContainsRect.
bool rectContainsRect(const QRectF& outer, const QRectF& inner);
// CGRectInset: null when the result would have a negative width or height.
QRectF rectInset(const QRectF& r, double dx, double dy);
// CGRectOffset.
QRectF rectOffset(const QRectF& r, double dx, double dy);
// CGRectEqualToRect (both standardized; all null rectangles are equal).
bool rectEqualToRect(const QRectF& a, const QRectF& b);
// CGRectApplyAffineTransform: the bounding box of the transformed corners.
QRectF rectApplyAffineTransform(const QRectF& r, const QTransform& t);

inline double rectGetMinX(const QRectF& r) { return rectStandardize(r).left(); }
inline double rectGetMinY(const QRectF& r) { return rectStandardize(r).top(); }
inline double rectGetMaxX(const QRectF& r) { return rectStandardize(r).right(); }
inline double rectGetMaxY(const QRectF& r) { return rectStandardize(r).bottom(); }
inline double rectGetMidX(const QRectF& r) { return rectStandardize(r).center().x(); }
inline double rectGetMidY(const QRectF& r) { return rectStandardize(r).center().y(); }
inline double rectGetWidth(const QRectF& r) { return qAbs(r.width()); }
inline double rectGetHeight(const QRectF& r) { return qAbs(r.height()); }

// Affine transforms. QTransform uses the same convention as CGAffineTransform
// (a = m11, b = m12, c = m21, d = m22, tx = dx, ty = dy; x' = a x + c y + tx), and
// CGAffineTransformConcat(t1, t2) is t1 * t2 (t1 first).
QTransform affineTransformMake(double a, double b, double c, double d, double tx, double ty);
QTransform affineTransformMakeTranslation(double tx, double ty);
QTransform affineTransformMakeScale(double sx, double sy);
QTransform affineTransformMakeRotation(double radians);
// t then a translation/scale/rotation applied before it (CGAffineTransformTranslate etc.).
QTransform affineTransformTranslate(const QTransform& t, double tx, double ty);
QTransform affineTransformScale(const QTransform& t, double sx, double sy);
QTransform affineTransformRotate(const QTransform& t, double radians);

} // namespace inkora::platform
