#pragma once
#include "platform/graphics/Color.h"

#include <QSizeF>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace inkora {

namespace platform {
class Image;
}

// One colour choice of the user (a tool's colour, an overlay's fill or outline, a
// text style): the nominal colour, the swatch of the colour strip it came from
// and the file of a custom image colour. A plain value; copies are independent.
//
// The colour strip reads the fields in this order: a non-empty fileName makes the
// choice an image colour; otherwise a positive selectedIndex picks a built-in
// entry; otherwise rgbColor is the colour (black when there is none).
class SelectedColor {
public:
    // An empty choice (no colour, index 0, no file); filled through the setters.
    SelectedColor() = default;
    // Keeps the colour only when it has RGB or grey components (a pattern colour
    // is dropped) and only the last path component of the file.
    SelectedColor(const std::optional<platform::Color>& rgbColor, qint64 selectedIndex, const QString& file);

    const std::optional<platform::Color>& rgbColor() const { return m_rgbColor; }
    void setRgbColor(const std::optional<platform::Color>& color) { m_rgbColor = color; }
    // The swatch position in the colour strip; 0 is the colour-wheel swatch.
    qint64 selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(qint64 index) { m_selectedIndex = index; }
    // Bare name of a custom image colour in the shared "Textures" folder; a null
    // text means none (an empty text also means none).
    const QString& fileName() const { return m_fileName; }
    void setFileName(const QString& name) { m_fileName = name; }

    // The image of fileName in the textures folder; nullptr without a file name
    // (the file system is not touched then) or when the file is missing or unreadable.
    std::shared_ptr<platform::Image> imageFromFileName() const;
    // The same image resized to the given size.
    std::shared_ptr<platform::Image> imageFromFileNameOfSize(const QSizeF& size) const;

private:
    std::optional<platform::Color> m_rgbColor;
    qint64 m_selectedIndex = 0;
    QString m_fileName;
};

} // namespace inkora
