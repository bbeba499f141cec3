/*
 * Shows a non-blocking colour dialog and passes its outcome to the caller's block. The two signal
 * handlers share one flag, so whichever signal comes first gives the answer and the other is
 * ignored.
 */
#include "tools/ColorPickerHelperStandIn.h"

#include <QColorDialog>
#include <QPointer>

#include <memory>

namespace inkora {

void ColorPickerHelperStandIn::presentColorPickerWithBlock(Block block, const platform::Color& color, bool,
                                                           const platform::Anchor& anchor)
{
    // An anchor without a view leaves the dialog without a parent.
    QWidget* near = anchor.view() ? anchor.view()->window() : nullptr;
    auto* dialog = new QColorDialog(color.toQColor(), near);
    dialog->setObjectName(QStringLiteral("legendColorDialog"));
    dialog->setOption(QColorDialog::ShowAlphaChannel, true);
    dialog->setOption(QColorDialog::DontUseNativeDialog, true);
    // The pointer is not kept: open() returns at once and the dialog deletes itself when closed,
    // taking both connections and their shared flag with it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Exactly one answer: the colour on accept, nothing on reject or close.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QColorDialog::colorSelected, dialog, [block, answered](const QColor& c) {
        if (*answered)
            return;
        *answered = true;
        if (block)
            block(c.isValid() ? std::optional<platform::Color>(platform::Color::fromQColor(c)) : std::nullopt);
    });
    QObject::connect(dialog, &QDialog::rejected, dialog, [block, answered] {
        if (*answered)
            return;
        *answered = true;
        if (block)
            block(std::nullopt);
    });
    dialog->open();
}

} // namespace inkora
