#pragma once
#include "platform/graphics/Image.h"
#include "shell/BaseHelper.h"

#include <functional>

namespace inkora {

// The image sources and the delivery of a picked picture by mode (0 new drawing
// with the picture as background, 1 as foreground, 2 a movable overlay of the
// insert mode, 4 and 5 the caller's block).
// A picture passes through the image editor first.
class ImagePickerHelper : public BaseHelper {
    Q_OBJECT
public:
    using ImagePickerBlock = std::function<void(const platform::ImagePtr& image)>;

    using BaseHelper::BaseHelper;

    int imagePickerMode() const { return m_mode; }
    void setImagePickerMode(int mode) { m_mode = mode; }
    ImagePickerBlock imagePickerBlock() const { return m_block; }
    void setImagePickerBlock(ImagePickerBlock block) { m_block = std::move(block); }

    // Opens the image editor on the picture; what it hands back is delivered by
    // the current mode.
    void showImageEditorForImage(const platform::ImagePtr& image);
    // The same with the pick's option bits (8: resize on insert).
    void showImageEditorForImage(const platform::ImagePtr& image, qint64 options);
    qint64 pickOptions() const { return m_pickOptions; }
    void deliverImage(const platform::ImagePtr& image);

    // The picture last handed to the image editor.
    platform::ImagePtr lastEditorImage() const { return m_lastEditorImage; }

    // Bytes as an image with the program's size limits (nullptr when none).
    static platform::ImagePtr decodeImage(const QByteArray& data);

private:
    int m_mode = 0;
    qint64 m_pickOptions = 8;
    ImagePickerBlock m_block;
    platform::ImagePtr m_lastEditorImage;
};

} // namespace inkora
