#pragma once
#include "shell/BaseHelper.h"
#include "platform/graphics/Image.h"

class QWidget;

namespace inkora {

// Pictures inserted over the drawing as movable overlays.
class InsertHelper : public BaseHelper {
    Q_OBJECT
public:
    using BaseHelper::BaseHelper;

    // Insert mode without a picture (the picture is picked next).
    void startInsert();
    // Insert mode with a picture (image-picker mode 2).
    void startInsertWithImage(const platform::ImagePtr& image, bool resize);
    // Insert mode with a ready-made view as a movable overlay; a missing view or
    // one smaller than 1 by 1 is ignored.
    void startInsertWithView(QWidget* view);
    // These show nothing until the overlay feature fills them in.
};

} // namespace inkora
