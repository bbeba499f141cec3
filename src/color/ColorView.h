#pragma once
// The swatch of one colour-strip entry: a rectangle of the shared thumbnail atlas,
// or without an atlas a rounded square of the entry's nominal colour. The
// colour-wheel swatch shows an image of its own instead.
#include "color/CustomColor.h"

#include <QWidget>

namespace inkora {

class SelectedColor;

class ColorView : public QWidget {
    Q_OBJECT
public:
    ColorView(CustomColor::Ptr color, qint64 index, QWidget* parent = nullptr);

    const CustomColor::Ptr& color() const { return m_color; }
    void setColor(CustomColor::Ptr color);
    // The swatch's position in its strip.
    qint64 index() const { return m_index; }

    // A new choice from the entry's nominal colour, this position and the entry's
    // custom image file.
    SelectedColor selectedColor() const;

    // What the swatch shows: an atlas rectangle (normalized), or a plain colour, or
    // an image of its own (the colour-wheel swatch).
    void setAtlasRect(const QRectF& normalizedRect) { m_atlasRect = normalizedRect; update(); }
    QRectF atlasRect() const { return m_atlasRect; }
    void setPlainColor(const std::optional<platform::Color>& c) { m_plain = c; update(); }
    void setImage(platform::ConstImagePtr image) { m_image = std::move(image); update(); }

    // Also gives the first child the same frame, centred in the view.
    void setFrame(const QRect& frame);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    CustomColor::Ptr m_color;
    qint64 m_index;
    QRectF m_atlasRect;
    std::optional<platform::Color> m_plain;
    platform::ConstImagePtr m_image;
};

} // namespace inkora
