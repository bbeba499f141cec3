#pragma once
#include "shell/BaseHelper.h"
#include "platform/graphics/Image.h"

#include <functional>
#include <memory>

namespace inkora {

class BlendViewController;

// Blends of the two layers of the drawing.
class BlenderHelper : public BaseHelper {
    Q_OBJECT
public:
    using BaseHelper::BaseHelper;

    using BlendBlock = std::function<void(const platform::ImagePtr& blended)>;
    // Opens the blend screen (full screen) for the two layers; after the screen has
    // gone the block receives, once on the main queue, the blended picture or null
    // after Cancel. The help text shows on the first use only.
    void startWithForeground(const platform::ImagePtr& foreground, const platform::ImagePtr& background,
                             BlendBlock block);
    // The blend screen while it is open.
    std::shared_ptr<BlendViewController> blendViewController() const { return m_screen.lock(); }

private:
    std::weak_ptr<BlendViewController> m_screen;
};

} // namespace inkora
