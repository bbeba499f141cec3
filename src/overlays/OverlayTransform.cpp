/*
 * Builds the matrix that scales, tilts and turns an overlay's content, then flattens it to a plane
 * transform that keeps the perspective. overlayLayerTransform() works about the origin, so its
 * result goes through aboutCentre() to be placed in a container. The functions share no state.
 */
#include "overlays/OverlayTransform.h"

#include <algorithm>
#include <cmath>

namespace inkora {

namespace {
constexpr double kDegreesToRadians = 0.017453292519943295;
}

Matrix4 Matrix4::scale(double sx, double sy, double sz)
{
    Matrix4 r;
    r.m[0][0] = sx;
    r.m[1][1] = sy;
    r.m[2][2] = sz;
    return r;
}

Matrix4 Matrix4::rotation(double radians, double x, double y, double z)
{
    const double len = std::sqrt(x * x + y * y + z * z);
    if (!(len > 0))
        return identity();
    x /= len;
    y /= len;
    z /= len;
    const double c = std::cos(radians), s = std::sin(radians), t = 1 - c;
    Matrix4 r;
    // At 90 degrees about z, c = 0 and s = 1, so the row vector (1, 0) maps to (0, 1).
    r.m[0] = {t * x * x + c, t * x * y + z * s, t * x * z - y * s, 0};
    r.m[1] = {t * x * y - z * s, t * y * y + c, t * y * z + x * s, 0};
    r.m[2] = {t * x * z + y * s, t * y * z - x * s, t * z * z + c, 0};
    r.m[3] = {0, 0, 0, 1};
    return r;
}

Matrix4 Matrix4::concat(const Matrix4& a, const Matrix4& b)
{
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[std::size_t(i)][std::size_t(k)] * b.m[std::size_t(k)][std::size_t(j)];
            r.m[std::size_t(i)][std::size_t(j)] = s;
        }
    return r;
}

bool Matrix4::isIdentity() const
{
    // Compared exactly: a rotation by 360 degrees keeps a tiny sine residue and does not count as
    // identity.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[std::size_t(i)][std::size_t(j)] != (i == j ? 1.0 : 0.0))
                return false;
    return true;
}

bool Matrix4::isFinite() const
{
    for (const auto& row : m)
        for (double v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

QTransform Matrix4::toQTransform() const
{
    return QTransform(m[0][0], m[0][1], m[0][3], m[1][0], m[1][1], m[1][3], m[3][0], m[3][1], m[3][3]);
}

Matrix4 overlayLayerTransform(const OverlayTransformInput& in)
{
    // With useBoundsForScale the content frame carries the scale, so the matrix must not apply it
    // again. Otherwise depth grows by the larger scale, which cancels the same factor in d and
    // keeps the foreshortening constant while resizing.
    const Matrix4 s = in.useBoundsForScale ? Matrix4::identity()
                                           : Matrix4::scale(in.scaleX, in.scaleY, std::max(in.scaleX, in.scaleY));
    Matrix4 t = Matrix4::concat(Matrix4::rotation(in.rotationX * kDegreesToRadians, 1, 0, 0), s);
    t = Matrix4::concat(Matrix4::rotation(in.rotationY * kDegreesToRadians, 0, 1, 0), t);
    Matrix4 z = Matrix4::rotation(in.rotationZ * kDegreesToRadians, 0, 0, 1);
    const double p = in.perspectiveModifier > 0 ? in.perspectiveModifier
                                                : (in.contentSize.width() + in.contentSize.height()) / 2;
    // Content of 200 × 100 at scale 2 gives p = 150 and d = 300; a point at depth 30 then gets w =
    // 0.9 and lands 1 ÷ 0.9 times as far out.
    const double d = p * std::max(in.scaleX, in.scaleY);
    // An empty content (or a degenerate scale) gets no perspective: −1 ÷ 0 would make
    // every later division by w meaningless.
    z.m[2][3] = (d > 0 && std::isfinite(d)) ? -1.0 / d : 0.0;
    return Matrix4::concat(t, z);
}

QTransform aboutCentre(const Matrix4& layer, const QRectF& contentFrame)
{
    const QPointF half(contentFrame.width() / 2, contentFrame.height() / 2);
    const QPointF c = contentFrame.center();
    // Content points count from (0, 0), hence the first shift by half the size and not by the
    // frame's centre.
    return QTransform::fromTranslate(-half.x(), -half.y()) * layer.toQTransform() *
           QTransform::fromTranslate(c.x(), c.y());
}

} // namespace inkora
