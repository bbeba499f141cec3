#include "overlays/TextOverlay.h"

#include "text/OutlineLabel.h"
#include "ui/DeviceHardware.h"

namespace inkora {

TextOverlay::TextOverlay(const QRectF& frame, QWidget* parent) : RotateScaleMoveView(frame, parent)
{
    setPerspectiveModifier(kPerspectiveModifier);
    borderExpands = true;
}

void TextOverlay::viewControllerCreated(TextOverlayEditor* panel)
{
    if (!m_label) {
        auto* label = new OutlineLabel;
        label->setUpdateDelay(kLabelUpdateDelay);
        label->setPadding(DeviceHardware::isIPad() ? kLabelPaddingPad : kLabelPaddingPhone);
        label->setOutlineFlatness(kLabelOutlineFlatness);
        // The label's bounds now become the reference that scaling resizes from.
        label->resize(std::max(1, int(bounds().width())), std::max(1, int(bounds().height())));
        setContentView(label);
        m_label = label;
        setUseBoundsForScale(true);
    }
    if (panel)
        panel->setOverlay(this);
}

void TextOverlay::viewControllerChanged(TextOverlayEditor* panel)
{
    if (panel)
        panel->updateOverlay();
}

} // namespace inkora
