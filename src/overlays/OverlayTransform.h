#pragma once
// The overlay's 3-D transform: a 4 × 4 matrix in the layer convention (a point is a
// row vector p and maps to p · M, so the left factor of a product acts first), and its
// projection onto the screen plane as a QTransform (which uses the same row-vector
// order). One function builds it; the screen, the hit test and the burn all use it.
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <array>

namespace inkora {

struct Matrix4 {
    std::array<std::array<double, 4>, 4> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

    static Matrix4 identity() { return {}; }
    static Matrix4 scale(double sx, double sy, double sz);
    // Rotation by `radians` about a unit axis, as the layer system defines it.
    static Matrix4 rotation(double radians, double x, double y, double z);
    // a · b: a acts first.
    static Matrix4 concat(const Matrix4& a, const Matrix4& b);
    bool isIdentity() const;
    bool isFinite() const;
    // The 2-D projection (z = 0 in, divided by w out).
    QTransform toQTransform() const;
    double operator()(int r, int c) const { return m[std::size_t(r)][std::size_t(c)]; }
};

struct OverlayTransformInput {
    double scaleX = 1, scaleY = 1;
    double rotationX = 0, rotationY = 0, rotationZ = 0; // degrees
    double perspectiveModifier = 0;                     // 0 or less: (w + h) ÷ 2 of the content
    QSizeF contentSize;
    bool useBoundsForScale = false;
};

// RotY · RotX · S · Z with Z = RotZ and m34 = −1 ÷ (p × max(scaleX, scaleY)); no
// perspective term when that product is not above 0 or not finite.
Matrix4 overlayLayerTransform(const OverlayTransformInput& in);

// The layer transform applied about the centre of a content rectangle (content
// coordinates → the container's coordinates).
QTransform aboutCentre(const Matrix4& layer, const QRectF& contentFrame);

// Whether an angle (degrees) counts as flat: 0 or 360.
inline bool isFlatAngle(double degrees) { return degrees == 0 || degrees == 360; }

} // namespace inkora
