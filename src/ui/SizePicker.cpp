/*
 * Joins a slider and an image preview so that the preview's size shows the slider's value. Slider
 * changes, setValue and layout all end in SizePicker::resize, which turns the value into a side
 * and a corner radius for SizePreviewView. The preview keeps its square in fractional parent
 * coordinates and paints from them, while its widget geometry is the enclosing whole-pixel
 * rectangle. Both children must exist before any layout, since resize and doLayout use them
 * unchecked.
 */
#include "ui/SizePicker.h"

#include "settings/Theme.h"
#include "ui/CustomSlider.h"
#include "base/FreeFunctions.h"
#include "ui/Helpers.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace inkora {

SizePreviewView::SizePreviewView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SizePreviewView::setImage(platform::ImagePtr image)
{
    m_image = std::move(image);
    update();
}

void SizePreviewView::setBorderColor(const QColor& c)
{
    m_border = c;
    update();
}

void SizePreviewView::setCornerRadius(double r)
{
    m_radius = r;
    update();
}

void SizePreviewView::setSquare(const QPointF& center, double side)
{
    m_center = center;
    m_size = QSizeF(side, side);
    // Rounded outward so that the fractional square fits: centre 45 and side 5 span 42.5 to 47.5,
    // giving a widget from 42 to 48.
    setGeometry(QRectF(center.x() - side / 2, center.y() - side / 2, side, side).toAlignedRect());
    update();
}

void SizePreviewView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Subtracting the widget's position brings back the fraction lost in the rounded geometry, so
    // the preview grows evenly about its centre.
    const QRectF r(QPointF(m_center.x() - m_size.width() / 2 - x(), m_center.y() - m_size.height() / 2 - y()),
                   m_size);
    QPainterPath clip;
    const double radius = std::min(m_radius, std::min(r.width(), r.height()) / 2);
    clip.addRoundedRect(r, radius, radius);
    p.setClipPath(clip);
    if (m_image && !m_image->isNull()) {
        if (m_image->size().width() >= r.width() || true)
            p.drawImage(r, m_image->uprightQImage());
    }
    p.setClipping(false);
    p.setPen(QPen(m_border, 1));
    p.setBrush(Qt::NoBrush);
    // Half a unit inward keeps the one-unit pen within the square, and the radius shrinks by the
    // same amount to follow the clip.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, radius - 0.5), std::max(0.0, radius - 0.5));
}

SizePicker::SizePicker(QWidget* parent) : QWidget(parent)
{
    init();
}

SizePicker::SizePicker(const QRectF& frame, QWidget* parent) : QWidget(parent)
{
    init();
    setFrame(frame);
}

void SizePicker::init()
{
    m_slider = new CustomSlider(QRectF(0, 0, 100, 50), false, this);
    m_slider->setMinimumValue(1);
    m_slider->setMaximumValue(100);
    m_slider->setValue(10);
    // Connected after the starting value is set, because the handler calls resize, which needs
    // m_sizeView, still null at this point.
    connect(m_slider, &CustomSlider::valueChanged, this, [this](float v) {
        resize();
        emit valueChanged(double(v));
    });
    m_sizeView = new SizePreviewView(this);
    const auto label = GetThemeLabelColor();
    m_sizeView->setBorderColor(label ? label->toQColor() : QColor(Qt::white));
    setSizeTintColor(platform::Color::whiteColor());
    doLayout();
    resize();
}

double SizePicker::value() const
{
    return double(m_slider->value());
}

void SizePicker::setValue(double v)
{
    m_slider->setValue(float(v));
    resize();
}

void SizePicker::setSizeTintColor(const platform::Color& color)
{
    const platform::ImagePtr mask = KRIMG(QStringLiteral("images/Other/mask_circle.png"));
    m_sizeView->setImage(mask ? Helpers::tintedImageFromImage(mask.get(), color, 17) : nullptr);
    resize();
}

void SizePicker::setSizeTintImage(platform::ImagePtr image)
{
    m_sizeView->setImage(std::move(image));
    resize();
}

void SizePicker::resize()
{
    const double v = value();
    const double side = std::max(3.0, v);
    m_sizeView->setSquare(m_sizeView->center(), side);
    m_sizeView->setCornerRadius(v / 2);
}

void SizePicker::doLayout()
{
    const QRectF b = rect();
    // The last 110 units are left for the preview, centred 55 from the right edge: at width 300
    // the slider spans 10 to 190 and the preview centres on 245.
    m_slider->setFrame(QRectF(10, 0, std::max(0.0, b.width() - 120), 50));
    m_slider->move(m_slider->x(), int(std::lround(b.height() / 2 - 25)));
    m_sizeView->setSquare(QPointF(b.width() - 55, b.height() / 2), m_sizeView->boundsSize().width());
    resize();
}

void SizePicker::setFrame(const QRectF& frame)
{
    const QRectF out(std::floor(frame.left()), std::floor(frame.top()),
                     std::ceil(frame.right()) - std::floor(frame.left()),
                     std::ceil(frame.bottom()) - std::floor(frame.top()));
    setGeometry(out.toRect());
    // Needed even after setGeometry, which sends no immediate resize event when the size is
    // unchanged or the widget is hidden.
    doLayout();
}

void SizePicker::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    doLayout();
}

} // namespace inkora
