/*
 * Styles each label once while it is being built: both constructors go through applyTheme, which
 * copies the theme's current colours and font into the label, so a later theme change is not
 * picked up here.
 */
#include "text/BaseLabel.h"

#include "settings/Theme.h"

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

} // namespace inkora
