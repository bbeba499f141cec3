#include "overlays/TextOverlay.h"

#include "ui/OutlineLabel.h"
#include "base/DeviceHardware.h"

#include <QPointer>
#include <QTimer>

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
    if (!panel)
        return;
    panel->updateOverlay();
    // The label shows its quick form at once and its full form after its delay.
    refreshContent();
    if (m_label) {
        QPointer<TextOverlay> self(this);
        QTimer::singleShot(int(m_label->updateDelay() * 1000) + 50, this, [self] {
            if (self)
                self->refreshContent();
        });
    }
}

} // namespace inkora
