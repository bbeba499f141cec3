#pragma once
// A round handle of the overlay: an image shown aspect-fit, clipped to a circle of
// half its width, on the handle's own background colour and alpha.
#include "platform/graphics/Image.h"

#include <QColor>
#include <QWidget>

namespace inkora {

class IconImageView : public QWidget {
    Q_OBJECT
public:
    explicit IconImageView(platform::ImagePtr image, QWidget* parent = nullptr);
    const platform::ImagePtr& image() const { return m_image; }
    void setAlpha(double a);
    double alpha() const { return m_alpha; }
    void setBackgroundColor(const QColor& c);
    // The frame in the overlay's own units (the widget's geometry follows the zoom).
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame) { m_frame = frame; }
    double cornerRadius() const { return m_frame.width() / 2; }
    bool userInteractionEnabled() const { return m_interaction; }
    void setUserInteractionEnabled(bool on);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    platform::ImagePtr m_image;
    double m_alpha = 1;
    QColor m_background = Qt::transparent;
    QRectF m_frame;
    bool m_interaction = true;
};

} // namespace inkora
