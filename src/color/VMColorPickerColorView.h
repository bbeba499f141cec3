#pragma once
// The full picker's round swatch: one colour over a checkerboard circle that
// shows through a colour that is not fully opaque. The marked swatch is a
// square with a soft glow in its border colour.
#include "color/VMColorPickerColor.h"
#include "platform/graphics/Color.h"

#include <QImage>
#include <QWidget>

namespace inkora {

// A picture of the picker's bundle as a QImage; a visible placeholder (a crossed
// magenta square) when the bundle lacks it.
QImage VMColorPickerQImage(const QString& name, const QSize& placeholderSize = QSize(30, 30));

class VMColorPickerColorView : public QWidget {
    Q_OBJECT
public:
    explicit VMColorPickerColorView(QWidget* parent = nullptr);
    explicit VMColorPickerColorView(const QRect& frame, QWidget* parent = nullptr);

    const VMColorPickerColor::Ptr& color() const { return m_color; }
    void setColor(const VMColorPickerColor::Ptr& color);
    bool highlighted() const { return m_highlighted; }
    void setHighlighted(bool on);

    // What the swatch draws (the platform's layer values).
    bool transparencyShown() const { return m_transparencyShown; }
    double thumbnailCornerRadius() const { return m_highlighted ? 0.0 : width() / 2.0; }
    double borderWidth() const { return m_highlighted ? 2.0 : 1.0; }
    double shadowRadius() const { return m_highlighted ? 6.0 : 0.0; }
    double shadowOpacity() const { return m_highlighted ? 0.9 : 0.0; }
    double thumbnailAlpha() const { return m_thumbnailAlpha; }
    const QImage& thumbnail() const { return m_thumbnail; }

    // Fixed on the first use of the class: VMColorPickerBorderColor then, else white 0.85.
    static platform::Color classBorderColor();
    static const QImage& checkerboard();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void applyHighlight();

    VMColorPickerColor::Ptr m_color;
    bool m_highlighted = false;
    bool m_transparencyShown = false;
    double m_thumbnailAlpha = 1;
    QImage m_thumbnail;
    unsigned m_generation = 0;
};

} // namespace inkora
