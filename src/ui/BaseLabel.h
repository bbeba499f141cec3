#pragma once
// BaseLabel: the outlined label with the theme's look, the caption label of sliders,
// tables, grids, the shadow panel and the font lists: word wrap, any number of lines,
// left aligned, the theme's label colour with its shadow one point below, clear
// background, the theme font of 16.
#include "ui/OutlineLabel.h"

#include <QColor>
#include <QFontMetrics>

namespace inkora {

class BaseLabel : public OutlineLabel {
    Q_OBJECT
public:
    explicit BaseLabel(QWidget* parent = nullptr);
    explicit BaseLabel(const QRectF& frame, QWidget* parent = nullptr);

    // The widget forms screens use on their captions.
    using OutlineLabel::setShadowColor;
    using OutlineLabel::setTextColor;
    void setTextColor(const QColor& color) { setTextColor(OptColor(Color::fromQColor(color))); }
    void setShadowColor(const QColor& color) { setShadowColor(OptColor(Color::fromQColor(color))); }
    // On: wrapping at words over any number of lines; off: one line cut at the tail.
    void setWordWrap(bool on);
    bool wordWrap() const;
    // The horizontal part picks the text alignment; Qt::AlignTop starts a short text
    // at the top of the bounds instead of centring it.
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const;
    // The label never reads markup.
    Qt::TextFormat textFormat() const { return Qt::PlainText; }
    // Metrics of the label's own font.
    QFontMetrics fontMetrics() const { return QFontMetrics(font()); }
    // Width limited to the current width, height that of the wrapped text (the
    // natural one-line size when the label has no width yet).
    void sizeToFitWidth();

private:
    void applyTheme();
};

} // namespace inkora
