#pragma once
// Stand-in until the image editor lands: the one call the share targets make of
// ImageEditorViewController. It shows no editor; it accepts the picture as it is
// and calls the edited block at once, on the next main-queue turn. Remove it, and
// point its callers at the real class, once the image editor is in src/effects.
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

#include <functional>
#include <optional>

namespace inkora::standin::effects {

class ImageEditorViewController {
public:
    // What the edited block reads: the edited picture.
    platform::ImagePtr image() const { return m_image; }

    using EditedBlock = std::function<void(ImageEditorViewController& editor)>;
    // Options, a fixed crop aspect ratio (0: free) and a fill colour are taken
    // and ignored by the stand-in.
    static void showImageEditorWithImage(const platform::ImagePtr& image, int options, double aspectRatio,
                                         const std::optional<platform::Color>& fillColor, EditedBlock editedBlock);

private:
    platform::ImagePtr m_image;
};

} // namespace inkora::standin::effects
