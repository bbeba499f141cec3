#include "base/FreeFunctions.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/AppGroup.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIGraphics.h"
#include "base/DeviceHardware.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <cmath>
#include <mutex>

namespace inkora {

namespace {

// The textures path is made once per setting that decides it; in a running
// program that is once.
struct TexturesCache {
    std::mutex mutex;
    QString home;
    QString group;
    bool ios8 = false;
    bool made = false;
    QString path;
};

TexturesCache& texturesCache()
{
    static TexturesCache c;
    return c;
}

QByteArray readWhole(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    if (bytes.isNull())
        bytes = QByteArray(""); // an empty file is empty data, not nothing
    return bytes;
}

} // namespace

QString AppGroupName()
{
    return platform::AppGroup::name();
}

void SetAppGroupName(const QString& groupName)
{
    platform::AppGroup::setName(groupName);
}

QString DocumentsDirectory()
{
    const QString p = platform::Paths::documents();
    return p.isEmpty() ? QString() : p;
}

QString TexturesDirectory()
{
    const QString home = platform::Paths::home();
    const QString group = AppGroupName();
    const bool ios8 = DeviceHardware::isIOS8();
    TexturesCache& c = texturesCache();
    std::lock_guard lock(c.mutex);
    if (c.made && c.home == home && c.group == group && c.ios8 == ios8)
        return c.path;

    QString path;
    if (ios8 && !group.isEmpty()) {
        const QString container = platform::Paths::appGroupContainer(group);
        if (!container.isEmpty())
            path = platform::Paths::join(container, QStringLiteral("Textures"));
    }
    if (path.isEmpty())
        path = platform::Paths::join(DocumentsDirectory(), QStringLiteral("Textures"));
    if (!QFileInfo::exists(path))
        QDir().mkpath(path); // a failure is left to the callers that write there

    c.home = home;
    c.group = group;
    c.ios8 = ios8;
    c.made = true;
    c.path = path;
    return path;
}

quint64 ByteAlign(quint64 count, quint64 alignment)
{
    if (alignment == 0)
        return 0;
    const quint64 blocks = count / alignment + (count % alignment ? 1 : 0);
    quint64 result = 0;
    if (__builtin_mul_overflow(blocks, alignment, &result))
        return 0;
    return result;
}

QByteArray JsonData(const QVariant& object)
{
    if (!object.isValid())
        return {};
    const std::optional<QByteArray> text = platform::Json::write(object, false);
    return text ? *text : QByteArray();
}

QVariant JsonObject(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    return platform::Json::read(data);
}

QString NewUUIDString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString ResourceBundlePath()
{
    return platform::Paths::join(platform::Paths::resources(), QStringLiteral("KRFR.bundle"));
}

QString ParentResourceBundlePath()
{
    return QDir::cleanPath(platform::Paths::resources() + QStringLiteral("/../../KRFR.bundle"));
}

QByteArray KRDAT(const QString& name)
{
    if (name.isEmpty())
        return {};
    QByteArray data;
    const QString own = ResourceBundlePath();
    if (QFileInfo(own).isDir())
        data = readWhole(platform::Paths::join(own, name));
    if (!data.isEmpty())
        return data;
    const QString parent = ParentResourceBundlePath();
    if (!QFileInfo(parent).isDir())
        return {};
    return readWhole(platform::Paths::join(parent, name));
}

// --- images ---------------------------------------------------------------

namespace {

struct ImageCaches {
    std::mutex mutex;
    bool fileCacheMade = false;
    QHash<QString, platform::ImagePtr> files; // KRIMG2's own cache, by the name as passed
    QHash<QString, platform::ImagePtr> named; // the named-image lookup's cache, by resolved name
};

ImageCaches& imageCaches()
{
    static ImageCaches c;
    return c;
}

double screenScale()
{
    return platform::DeviceProfile::snapshot().screenScale;
}

// The scale a file name announces ("@2x", "@3x"), as image files are read.
double scaleOfFile(const QString& path)
{
    const QString base = QFileInfo(path).completeBaseName();
    if (base.endsWith(QLatin1String("@3x")))
        return 3.0;
    if (base.endsWith(QLatin1String("@2x")))
        return 2.0;
    return 1.0;
}

platform::ImagePtr readImageFile(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return nullptr;
    platform::ImagePtr image = platform::ImageIO::readFile(path, scaleOfFile(path));
    return (image && !image->isNull()) ? image : nullptr;
}

// "dir/name.ext" -> "dir/name@2x.ext" (a name without extension keeps none).
QString doubleScaleName(const QString& name)
{
    const QString suffix = QFileInfo(name).suffix();
    if (suffix.isEmpty())
        return name + QStringLiteral("@2x");
    return name.left(name.size() - suffix.size() - 1) + QStringLiteral("@2x.") + suffix;
}

// The system's named-image lookup: a name relative to the program's resource
// folder, ".png" when it has no extension, the "@2x" file preferred on screens of
// scale 2 and more (and used when it is the only one). Hits are kept.
platform::ImagePtr namedImage(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    ImageCaches& c = imageCaches();
    {
        std::lock_guard lock(c.mutex);
        const auto it = c.named.constFind(name);
        if (it != c.named.constEnd())
            return *it;
    }
    const QString withExtension = QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".png") : name;
    const QString resources = platform::Paths::resources();
    QStringList candidates{withExtension, doubleScaleName(withExtension)};
    if (screenScale() >= 2.0)
        std::swap(candidates[0], candidates[1]);
    for (const QString& candidate : candidates) {
        platform::ImagePtr image = readImageFile(QDir::cleanPath(resources + QLatin1Char('/') + candidate));
        if (image) {
            std::lock_guard lock(c.mutex);
            c.named.insert(name, image);
            return image;
        }
    }
    return nullptr;
}

// Redraws an image at scale 1 at its size in points, rounded (a scale-2 image
// halves), the way the image helpers resize an image to its own size: no
// interpolation, since the sizes in points agree.
platform::ImagePtr redrawAtScaleOne(const platform::ImagePtr& image)
{
    const QSizeF points(std::round(image->size().width()), std::round(image->size().height()));
    platform::UIGraphics::ImageContext context(points, false, 1.0);
    if (!context.context())
        return image;
    context.context()->setInterpolationQuality(platform::InterpolationQuality::None);
    context.context()->drawImageInRect(*image, QRectF(QPointF(0, 0), points));
    platform::ImagePtr redrawn = context.image();
    return redrawn ? redrawn : image;
}

} // namespace

