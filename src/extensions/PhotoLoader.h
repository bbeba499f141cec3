#pragma once
// Reading the photo handed to the photo editor: JPEG or PNG, its EXIF
// orientation applied, decoded straight into the size the editor works at, and
// every reason it cannot be used told in words.
#include "platform/graphics/Image.h"

#include <QString>

namespace inkora {

class PhotoLoader {
public:
    // The largest photo accepted, in pixels (width × height).
    static constexpr qint64 kMaxPixels = 200LL * 1000 * 1000;

    // The photo upright, fitted (aspect kept) into a square of `maxSide` pixels
    // when larger (maxSide ≤ 0: full size), as premultiplied 8-bit pixels.
    // nullptr with the reason in `error` when the file is missing, a folder, not
    // a JPEG or PNG, cut short, too large or undecodable.
    static platform::ImagePtr read(const QString& path, int maxSide, QString* error);
};

} // namespace inkora
