#pragma once
// SizePicker: a slider of 1 … 100 (value 10) beside a round preview whose diameter
// follows the value (at least 3 points), tinted with the brush's colour or showing its
// pattern.
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

#include <QRectF>
#include <QWidget>

namespace inkora {

class CustomSlider;

// The round preview: an image clipped to a circle with a one-point border.
class SizePreviewView : public QWidget {
    Q_OBJECT
public:
    explicit SizePreviewView(QWidget* parent = nullptr);
    void setImage(platform::ImagePtr image);
    platform::ImagePtr image() const { return m_image; }
    void setBorderColor(const QColor& c);
    double cornerRadius() const { return m_radius; }
    void setCornerRadius(double r);
    QSizeF boundsSize() const { return m_size; }
    QPointF center() const { return m_center; }
    // The preview's square about its centre (in the parent).
    void setSquare(const QPointF& center, double side);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    platform::ImagePtr m_image;
    QColor m_border;
    double m_radius = 0;
    QSizeF m_size;
    QPointF m_center;
};

class SizePicker : public QWidget {
    Q_OBJECT
public:
    explicit SizePicker(QWidget* parent = nullptr);
    explicit SizePicker(const QRectF& frame, QWidget* parent = nullptr);

    CustomSlider* slider() const { return m_slider; }
    SizePreviewView* sizeView() const { return m_sizeView; }
    double value() const;
    void setValue(double v);
    // The preview: "images/Other/mask_circle.png" tinted with the colour (blend 17).
    void setSizeTintColor(const platform::Color& color);
    // The preview: the pattern image as it is.
    void setSizeTintImage(platform::ImagePtr image);
    void setFrame(const QRectF& frame);

signals:
    void valueChanged(double value);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void init();
    void resize();
    void doLayout();

    CustomSlider* m_slider = nullptr;
    SizePreviewView* m_sizeView = nullptr;
};

} // namespace inkora
