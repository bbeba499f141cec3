/*
 * Makes picker colours from a plain colour, a picture or a stored map, and writes them back to
 * such a map. A picture is fitted by fitSize() and redrawn by normalizeImage() into a full image
 * and a round thumbnail held in memory; the map carries neither, only the hash. When an image is
 * not in memory, its getter reads the store's file for that hash and does not keep the result. A
 * colour therefore needs its hash set and its files stored before its images are cleared, or it
 * can no longer reach the picture.
 */
#include "color/VMColorPickerColor.h"

#include "base/ColorValues.h"
#include "color/CustomColor.h"
#include "color/VMColorPickerStore.h"
#include "base/DeviceHardware.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace inkora {

VMColorPickerColor::Ptr VMColorPickerColor::initWithColor(const platform::Color& color)
{
    Ptr c(new VMColorPickerColor);
    c->m_rgbColor = ColorValues::canProvideRGBComponents(color) ? color : platform::Color::redColor();
    c->m_alpha = c->m_rgbColor->alpha();
    return c;
}

VMColorPickerColor::Ptr VMColorPickerColor::initWithImage(const platform::ConstImagePtr& image)
{
    if (!image || image->isNull())
        return nullptr;
    const QSizeF s = image->size();
    if (!(s.width() > 0) || !(s.height() > 0))
        return nullptr;
    // With a limit of 1024, a 2000 x 1000 picture gets a box of 1024 and ends as 1024 x 512; a 300
    // x 200 one gets a box of 300 and keeps its size.
    const double box = std::min(double(sideLimit()), std::max(s.width(), s.height()));
    const QRectF fitted = fitSize(s, QRectF(0, 0, box, box));
    const QSize px(int(fitted.width()), int(fitted.height()));
    auto full = normalizeImage(*image, px, false);
    if (!full)
        return nullptr;
    const int side = int(std::lround(VMColorPickerStore::thumbnailSizePixels()));
    Ptr c(new VMColorPickerColor);
    c->m_alpha = 1;
    c->m_image = full;
    c->m_thumbnail = normalizeImage(*full, QSize(side, side), true);
    return c;
}

VMColorPickerColor::Ptr VMColorPickerColor::initWithDictionary(const QVariantMap& d)
{
    Ptr c(new VMColorPickerColor);
    const QVariant alpha = d.value(QStringLiteral("Alpha"));
    if (alpha.typeId() == QMetaType::Double || alpha.typeId() == QMetaType::Int || alpha.typeId() == QMetaType::LongLong ||
        alpha.typeId() == QMetaType::ULongLong) {
        const double a = double(float(alpha.toDouble()));
        // The finite test comes first because clamping would let a NaN through. 1.7 becomes 1, and
        // an infinity becomes 0 like a NaN.
        c->m_alpha = std::isfinite(a) ? std::clamp(a, 0.0, 1.0) : 0.0;
    }
    const QVariant rgba = d.value(QStringLiteral("Rgba"));
    if (rgba.typeId() == QMetaType::QString && !rgba.toString().isEmpty())
        c->m_rgbColor = ColorValues::colorWithHexString(rgba.toString());
    const QVariant hash = d.value(QStringLiteral("FullImageHash"));
    if (hash.typeId() == QMetaType::QString)
        c->m_hash = hash.toString();
    return c;
}

VMColorPickerColor::Ptr VMColorPickerColor::initWithClone(const VMColorPickerColor& other)
{
    Ptr c(new VMColorPickerColor);
    c->m_alpha = other.m_alpha;
    c->m_rgbColor = other.m_rgbColor;
    // The getters are used instead of the fields, so cloning a colour whose images were cleared
    // reads the files and holds the pictures in memory again; copyWithoutImages() avoids that
    // cost.
    c->m_image = other.image();
    c->m_thumbnail = other.thumbnailImage();
    c->m_hash = other.m_hash;
    return c;
}

VMColorPickerColor::Ptr VMColorPickerColor::copyWithoutImages() const
{
    Ptr c(new VMColorPickerColor);
    c->m_alpha = m_alpha;
    c->m_rgbColor = m_rgbColor;
    c->m_hash = m_hash;
    return c;
}

