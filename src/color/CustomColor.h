#pragma once
// One entry of the colour strip: the colour-wheel slot, the transparent entry, a
// plain colour, a texture or a custom image colour. Each knows its nominal colour,
// the image file behind it, its two thumbnails in the shared atlas and the colour
// tools draw with (for every entry with a file, a pattern of that file's image).
//
// Decoded images are kept in a small most-recently-used cache of CachedTexture
// records shared by every entry. Main thread only.
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace inkora {

// One decoded texture: the key it was loaded under (a full path or a name inside
// the resource bundle's "images/Textures/"), its redrawn image and the pattern
// colour of that image. A record without an image is kept, so that the next
// request tries the file again.
struct CachedTexture {
    QString fileName;
    platform::ImagePtr image;
    std::optional<platform::Color> color;
};

class CustomColor {
public:
    using Ptr = std::shared_ptr<CustomColor>;

    // A colour made in code: rgbColor and color are both the colour; no files.
    static Ptr initWithColor(const platform::Color& color);
    // A built-in entry (name inside the bundle's "images/Textures/"); with
    // `transparent` both colours are the clear colour. A nil name and colour
    // make the base of a custom image colour (then setCustomImageFileName).
    static Ptr initWithFileName(const QString& fileName, const std::optional<platform::Color>& rgbColor,
                                bool transparent = false);

    const std::optional<platform::Color>& rgbColor() const { return m_rgbColor; }
    void setRgbColor(const std::optional<platform::Color>& c) { m_rgbColor = c; }
    // The drawing colour: the stored one, else the pattern of the entry's file
    // (nothing when there is no file or it cannot be read).
    std::optional<platform::Color> color();
    void setColor(const std::optional<platform::Color>& c) { m_color = c; }
    const QString& fullImageFileName() const { return m_fullImageFileName; }
    const QString& customImageFileName() const { return m_customImageFileName; }
    void setCustomImageFileName(const QString& name) { m_customImageFileName = name; }
    // The decoded image behind the entry (nullptr when none or unreadable).
    platform::ImagePtr fullImage();
    // Only the colour-wheel slot has no file.
    bool noColor() const { return m_fullImageFileName.isEmpty(); }

    QRectF roundedImageRectNonNormalized() const { return m_roundedPx; }
    QRectF outlineImageRectNonNormalized() const { return m_outlinePx; }
    // The same, divided by the atlas size (0…1).
    QRectF roundedImageRect() const;
    QRectF outlineImageRect() const;
    // New images cut from the atlas; nullptr without an atlas or a sprite.
    platform::ImagePtr thumbnailImageRounded() const;
    platform::ImagePtr thumbnailImageOutline() const;

    // --- the shared atlas and texture cache ---

    // The sprite names of a file at a screen scale ("Texture_Red_Roundedv2@2x.png").
    static QString spriteName(const QString& fileName, bool outline, double scale);
    // The atlas description and image files for a screen scale.
    static QString atlasDescriptionFile(double scale);
    static QString atlasImageFile(double scale);
    // Loads the atlas for the current screen scale unless it is loaded.
    static void loadThumbnails();
    // The atlas image (nullptr when it could not be read).
    static platform::ImagePtr atlasImage();
    // For tests: forget the atlas so that the next use loads it for the current scale.
    static void resetThumbnailsForTesting();

    static constexpr int kTextureCacheSize = 10;
    // The record of a key, moved (or inserted) at the front and loaded when it has
    // no image yet.
    static CachedTexture& textureRecord(const QString& key);
    // Removes the first record of the key.
    static void expelTexture(const QString& key);
    // The cache, most recently used first (for tests).
    static const std::vector<CachedTexture>& textureCache();
    static void clearTextureCache();

    // The largest texture or image-colour file accepted, and its largest side.
    static constexpr qint64 kMaxTextureFileBytes = 64LL * 1024 * 1024;
    static constexpr int kMaxTextureSide = 8192;
    // Reads an image file with its size checked before decoding (nullptr when it is
    // damaged, too large or missing).
    static platform::ImagePtr readCheckedImage(const QString& path, double scale = 1.0);

private:
    CustomColor() = default;
    // The texture cache key of the entry ("" when it has no file).
    QString textureKey() const;
    void lookUpSprites();

    std::optional<platform::Color> m_rgbColor;
    std::optional<platform::Color> m_color;
    QString m_fullImageFileName;
    QString m_customImageFileName;
    QRectF m_roundedPx;
    QRectF m_outlinePx;
};

} // namespace inkora
