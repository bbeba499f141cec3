/*
 * Replies to an edit request by queuing a main-queue block that hands the untouched picture to the
 * caller.
 */
#include "effects/ImageEditorViewControllerStandIn.h"

#include "platform/foundation/Dispatch.h"

namespace inkora::standin::effects {

void ImageEditorViewController::showImageEditorWithImage(const platform::ImagePtr& image, int, double,
                                                         const std::optional<platform::Color>&,
                                                         EditedBlock editedBlock)
{
    if (!image || !editedBlock)
        return;
    platform::Dispatch::main([image, editedBlock] {
        // The editor lives only for this call, so the block must not keep its reference.
        ImageEditorViewController editor;
        editor.m_image = image;
        editedBlock(editor);
    });
}

} // namespace inkora::standin::effects
