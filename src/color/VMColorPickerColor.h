#pragma once
// The full picker's colour value: a plain colour with its alpha, or an image
// colour named by the MD5 digest of its pixels, whose full image and round
// thumbnail live as files of the colour store.
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

#include <QRectF>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace inkora {

class VMColorPickerColor {
public:
    using Ptr = std::shared_ptr<VMColorPickerColor>;

    // A colour without RGB components becomes opaque red.
    static Ptr initWithColor(const platform::Color& color);
    // An image colour in memory: the picture fitted into the side limit, and its
    // round thumbnail; alpha 1, no hash yet. nullptr for a null picture.
    static Ptr initWithImage(const platform::ConstImagePtr& image);
    // From a stored colour object ("Alpha", "Rgba", "FullImageHash"); values of
    // other types are ignored.
    static Ptr initWithDictionary(const QVariantMap& dictionary);
    // A copy; images are read from the store's files when not in memory.
    static Ptr initWithClone(const VMColorPickerColor& other);
    // A copy of the colour, alpha and hash without any image (nothing is read).
    Ptr copyWithoutImages() const;

    const std::optional<platform::Color>& rgbColor() const { return m_rgbColor; }
    void setRgbColor(const std::optional<platform::Color>& c) { m_rgbColor = c; }
    double alpha() const { return m_alpha; }
    // Also gives the colour that alpha.
    void setAlpha(double alpha);
    const QString& fullImageHash() const { return m_hash; }
    void setFullImageHash(const QString& hash) { m_hash = hash; }

    // The in-memory image, else the store's full-image file (nullptr when none).
    platform::ImagePtr image() const;
    platform::ImagePtr thumbnailImage() const;
    // The in-memory images only (nothing is read).
    const platform::ImagePtr& imageInMemory() const { return m_image; }
    const platform::ImagePtr& thumbnailInMemory() const { return m_thumbnail; }
    void setThumbnailImage(platform::ImagePtr t) { m_thumbnail = std::move(t); }
    void clearImages();

    // The stored colour object.
    QVariantMap dictionary() const;
    // "RGB: FF0000FF, Alpha: 1.000000, Hash: (null), <VMColorPickerColor: 0x…>"
    QString description() const;

    // The side limit of full images (1024 on system version 7 and later, else 512).
    static int sideLimit();
    // The size scaled to fit a square box of the rectangle's larger side, never
    // enlarged; each side rounded up in single precision. Origin zero.
    static QRectF fitSize(const QSizeF& size, const QRectF& rect);
    // The picture redrawn into a bitmap of exactly `pixels` (premultiplied BGRA,
    // high interpolation, copy blend), clipped to the inscribed ellipse with `clip`.
    static platform::ImagePtr normalizeImage(const platform::Image& image, const QSize& pixels, bool clip);

private:
    VMColorPickerColor() = default;

    std::optional<platform::Color> m_rgbColor;
    double m_alpha = 0;
    QString m_hash;
    platform::ImagePtr m_image;
    platform::ImagePtr m_thumbnail;
};

} // namespace inkora
