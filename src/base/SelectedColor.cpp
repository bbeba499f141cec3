/*
 * Normalises a colour choice when it is built and loads the texture image its file name stands
 * for. The constructor drops a colour without RGB components and cuts the file to its last path
 * component. The two image methods build on each other: one finds and reads the file in the
 * textures folder, the other stretches that result into a new bitmap. No image is kept in the
 * object, so the file is looked up at each call.
 */
#include "base/SelectedColor.h"

#include "base/ColorValues.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageIO.h"
#include "base/FreeFunctions.h"

#include <QFileInfo>
#include <QPainter>

namespace inkora {

namespace {

// The last component of a path ("a/b/" gives "b"); a null text stays null.
QString lastPathComponent(const QString& path)
{
    if (path.isNull())
        return QString();
    QString p = path;
    // Stopping at one character keeps "/" whole, so "///" comes back as "/", the one result that
    // still holds a slash.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || p == QStringLiteral("/"))
        return p;
    return p.mid(slash + 1);
}

} // namespace

SelectedColor::SelectedColor(const std::optional<platform::Color>& rgbColor, qint64 selectedIndex, const QString& file)
    : m_selectedIndex(selectedIndex)
    , m_fileName(lastPathComponent(file))
{
    if (rgbColor && ColorValues::canProvideRGBComponents(*rgbColor))
        m_rgbColor = rgbColor;
}

std::shared_ptr<platform::Image> SelectedColor::imageFromFileName() const
{
    if (m_fileName.isEmpty())
        return nullptr;
    // Only a bare name inside the textures folder is ever read.
    const QString name = lastPathComponent(m_fileName);
    // setFileName stores its text as given, so the name is cut and tested again here; ".." would
    // otherwise lead out of the textures folder.
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..") || name.contains(QLatin1Char('/')))
        return nullptr;
    const QString path = platform::Paths::join(TexturesDirectory(), name);
    if (!QFileInfo(path).isFile())
        return nullptr;
    return platform::ImageIO::readFile(path);
}

std::shared_ptr<platform::Image> SelectedColor::imageFromFileNameOfSize(const QSizeF& size) const
{
    const std::shared_ptr<platform::Image> image = imageFromFileName();
    if (!image || image->isNull())
        return nullptr;
    // Rounds to whole pixels, so a width of 0.4 becomes 0 and is refused below.
    const QSize target = size.toSize();
    if (target.width() < 1 || target.height() < 1)
        return nullptr;
    // Stretched to the size, smoothly filtered.
    QImage scaled(target, QImage::Format_ARGB32_Premultiplied);
    scaled.fill(Qt::transparent);
    {
        QPainter p(&scaled);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(target)), image->uprightQImage());
    }
    return platform::Image::fromQImage(scaled);
}

} // namespace inkora
