#pragma once
// Saving a picture into a named album of the photo library. On the desktop the
// library is the user's Pictures folder and an album is a folder in it
// (Paths::picturesAlbum). A picture is written under a temporary name in the
// album and then linked to a new name that no other file has, so an existing
// picture is never replaced and no half-written file ever carries a final name.
#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace inkora {

class CustomPhotoAlbum {
public:
    static const QString kErrorDomain; // "ALAssetsLibraryErrorDomain"
    // Access to the library denied (the album cannot be made or written).
    static constexpr int kAccessDeniedError = -3311;
    // Writing failed otherwise (a full disk, an I/O error).
    static constexpr int kWriteFailedError = -3300;
    // JPEG quality of pictures saved without transparency: the single-precision
    // 0.9 widened to double.
    static constexpr double kJpegQuality = double(0.9f);

    using Block = std::function<void(const platform::OptionalError& error)>;

    // Encodes the picture (PNG when asked, otherwise JPEG at kJpegQuality), saves
    // it into the album and calls the block once with the error or nothing.
    static void saveImageToPhotoLibrary(const platform::Image& image, bool asPNG, const QString& album,
                                        const Block& block);
    // Saves encoded data (extension "png" or "jpg") into the album; the path of
    // the new file goes to `savedPath` on success.
    static platform::OptionalError saveImageData(const QByteArray& data, const QString& extension,
                                                 const QString& album, QString* savedPath = nullptr);

    // Writes `data` into `dir` under "<base>.<ext>" (or "<base>-<n>.<ext>" when
    // that name is taken): a temporary file first, then linked to the free name,
    // so no existing file is replaced and no final name holds a partial file.
    static platform::OptionalError writeNewFile(const QString& dir, const QString& base, const QString& extension,
                                                const QByteArray& data, QString* savedPath = nullptr);

    // The error of a denied library: "Error_CameraRollAccessDenied" with the album name.
    static platform::Error accessDeniedError(const QString& album);
    // The file name of the n-th try (n from 1): "<base>.<ext>", then "<base>-<n>.<ext>".
    static QString candidateName(const QString& base, int attempt, const QString& extension);
};

} // namespace inkora
