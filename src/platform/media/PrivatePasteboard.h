#pragma once
#include "platform/graphics/Image.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace inkora {

// The named pasteboard "private" through which a calling program hands a
// picture over (and gets the edited one back): one file in the app-group
// container that holds a list of encoded images, first image first.
//
// File layout: the 8 bytes "INKPBRD1", a big-endian u32 count, then per item a
// big-endian u32 length and that many bytes of an encoded image (PNG or JPEG).
class PrivatePasteboard {
public:
    static constexpr int kMaxItems = 16;
    static constexpr qint64 kMaxFileSize = 256ll * 1024 * 1024;

    // The pasteboard's file for a name ("private"): Pasteboards/<name>.pasteboard
    // in the container of the app group (AppGroup::name()).
    static QString filePath(const QString& name = QStringLiteral("private"));

    // The encoded items of an existing pasteboard; empty when it does not exist
    // or cannot be read (opening never creates it).
    static QList<QByteArray> items(const QString& name = QStringLiteral("private"));
    // The items that decode as images, in order.
    static QList<platform::ImagePtr> images(const QString& name = QStringLiteral("private"));

    // Replaces the pasteboard's content (written to a temporary name, then moved).
    static bool setItems(const QList<QByteArray>& items, const QString& name = QStringLiteral("private"));
    // Replaces the content with one image, encoded as PNG.
    static bool setImage(const platform::Image& image, const QString& name = QStringLiteral("private"));

    // Decodes bytes as an image with the program's size limits; nullptr when
    // they are no image.
    static platform::ImagePtr decodeImage(const QByteArray& data);
    static QByteArray encodePng(const platform::Image& image);
};

} // namespace inkora