platform::ImagePtr ImageFromColorAndSize(const platform::Color& color, const QSizeF& size)
{
    if (!(size.width() >= 1 && size.height() >= 1) || size.width() > 2147483646.0 || size.height() > 2147483646.0)
        return nullptr;
    platform::UIGraphics::ImageContext context(size, false, 1.0);
    if (!context.context())
        return nullptr;
    color.setFill();
    platform::UIGraphics::RectFill(QRectF(QPointF(0, 0), size));
    return context.image();
}

platform::ImagePtr ImageFromColor(const platform::Color& color)
{
    return ImageFromColorAndSize(color, QSizeF(1, 1));
}

platform::ImagePtr NamedImage(const QString& name)
{
    return namedImage(name);
}

platform::ImagePtr KRIMG2(const QString& name, bool namedLookupFirst)
{
    // 1. Nothing for no name (and no cache either).
    if (name.isEmpty())
        return nullptr;
    ImageCaches& c = imageCaches();
    {
        // 2. The image cache, made on first use.
        std::lock_guard lock(c.mutex);
        c.fileCacheMade = true;
    }
    const QString bundleName = QStringLiteral("KRFR.bundle/") + name;

    // 3. The named images of the bundle paths.
    if (namedLookupFirst) {
        if (platform::ImagePtr image = namedImage(bundleName))
            return image;
        if (platform::ImagePtr image = namedImage(QStringLiteral("../../") + bundleName))
            return image;
    }
    // 4. The cache.
    {
        std::lock_guard lock(c.mutex);
        const auto it = c.files.constFind(name);
        if (it != c.files.constEnd())
            return *it;
    }
    // 5. The last path component as a named image at the top of the resources.
    const QString lastComponent = QFileInfo(name).fileName();
    if (platform::ImagePtr image = namedImage(lastComponent))
        return image;
    if (platform::ImagePtr image = namedImage(QStringLiteral("../../") + lastComponent))
        return image;

    auto remember = [&](const platform::ImagePtr& image) {
        std::lock_guard lock(c.mutex);
        c.files.insert(name, image);
        return image;
    };
    // 6. The files of the two bundles.
    const QString resources = platform::Paths::resources();
    for (const QString& path : {platform::Paths::join(resources, bundleName),
                                QDir::cleanPath(resources + QStringLiteral("/../../") + bundleName)}) {
        if (platform::ImagePtr image = readImageFile(path))
            return remember(image);
    }
    // 7. Only a double-scale file: halved on screens below scale 1.9.
    const QString doubleName = doubleScaleName(bundleName);
    for (const QString& path : {platform::Paths::join(resources, doubleName),
                                QDir::cleanPath(resources + QStringLiteral("/../../") + doubleName)}) {
        if (platform::ImagePtr image = readImageFile(path)) {
            if (screenScale() < 1.9)
                image = redrawAtScaleOne(image);
            return remember(image);
        }
    }
    return nullptr;
}

platform::ImagePtr KRIMG(const QString& name)
{
    return KRIMG2(name, true);
}

bool ResourceImageCacheExists()
{
    ImageCaches& c = imageCaches();
    std::lock_guard lock(c.mutex);
    return c.fileCacheMade;
}

void ClearResourceImageCaches()
{
    ImageCaches& c = imageCaches();
    std::lock_guard lock(c.mutex);
    c.files.clear();
    c.named.clear();
    c.fileCacheMade = false;
}

} // namespace inkora
