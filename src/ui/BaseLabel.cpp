/*
 * Sets up an outlined label with theme defaults and maps Qt's label calls onto the numeric modes
 * of the base class. Both constructors run applyTheme, so callers change properties afterwards.
 * Nothing is stored here: setters write the base label's modes, getters read them back, and
 * sizeToFitWidth measures according to wordWrap().
 */
#include "ui/BaseLabel.h"

#include "settings/Theme.h"

#include <algorithm>
#include <cmath>

namespace inkora {

BaseLabel::BaseLabel(QWidget* parent) : OutlineLabel(parent)
{
    applyTheme();
}

BaseLabel::BaseLabel(const QRectF& frame, QWidget* parent) : OutlineLabel(parent)
{
    applyTheme();
    setFrame(frame);
}

void BaseLabel::applyTheme()
{
    setLineBreakMode(int(LineBreakMode::WordWrap));
    setTextColor(GetThemeLabelColor());
    setTextAlignment(int(TextAlignment::Left));
    setNumberOfLines(0);
    setShadowColor(GetThemeLabelShadowColor());
    setShadowOffset(QSizeF(0, 1));
    setBackgroundColor(platform::Color::clearColor());
    setFont(GetThemeFontOfSize(16));
}

void BaseLabel::setWordWrap(bool on)
{
    setLineBreakMode(int(on ? LineBreakMode::WordWrap : LineBreakMode::TruncateTail));
    setNumberOfLines(on ? 0 : 1);
}

bool BaseLabel::wordWrap() const
{
    return lineBreakMode() == int(LineBreakMode::WordWrap) && numberOfLines() != 1;
}

void BaseLabel::setAlignment(Qt::Alignment alignment)
{
    const Qt::Alignment h = alignment & Qt::AlignHorizontal_Mask;
    TextAlignment a = TextAlignment::Left;
    if (h & Qt::AlignHCenter)
        a = TextAlignment::Center;
    else if (h & Qt::AlignRight)
        a = TextAlignment::Right;
    else if (h & Qt::AlignJustify)
        a = TextAlignment::Justified;
    setTextAlignment(int(a));
    // Content mode 5 reads back as top. Other vertical flags become 0 and read back as centred, so
    // Qt::AlignBottom returns as Qt::AlignVCenter.
    setContentMode((alignment & Qt::AlignTop) ? 5 : 0);
}

Qt::Alignment BaseLabel::alignment() const
{
    Qt::Alignment h = Qt::AlignLeft;
    switch (TextAlignment(textAlignment())) {
    case TextAlignment::Center: h = Qt::AlignHCenter; break;
    case TextAlignment::Right: h = Qt::AlignRight; break;
    case TextAlignment::Justified: h = Qt::AlignJustify; break;
    default: break;
    }
    return h | (contentMode() == 5 ? Qt::AlignTop : Qt::AlignVCenter);
}

void BaseLabel::sizeToFitWidth()
{
    const QSizeF natural = sizeThatFits(QSizeF(0, 0));
    if (!wordWrap() || width() <= 0) {
        setFrame(QRectF(pos(), natural));
        return;
    }
    // Rounding up keeps the text from wrapping for a fraction: 80.3 in a label 200 wide takes 81.
    // Text 300 wide is held to 200 and gains height.
    const double w = std::min(double(width()), std::ceil(natural.width()));
    const QSizeF wrapped = sizeThatFits(QSizeF(w, 0));
    setFrame(QRectF(pos(), QSizeF(w, std::ceil(wrapped.height()))));
}

} // namespace inkora
