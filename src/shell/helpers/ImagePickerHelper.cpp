#include "shell/helpers/ImagePickerHelper.h"

#include "platform/foundation/Paths.h"

#include "shell/MainViewController.h"
#include "platform/media/PrivatePasteboard.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/InsertHelper.h"
#include "effects/ImageEditorViewController.h"

#include <QPointer>
#include "canvas/DrawableImageView.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/Anchor.h"
#include "services/Analytics.h"
#include "shell/helpers/InsertHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "sources/BlankPage.h"
#include "ui/FreeFunctions.h"
#include "ui/PopupManager.h"

#include "platform/foundation/Log.h"
#include "platform/graphics/ImageIO.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>

namespace inkora {

ImagePickerHelper::ImagePickerHelper(MainViewController* vc) : BaseHelper(vc)
{
    pickPictureFile = [] {
        return QFileDialog::getOpenFileName(nullptr, platform::localized(QStringLiteral("Label_LoadImage")), QString(),
                                            QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif *.webp *.jp2)"));
    };
}

void ImagePickerHelper::handleImagePickerSource(int source, const platform::Anchor&)
{
    // The least form of the image sources, to be replaced by the sources feature.
    switch (source) {
    case 1: {
        Analytics::logEvent(QStringLiteral("PageView"), QVariantList{QStringLiteral("Name"), QStringLiteral("OtherApps")});
        const QString path = pickPictureFile ? pickPictureFile() : QString();
        if (path.isEmpty())
            return;
        QFile file(path);
        platform::ImagePtr image = platform::Paths::isRegularFile(path) && file.open(QIODevice::ReadOnly)
                                       ? decodeImage(file.readAll())
                                       : nullptr;
        if (!image) {
            PopupManager::sharedInstance().showMessage(platform::localized(QStringLiteral("Error_ImageLoadFailed")));
            return;
        }
        imagePicked(image, QString(), 8);
        break;
    }
    case 13:
        Analytics::logEvent(QStringLiteral("PageView"), QVariantList{QStringLiteral("Name"), QStringLiteral("Blank")});
        imagePicked(BlankPage::whitePage(), QString(), 1);
        break;
    case 14:
        Analytics::logEvent(QStringLiteral("PageView"),
                            QVariantList{QStringLiteral("Name"), QStringLiteral("Transparent")});
        imagePicked(ImageFromColorAndSize(platform::Color::clearColor(), QSizeF(BlankPage::blankSize())), QString(), 2);
        break;
    default:
        break;
    }
}

void ImagePickerHelper::imagePicked(const platform::ImagePtr& picked, const QString&, int options,
                                    std::function<void()> completion)
{
    platform::ImagePtr image = picked;
    if (options & 4)
        image = ImageFromColorAndSize((options & 1) ? platform::Color::whiteColor() : platform::Color::clearColor(),
                                      QSizeF(BlankPage::blankSize()));
    if (!image || image->pixelWidth() < 1 || image->pixelHeight() < 1) {
        PopupManager::sharedInstance().showMessage(platform::localized(QStringLiteral("Error_ImageLoadFailed")));
        return;
    }
    if (ToolHelper* tools = vc()->toolHelper())
        tools->resetDrawTool();
    showImageEditorForImage(image, qint64(ImagePickOptionResize | (options & (ImagePickOptionWhitePage | ImagePickOptionTransparentPage))));
    if (completion)
        completion();
}

bool ImagePickerHelper::saveRecentImage()
{
    return inkora::saveRecentImage(vc()->drawHelper() ? vc()->drawHelper()->drawableImage() : nullptr);
}

void ImagePickerHelper::showImageEditorForImage(const platform::ImagePtr& image)
{
    showImageEditorForImage(image, ImagePickOptionResize);
}

void ImagePickerHelper::showImageEditorForImage(const platform::ImagePtr& image, qint64 options)
{
    if (!image)
        return;
    m_lastEditorImage = image;
    m_pickOptions = options;
    // The picture passes through the image editor with the image sources' default
    // options (fitted to the working size limits); Done delivers it by the mode.
    QPointer<ImagePickerHelper> self(this);
    ImageEditorViewController::showImageEditorWithImage(
        image, options, 0, std::nullopt, [self](ImageEditorViewController& editor) {
            if (self && editor.image())
                self->deliverImage(editor.image());
        });
}

void ImagePickerHelper::deliverImage(const platform::ImagePtr& image)
{
    switch (m_mode) {
    case 0:
        vc()->drawHelper()->newDrawingWithBackground(image);
        break;
    case 1:
        vc()->drawHelper()->newDrawingWithForeground(image);
        break;
    case 2:
        if (InsertHelper* insert = vc()->insertHelper())
            insert->addImage(image, (m_pickOptions & ImagePickOptionResize) != 0);
        break;
    case 6:
        if (DrawableImageView* canvas = vc()->drawHelper()->drawableImage())
            canvas->setBackgroundImage(image);
        break;
    case 4:
    case 5:
        if (m_block)
            m_block(image);
        break;
    default:
        break;
    }
}

platform::ImagePtr ImagePickerHelper::decodeImage(const QByteArray& data)
{
    return PrivatePasteboard::decodeImage(data);
}

ImagePickerHelper::HandedPicture ImagePickerHelper::readHandedPicture(const QString& path)
{
    auto reason = [](const char* key) { return platform::localized(QString::fromLatin1(key)); };
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return {nullptr, reason("Error_HandedFileNotFound")};
    if (!info.isFile())
        return {nullptr, reason("Error_HandedFileNotAPicture")};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {nullptr, reason("Error_HandedFileUnreadable")};
    const QByteArray data = file.readAll();
    file.close();
    if (platform::ImageIO::sniffFormat(data) == platform::ImageFormat::Unknown)
        return {nullptr, reason("Error_HandedFileNotAPicture")};
    // The size from the header first: a picture past the decoder's limit is
    // named with its size instead of failing as if it were damaged.
    const QSize size = platform::ImageIO::pixelSize(data);
    constexpr qint64 limitBytes = qint64(platform::ImageIO::kAllocationLimitMB) * 1024 * 1024;
    if (size.isValid() && qint64(size.width()) * qint64(size.height()) * 4 > limitBytes)
        return {nullptr, reason("Error_HandedFileTooLarge")
                             .arg(QLocale::c().toString(size.width()), QLocale::c().toString(size.height()))};
    platform::ImagePtr image = decodeImage(data);
    if (!image)
        image = platform::ImageIO::read(data);
    if (!image || image->pixelWidth() < 1 || image->pixelHeight() < 1)
        return {nullptr, reason(size.isValid() ? "Error_HandedFileUnreadable" : "Error_HandedFileNotAPicture")};
    return {image, QString()};
}

QString ImagePickerHelper::handedPictureMessage(const QString& path, const QString& problem)
{
    const QString name = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
    return platform::localized(QStringLiteral("Error_HandedFileNotOpened")).arg(name, problem);
}

void ImagePickerHelper::reportHandedPicture(const QString& path, const QString& problem)
{
    INKORA_LOG(QStringLiteral("handed file not opened: ") + path + QStringLiteral(": ") + problem);
    PopupManager::sharedInstance().showMessage(handedPictureMessage(path, problem));
}

} // namespace inkora
