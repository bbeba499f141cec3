/*
 * Creates colour-strip entries and serves their pictures from two function-local statics: a sprite
 * atlas loaded for the screen scale, and a short list of decoded textures. An entry with a file
 * name looks up its two sprite rectangles while it is being made, which loads the atlas on first
 * need, and the thumbnail getters later work from those stored rectangles. The drawing colour and
 * the full image are fetched on request instead: the entry's key goes to the texture list, which
 * returns the image it holds or decodes the file.
 */
#include "color/CustomColor.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/ImageIO.h"
#include "base/FreeFunctions.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace inkora {

namespace {

struct Atlas {
    bool loaded = false;
    double scale = 0;
    QJsonObject frames;
    platform::ImagePtr image;
};

Atlas& atlas()
{
    static Atlas a;
    return a;
}

std::vector<CachedTexture>& cache()
{
    static std::vector<CachedTexture> c;
    return c;
}

double screenScale()
{
    return platform::DeviceProfile::current().screenScale;
}

QString scaleSuffix(double scale)
{
    if (scale >= 3)
        return QStringLiteral("@3x");
    if (scale >= 2)
        return QStringLiteral("@2x");
    return QString();
}

// Reads the atlas as it stands without loading it, so loadThumbnails() has to run first. An
// unknown sprite gives an empty rectangle, which cut() turns into nullptr.
QRectF frameOf(const QString& sprite)
{
    const QJsonObject f = atlas().frames.value(sprite).toObject().value(QStringLiteral("frame")).toObject();
    if (f.isEmpty())
        return QRectF();
    auto num = [&](const char* k) { return double(float(f.value(QLatin1String(k)).toDouble())); };
    return QRectF(num("x"), num("y"), num("w"), num("h"));
}

// A sprite at (100, 50) sized 200 x 100 in a 1000 x 500 atlas becomes (0.1, 0.1, 0.2, 0.2).
QRectF normalized(const QRectF& px)
{
    const platform::ImagePtr& image = atlas().image;
    if (!image || image->pixelWidth() <= 0 || image->pixelHeight() <= 0)
        return QRectF();
    const double w = image->pixelWidth(), h = image->pixelHeight();
    return QRectF(px.x() / w, px.y() / h, px.width() / w, px.height() / h);
}

platform::ImagePtr cut(const QRectF& px)
{
    const platform::ImagePtr& image = atlas().image;
    if (!image || px.isEmpty())
        return nullptr;
    auto part = image->imageInRect(px);
    return part ? part->copy() : nullptr;
}

} // namespace

CustomColor::Ptr CustomColor::initWithColor(const platform::Color& color)
{
    Ptr c(new CustomColor);
    c->m_rgbColor = color;
    c->m_color = color;
    return c;
}

CustomColor::Ptr CustomColor::initWithFileName(const QString& fileName, const std::optional<platform::Color>& rgbColor,
                                               bool transparent)
{
    Ptr c(new CustomColor);
    c->m_fullImageFileName = fileName;
    if (transparent) {
        c->m_rgbColor = platform::Color::clearColor();
        c->m_color = platform::Color::clearColor();
    } else {
        // m_color stays unset here, which is what makes color() fall through to the pattern of the
        // file.
        c->m_rgbColor = rgbColor;
    }
    if (!fileName.isEmpty())
        c->lookUpSprites();
    return c;
}

void CustomColor::lookUpSprites()
{
    loadThumbnails();
    const double scale = screenScale();
    m_roundedPx = frameOf(spriteName(m_fullImageFileName, false, scale));
    m_outlinePx = frameOf(spriteName(m_fullImageFileName, true, scale));
}

QString CustomColor::textureKey() const
{
    if (!m_fullImageFileName.isNull())
        return m_fullImageFileName;
    if (m_customImageFileName.isEmpty())
        return QString();
    if (QFileInfo(m_customImageFileName).isAbsolute())
        return m_customImageFileName;
    return platform::Paths::join(TexturesDirectory(), m_customImageFileName);
}

std::optional<platform::Color> CustomColor::color()
{
    // A stored colour wins and touches no file. The pattern found below is not copied into
    // m_color, so each later call goes through the cache again and renews the record's place in
    // it.
    if (m_color)
        return m_color;
    if (m_fullImageFileName.isEmpty() && m_customImageFileName.isEmpty())
        return std::nullopt;
    const QString key = textureKey();
    if (key.isEmpty())
        return std::nullopt;
    return textureRecord(key).color;
}

platform::ImagePtr CustomColor::fullImage()
{
    const QString key = textureKey();
    if (key.isEmpty())
        return nullptr;
    return textureRecord(key).image;
}

QRectF CustomColor::roundedImageRect() const
{
    return normalized(m_roundedPx);
}

QRectF CustomColor::outlineImageRect() const
{
    return normalized(m_outlinePx);
}

