#pragma once
#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"
#include "shell/BaseHelper.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace inkora {

namespace platform {
class Anchor;
class Color;
} // namespace platform

class CustomImagePickerViewController;
class ProgressHud;

// Every picture that enters a drawing comes through here: opening one of the
// numbered image sources (1 other programs' files, 2 the Pictures folder, 3 the
// camera, 4 backgrounds, 5 the sketchbook, 6–9 online folders and albums, 10 and
// 11 web image searches, 12 the clipboard, 13 and 14 white and transparent
// pages), then the image editor, then the delivery by `imagePickerMode`:
// 0 new drawing with the picture as background, 1 as foreground, 2 an overlay of
// the insert mode, 3 the collage hole, 4 the caller's block, 5 the block without
// the editor, 6 a new background layer of the current drawing.
class ImagePickerHelper : public BaseHelper {
    Q_OBJECT
public:
    using ImagePickerBlock = std::function<void(const platform::ImagePtr& image)>;

    explicit ImagePickerHelper(MainViewController* vc);
    ~ImagePickerHelper() override;

    void start() {}

    int imagePickerMode() const { return m_mode; }
    void setImagePickerMode(int mode)
    {
        m_mode = mode;
        ++m_pickSerial;
    }
    ImagePickerBlock imagePickerBlock() const { return m_block; }
    void setImagePickerBlock(ImagePickerBlock block)
    {
        m_block = std::move(block);
        ++m_pickSerial;
    }
    // Changes with every new mode or block: tells a closing picker whether a
    // newer pick has been set up since it opened.
    quint64 pickSerial() const { return m_pickSerial; }

    // --- sources ---
    // Opens a source (1 to 14; other numbers do nothing). Main thread only.
    void handleImagePickerSource(int source, const platform::Anchor& anchor);
    void showOpenOtherAppsWithAnchor(const platform::Anchor& anchor);
    // The Pictures folder (0) or the camera (1).
    void presentImagePickerWithSource(int sourceType, const platform::Anchor& anchor);
    void dismissImagePicker(CustomImagePickerViewController* picker, const platform::ImagePtr& image);
    void showBackgroundsPicker();
    void showSketchbookPicker();
    void showDropboxPicker();
    void showInstagramPicker();
    void showFacebookPicker();
    void showFlickrPicker();
    void showWebImagePicker(const QUrl& page);
    // The page of a web image search (10 Google, 11 Bing; mobile pages on phones for 11).
    static QUrl webSearchPage(int source, bool phone);
    // Asks for a picture file; answers its path or nothing (a test may replace it).
    std::function<QString()> pickPictureFile;
    // The open picker of sources 2 and 3, while it is open.
    CustomImagePickerViewController* imagePicker() const;

    // --- the editor step and the delivery ---
    void showImageEditorForImage(const platform::ImagePtr& image);
    void showImageEditorForImage(const platform::ImagePtr& image, qint64 options, const QString& fileName = {});
    void showImageEditorForImage(const platform::ImagePtr& image, qint64 options,
                                 const std::optional<platform::Color>& fillColor, const QString& fileName);
    void finishImagePickWithImage(const platform::ImagePtr& image) { showImageEditorForImage(image); }
    // Acceptance: checks the picture, replaces it by a blank canvas with bit 4
    // (white with bit 1), keeps the current drawing as the previous one in modes 0
    // and 1 (a failure stops here with "Error_FileSaveFailed"), shows a HUD and
    // delivers 0.1 s later; the completion runs after the delivery. A missing or
    // empty picture shows "Error_ImageLoadFailed" and changes nothing.
    void imagePicked(const platform::ImagePtr& image, const QString& fileName = {}, int options = 8,
                     std::function<void()> completion = {});
    void finishImagePick(const platform::ImagePtr& image, int options, const QString& fileName,
                         QPointer<ProgressHud> hud, std::function<void()> completion);
    // The delivery by the mode alone (no HUD, no delay).
    void deliverImage(const platform::ImagePtr& image, int options = 8, const QString& fileName = {});
    // Keeps the current drawing as Documents/"recent1.img" without its undo
    // state; false when it could not be written (also without a drawing).
    bool saveRecentImage();
    // The size of a new blank drawing (origin 0, 0).
    static QRect blankRect();
    // The picture stretched to exactly `size`, without interpolation.
    static platform::ImagePtr resizeImageFill(const platform::ImagePtr& image, const QSize& size);

    // A picker or editor closed without a picture: the modes that hand the picture
    // to another feature (2 to 5) go back to 0 unless that feature still waits
    // for one, and the block is dropped.
    void pickAbandoned();

    qint64 pickOptions() const { return m_pickOptions; }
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
    void logPageView(const QString& name);
    static void logPicked(const QString& source);
    void pasteFromClipboard();
    void showRemoteError(const platform::OptionalError& error);
    // The picture of a remote source, with options 8 and its file name.
    std::function<void(const platform::ImagePtr&, const QString&)> remotePicked();

    int m_mode = 0;
    quint64 m_pickSerial = 0;
    qint64 m_pickOptions = 8;
    ImagePickerBlock m_block;
    platform::ImagePtr m_lastEditorImage;
    std::shared_ptr<CustomImagePickerViewController> m_picker;
};

} // namespace inkora
