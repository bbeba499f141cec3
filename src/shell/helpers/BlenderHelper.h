#pragma once
#include "shell/BaseHelper.h"
#include "platform/graphics/Image.h"

#include <functional>

namespace inkora {

// Blends of the two layers of the drawing.
class BlenderHelper : public BaseHelper {
    Q_OBJECT
public:
    using BaseHelper::BaseHelper;

    using BlendBlock = std::function<void(const platform::ImagePtr& blended)>;
    // Opens the blend screen for the two layers; the block receives the blended
    // picture or null. Shows nothing until the blend feature fills it in.
    void startWithForeground(const platform::ImagePtr& foreground, const platform::ImagePtr& background,
                             BlendBlock block);
};

} // namespace inkora