platform::ImagePtr CustomColor::thumbnailImageRounded() const
{
    return cut(m_roundedPx);
}

platform::ImagePtr CustomColor::thumbnailImageOutline() const
{
    return cut(m_outlinePx);
}

// --- atlas ---

QString CustomColor::spriteName(const QString& fileName, bool outline, double scale)
{
    QString stem = QFileInfo(fileName).fileName();
    // Only the last extension goes: "a.b.png" keeps "a.b". A dot in first place is not taken as
    // the start of an extension, so such a name stays whole.
    const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        stem.truncate(dot);
    return stem + (outline ? QStringLiteral("_Outlinev2") : QStringLiteral("_Roundedv2")) + scaleSuffix(scale) +
           QStringLiteral(".png");
}

QString CustomColor::atlasDescriptionFile(double scale)
{
    return QStringLiteral("images/Textures/Thumbnails/Texture_Thumbnails") + scaleSuffix(scale) + QStringLiteral(".json");
}

QString CustomColor::atlasImageFile(double scale)
{
    return QStringLiteral("images/Textures/Thumbnails/Texture_Thumbnails") + scaleSuffix(scale) + QStringLiteral(".png");
}

void CustomColor::loadThumbnails()
{
    Atlas& a = atlas();
    if (a.loaded)
        return;
    // Set before reading, so it records the attempt and not its success: a missing atlas costs one
    // try, not one per entry, and stays missing until the struct is replaced.
    a.loaded = true;
    a.scale = screenScale();
    const QVariant description = JsonObject(KRDAT(atlasDescriptionFile(a.scale)));
    a.frames = QJsonObject::fromVariantMap(description.toMap().value(QStringLiteral("frames")).toMap());
    const QByteArray data = KRDAT(atlasImageFile(a.scale));
    a.image = data.isEmpty() ? nullptr : platform::ImageIO::read(data, a.scale);
}

platform::ImagePtr CustomColor::atlasImage()
{
    loadThumbnails();
    return atlas().image;
}

void CustomColor::resetThumbnailsForTesting()
{
    atlas() = Atlas();
}

// --- texture cache ---

platform::ImagePtr CustomColor::readCheckedImage(const QString& path, double scale)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() <= 0 || f.size() > kMaxTextureFileBytes)
        return nullptr;
    const QByteArray data = f.readAll();
    const QSize px = platform::ImageIO::pixelSize(data);
    if (!px.isValid() || px.width() < 1 || px.height() < 1 || px.width() > kMaxTextureSide ||
        px.height() > kMaxTextureSide)
        return nullptr;
    return platform::ImageIO::read(data, scale);
}

// The reference points into the shared vector, so the next lookup, removal or clear can make it
// stale or leave it naming another record; callers here copy the field they need at once.
CachedTexture& CustomColor::textureRecord(const QString& key)
{
    std::vector<CachedTexture>& c = cache();
    auto it = std::find_if(c.begin(), c.end(), [&](const CachedTexture& t) { return t.fileName == key; });
    if (it != c.end()) {
        // Moves the hit to the front and shifts the ones before it back by one: A, B, C with a hit
        // on C becomes C, A, B.
        std::rotate(c.begin(), it, it + 1);
    } else {
        // Trims to nine first, so that the insertion ends at ten at most; the least recently used
        // records go.
        while (c.size() > size_t(kTextureCacheSize - 1))
            c.pop_back();
        c.insert(c.begin(), CachedTexture{key, nullptr, std::nullopt});
    }
    CachedTexture& record = c.front();
    if (!record.image) {
        platform::ImagePtr image;
        if (QFileInfo(key).isAbsolute()) {
            image = readCheckedImage(key);
        } else {
            const QString rel = QStringLiteral("images/Textures/") + key;
            image = readCheckedImage(platform::Paths::join(ResourceBundlePath(), rel));
            if (!image)
                image = readCheckedImage(platform::Paths::join(ParentResourceBundlePath(), rel));
        }
        // A bitmap of its own, so that tiling it never decodes the file again.
        if (image)
            record.image = image->uprightImage()->copy();
    }
    if (!record.color && record.image)
        record.color = platform::Color::pattern(record.image);
    return record;
}

// A record that holds an image is served without looking at the file again, so a key whose file
// was replaced has to be expelled before the new picture can appear.
void CustomColor::expelTexture(const QString& key)
{
    std::vector<CachedTexture>& c = cache();
    auto it = std::find_if(c.begin(), c.end(), [&](const CachedTexture& t) { return t.fileName == key; });
    if (it != c.end())
        c.erase(it);
}

const std::vector<CachedTexture>& CustomColor::textureCache()
{
    return cache();
}

void CustomColor::clearTextureCache()
{
    cache().clear();
}

} // namespace inkora
