#pragma once
// Process-wide appearance values that every applied theme writes and the screen
// kit's classes read when they are made: outlined labels without colours of their
// own, and the background of base screens. Main thread only.
#include "platform/graphics/Color.h"

#include <QBrush>

#include <optional>

namespace inkora {

struct AppearanceProxies {
    std::optional<platform::Color> outlineLabelTextColor;
    std::optional<platform::Color> outlineLabelShadowColor;
    std::optional<QBrush> screenBackground;
};

AppearanceProxies& appearanceProxies();

} // namespace inkora
