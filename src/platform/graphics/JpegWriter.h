#pragma once
// JPEG encoding straight through libjpeg(-turbo): the picture's own 32-bit rows go
// to the encoder as they are (no whole-image conversion), into one growing buffer.
#include <QByteArray>
#include <QImage>
#include <QString>

namespace inkora::platform::JpegWriter {

// Baseline JPEG at `quality` 0 … 100 (libjpeg's scale), 4:2:0, with the image's
// resolution as JFIF density and its texts as comments. Alpha is dropped, the
// colours unpremultiplied first. Empty on failure; `error` then says why.
QByteArray encode(const QImage& image, int quality, QString* error = nullptr);

} // namespace inkora::platform::JpegWriter
