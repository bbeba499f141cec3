#include "shell/helpers/ImagePickerHelper.h"

#include "shell/MainViewController.h"
#include "platform/media/PrivatePasteboard.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/InsertHelper.h"
#include "effects/ImageEditorViewController.h"

#include <QPointer>

namespace inkora {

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

} // namespace inkora
