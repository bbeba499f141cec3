#pragma once
// The screen through which the Pictures folder (source type 0) or the camera
// (source type 1) hands over a picture. Every outcome reaches one block: a
// picture; the file it could not read (a URL, no picture); or a cancel. The
// creator closes the screen.
//
// The library is a grid of the folder's pictures whose thumbnails are decoded
// off the main thread as their cells come into view; a button chooses any
// other folder.
#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"
#include "sources/CameraCaptureView.h"
#include "ui/BaseViewController.h"

#include <QLabel>
#include <QListView>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace inkora {

class PictureFolderModel;

class CustomImagePickerViewController : public BaseViewController {
    Q_OBJECT
public:
    enum SourceType { PhotoLibrary = 0, Camera = 1 };
    // What the picker hands back: a picture, or only the file it could not read.
    struct Result {
        platform::ImagePtr image;
        QUrl url;
    };
    using FinishedBlock = std::function<void(CustomImagePickerViewController& picker, const Result& result,
                                             const platform::OptionalError& error, bool cancelled)>;

    // The longest side of a library thumbnail, and the most files listed.
    static constexpr int kThumbnailSide = 160;
    static constexpr int kMaxListedFiles = 10000;

    CustomImagePickerViewController();
    ~CustomImagePickerViewController() override;

    int sourceType() const { return m_sourceType; }
    void setSourceType(int type) { m_sourceType = type; }
    FinishedBlock imagePickerFinishedBlock() const { return m_block; }
    void setImagePickerFinishedBlock(FinishedBlock block) { m_block = std::move(block); }

    // The library's folder (the Pictures folder, with its albums, until the user
    // picks another).
    QString folder() const { return m_folder; }
    void setFolder(const QString& folder);
    // The picture files of the folder listed in the grid, in order.
    QStringList files() const;
    // Whether every listed thumbnail that was asked for has arrived.
    bool thumbnailsSettled() const;
    QListView* gridView() const { return m_grid; }
    CameraCaptureView* cameraView() const { return m_camera; }

    // The picture files of a folder, sorted by name, at most `limit`; with
    // `withAlbums` (the Pictures folder) followed by those of its albums.
    static QStringList pictureFiles(const QString& folder, int limit = kMaxListedFiles, bool withAlbums = false);

    // A library file chosen (the grid's tap): read it and report.
    void pickFile(const QString& path);
    // The camera's shutter.
    void takePicture();
    // Asks for another folder through a file dialog.
    void chooseFolder();

    void cancelTapped() override;

protected:
    void loadView() override;
    void viewWillDisappear(bool animated) override;

private:
    void report(const Result& result, bool cancelled);

    int m_sourceType = PhotoLibrary;
    FinishedBlock m_block;
    QString m_folder;
    QPointer<QListView> m_grid;
    QPointer<QLabel> m_note;
    QPointer<CameraCaptureView> m_camera;
    PictureFolderModel* m_model = nullptr;
};

} // namespace inkora
