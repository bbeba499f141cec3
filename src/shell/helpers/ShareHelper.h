#pragma once
#include "platform/graphics/Image.h"
#include "shell/BaseHelper.h"

namespace inkora {

// The share targets. For now: the way back to a program that handed a picture
// over (target 1).
class ShareHelper : public BaseHelper {
    Q_OBJECT
public:
    using BaseHelper::BaseHelper;

    // Whether the way back is offered (a return URL is known).
    bool canShareBack() const;
    // Puts the picture on the named pasteboard "private" and opens the return
    // URL. Answers false when there is no way back or the pasteboard cannot be
    // written.
    bool shareBack(const platform::Image& image);
};

} // namespace inkora