void VMColorPickerColor::setAlpha(double alpha)
{
    m_alpha = alpha;
    // The colour has an alpha of its own, which has to follow, since a plain swatch is painted
    // with the colour alone.
    if (m_rgbColor)
        m_rgbColor = m_rgbColor->withAlphaComponent(alpha);
}

platform::ImagePtr VMColorPickerColor::image() const
{
    if (m_image)
        return m_image;
    const QString path = VMColorPickerStore::fullPathForHash(m_hash);
    return path.isEmpty() ? nullptr : CustomColor::readCheckedImage(path);
}

platform::ImagePtr VMColorPickerColor::thumbnailImage() const
{
    if (m_thumbnail)
        return m_thumbnail;
    const QString path = VMColorPickerStore::thumbnailPathForHash(m_hash);
    return path.isEmpty() ? nullptr : CustomColor::readCheckedImage(path);
}

void VMColorPickerColor::clearImages()
{
    m_image.reset();
    m_thumbnail.reset();
}

QVariantMap VMColorPickerColor::dictionary() const
{
    QVariantMap d;
    d.insert(QStringLiteral("Alpha"), m_alpha);
    if (m_rgbColor)
        d.insert(QStringLiteral("Rgba"), ColorValues::hexStringFromColor(*m_rgbColor));
    if (!m_hash.isEmpty())
        d.insert(QStringLiteral("FullImageHash"), m_hash);
    return d;
}

QString VMColorPickerColor::description() const
{
    const QString rgb = m_rgbColor ? ColorValues::hexStringFromColor(*m_rgbColor) : QStringLiteral("(null)");
    const QString hash = m_hash.isEmpty() ? QStringLiteral("(null)") : m_hash;
    const QString base = QStringLiteral("<VMColorPickerColor: 0x%1>").arg(quintptr(this), 0, 16);
    return QStringLiteral("RGB: %1, Alpha: %2, Hash: %3, %4")
        .arg(rgb, QLocale::c().toString(m_alpha, 'f', 6), hash, base);
}

int VMColorPickerColor::sideLimit()
{
    return DeviceHardware::isIOS7() ? 1024 : 512;
}

QRectF VMColorPickerColor::fitSize(const QSizeF& size, const QRectF& rect)
{
    const double w = size.width(), h = size.height();
    if (!(w > 0) || !(h > 0))
        return QRectF();
    const double box = std::max(rect.width(), rect.height());
    double scale = std::min(box / w, box / h);
    scale = std::min(scale, 1.0); // never enlarged
    // Rounding up keeps a thin side at one pixel or more: 4000 x 1 in a box of 1024 scales by
    // 0.256 and gives 1024 x 1. The step through float drops tiny double errors that could
    // otherwise add a pixel.
    return QRectF(0, 0, double(std::ceil(float(scale * w))), double(std::ceil(float(scale * h))));
}

platform::ImagePtr VMColorPickerColor::normalizeImage(const platform::Image& image, const QSize& pixels, bool clip)
{
    if (pixels.width() < 1 || pixels.height() < 1)
        return nullptr;
    auto storage = platform::PixelStorage::allocate(pixels.width(), pixels.height());
    if (!storage)
        return nullptr;
    {
        // The painter and the QImage live in this block so that painting has ended before the
        // storage is wrapped as an image.
        QImage target = storage->qimage();
        target.fill(Qt::transparent);
        QPainter p(&target);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        // Source replaces the target's pixels, alpha included, instead of blending. With the clip,
        // pixels outside the ellipse are not written and keep the transparent fill.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        const QRectF bounds(0, 0, pixels.width(), pixels.height());
        if (clip) {
            QPainterPath ellipse;
            ellipse.addEllipse(bounds);
            p.setClipPath(ellipse);
        }
        QImage source = image.uprightQImage();
        // Smooth downscaling in one step, then the copy.
        if (source.size() != pixels)
            source = source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        p.drawImage(bounds, source);
    }
    return platform::Image::create(storage, 1.0);
}

} // namespace inkora
