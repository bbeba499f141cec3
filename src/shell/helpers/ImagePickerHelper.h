#pragma once
#include "platform/graphics/Image.h"
#include "shell/BaseHelper.h"

#include <QSizeF>
#include <QString>

#include <functional>

namespace inkora {

namespace platform {
class Anchor;
}

// The image sources and the delivery of a picked picture by mode (0 new drawing
// with the picture as background, 1 as foreground, 2 a movable overlay of the
// insert mode, 4 and 5 the caller's block).
// A picture passes through the image editor first.
class ImagePickerHelper : public BaseHelper {
    Q_OBJECT
public:
    using ImagePickerBlock = std::function<void(const platform::ImagePtr& image)>;

    explicit ImagePickerHelper(MainViewController* vc);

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

    // Opens an image source (1 to 14; others do nothing). Until the image sources
    // are here: 1 asks for a picture file, 13 and 14 make a white or transparent page
    // of the blank size; the others show nothing.
    void handleImagePickerSource(int source, const platform::Anchor& anchor);
    // A picked picture: options bit 4 replaces it by a page of the blank size, bit 1
    // fills that page white; then it is delivered by the mode (0 and 1 keep the
    // current drawing as the previous one first). A picture below 1 by 1 shows
    // "Error_ImageLoadFailed".
    void imagePicked(const platform::ImagePtr& image, const QString& fileName, int options,
                     std::function<void()> completion = {});
    // Keeps the current drawing as Documents/"recent1.img" without its undo state.
    bool saveRecentImage();
    // Asks the user for a picture file; answers its path or nothing (a test may replace it).
    std::function<QString()> pickPictureFile;

    // The picture last handed to the image editor.
    platform::ImagePtr lastEditorImage() const { return m_lastEditorImage; }

    // Bytes as an image with the program's size limits (nullptr when none).
    static platform::ImagePtr decodeImage(const QByteArray& data);

    // A picture file handed over by another program or the command line: the
    // picture, or why it cannot be opened ("not found", "not a picture",
    // "too large: W × H", "could not be read").
    struct HandedPicture {
        platform::ImagePtr image;
        QString problem;
    };
    static HandedPicture readHandedPicture(const QString& path);
    // The message for a handed file that cannot be opened, naming the file and the
    // reason; logged and shown once.
    static QString handedPictureMessage(const QString& path, const QString& problem);
    static void reportHandedPicture(const QString& path, const QString& problem);

private:
    int m_mode = 0;
    qint64 m_pickOptions = 8;
    ImagePickerBlock m_block;
    platform::ImagePtr m_lastEditorImage;
};

} // namespace inkora
